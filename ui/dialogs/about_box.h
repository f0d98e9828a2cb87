// TAboutBox, "О программе": name, version and legal notice, the maker's links,
// and on request the build information with a copy button. A new box each
// time; it closes (and is destroyed) when it loses activation.
#pragma once

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QToolButton;

namespace kelmar::ui {

class TAboutBox : public QDialog {
  Q_OBJECT
 public:
  TAboutBox(QWidget* owner, const QString& before, const QString& after);

  // The field's text from "Build" to the end, as the copy button takes it.
  QString CopiedText() const;
  void SetBuildShown(bool shown);
  bool BuildShown() const;

  QToolButton* chevron;
  QToolButton* copyButton;
  QPlainTextEdit* buildField;
  QLabel* nameLabel;
  QLabel* versionLabel;

 protected:
  bool event(QEvent* e) override;
};

// Opens a new box over the owner without blocking it.
TAboutBox* ShowAboutBox(QWidget* owner, const QString& before = {}, const QString& after = {});

}  // namespace kelmar::ui
