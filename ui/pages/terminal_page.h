// The terminal page: the exchange log as it grows (TLogViewer), the command
// field with its history, "Отправить", the syntax help, and the decoded
// replies of the last command: a refused command shows its device error.
#pragma once

#include <QLineEdit>
#include <QWidget>

#include <functional>

#include "model/command_history.h"
#include "model/terminal_replies.h"
#include "session/op_result.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QToolButton;

namespace kelmar::ui {

class TSessionAdapter;
class TLogViewer;

// The command field: Enter sends (and is consumed), Up and Down walk the history.
class TTerminalEdit : public QLineEdit {
  Q_OBJECT
 public:
  using QLineEdit::QLineEdit;
  std::function<void()> onEnter;
  TCommandHistory history;

 protected:
  void keyPressEvent(QKeyEvent* e) override;
};

class TTerminalPage : public QWidget {
  Q_OBJECT
 public:
  static const char* const kHelpText;

  TTerminalPage(TSessionAdapter& session, QWidget* parent);

  void SendCommand();
  void ShowHelp();

  TLogViewer* atbLog;
  QToolButton* bHelp;
  TTerminalEdit* eTerminal;
  QPushButton* bTermSend;
  QCheckBox* chHidePoll;  // "Скрывать опрос"
  QLabel* lReply;  // the decoded replies of the last command

 private:
  void ForgetReply();
  void ShowReply(const TOpResult& result, const std::vector<TTermReply>& replies);
  TSessionAdapter& fSession;
};

}  // namespace kelmar::ui
