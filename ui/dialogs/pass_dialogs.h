// The two password dialogs: TfPass takes a new administrator password twice,
// TfMultiPass the administrator and adjustment passwords of signed writes.
#pragma once

#include <QDialog>

#include <cstdint>

class QLineEdit;
class QPushButton;

namespace kelmar::ui {

class TfPass : public QDialog {
  Q_OBJECT
 public:
  explicit TfPass(QWidget* owner);
  // Clears both fields and shows the dialog modally; true on "Изменить".
  bool Execute();
  // -1: invalid (fields differ or not a number); 0: reset; else the password.
  std::int64_t Pass() const;
  QString NewText() const;

  QLineEdit* Edit1;
  QLineEdit* Edit2;
  QPushButton* Button2;  // "Изменить"

 private:
  void UpdateButton();
};

class TfMultiPass : public QDialog {
  Q_OBJECT
 public:
  explicit TfMultiPass(QWidget* owner);
  QLineEdit* eAdmin;
  QLineEdit* eUst;
  QPushButton* bOk;
};

}  // namespace kelmar::ui
