// TfRandPar: reads or writes any register by its dotted address. A read
// fills the editor one value a line, the gutter shows the field each line
// stands for; a write sends the lines as a terminal line with command 2.
#pragma once

#include <QDialog>

#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;

namespace kelmar::ui {

class TSessionAdapter;
class TLineNumberEdit;

class TfRandPar : public QDialog {
  Q_OBJECT
 public:
  TfRandPar(TSessionAdapter& session, QWidget* owner);

  void Read();
  void Write();
  const std::vector<int>& Tags() const { return tags_; }

  QLineEdit* eRegAddr;
  TLineNumberEdit* synValue;
  QPushButton* Button3;  // "Закрыть"
  QLabel* lProgress;
  QPushButton* bRead;
  QPushButton* bWrite;

 private:
  void Renumber();
  void Started();
  void Finished();
  void Message(const QString& text);

  TSessionAdapter& session_;
  std::vector<int> tags_;
  int running_ = 0;
};

}  // namespace kelmar::ui
