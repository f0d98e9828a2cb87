// TfMessages, "Сообщения": the status bar's messages of this run with their
// times, newest last, so a message that went after 4 seconds can be read again.
#pragma once

#include <QDialog>

class QDateTime;
class QPlainTextEdit;

namespace kelmar::ui {

class TfMessages : public QDialog {
  Q_OBJECT
 public:
  explicit TfMessages(QWidget* owner);

  void Add(const QDateTime& when, const QString& text, bool error);
  // The lines as shown: "чч:мм:сс  текст", errors marked.
  QStringList Lines() const { return lines_; }

  QPlainTextEdit* list;

 private:
  QStringList lines_;
};

}  // namespace kelmar::ui
