// TfPort, "Параметры связи": the port, the password and the converter choice.
// It holds no state of its own; the main window does the entering and
// leaving with what it reads here.
#pragma once

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace kelmar::ui {

class TfPort : public QDialog {
  Q_OBJECT
 public:
  explicit TfPort(QWidget* owner);

  // Rebuilds the port list (an adapter plugged in since start appears) and
  // selects selectedPort; a name not in the list (a by-id link, a
  // pseudo-terminal) is added to it, first, and never replaced by another.
  void FillPorts(const std::vector<std::string>& names, const QString& selectedPort);
  // The button caption and whether the fields may change.
  void PrepareFor(const QString& caption, bool editable);

  QString PortName() const;
  QString Password() const;
  void SetPassword(const QString& text);
  bool OverMode() const;
  bool OverModeEnabled() const;

  QComboBox* cbPort;
  QLineEdit* ePass;
  QCheckBox* chOverMode;
  QPushButton* bEnter;

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 signals:
  // bEnter was pressed; the dialog has closed.
  void EnterPressed();
};

}  // namespace kelmar::ui
