/*
 * Builds the terminal page: the log viewer over the exchange log, the reply label beneath it, and
 * a row holding the help button, the command field, "Отправить" and "Скрывать опрос". A sent line
 * first goes into the field's history, which is saved, and then runs as a session operation
 * through RunOperation. When that operation completes, ShowReply refreshes the log and either
 * shows the decoded replies or reports the error. Session signals keep the log viewer on the
 * current log file, clear the shown reply when the mode changes or the device is lost, and enable
 * sending as the form rules decide.
 */
#include "ui/pages/terminal_page.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

#include "session/device_reads.h"
#include "model/terminal_replies.h"
#include "ui/session_adapter.h"
#include "ui/widgets/field_keys.h"
#include "ui/settings.h"
#include "ui/widgets/log_viewer.h"

namespace kelmar::ui {

// Shown unchanged by ShowHelp, from both the help button and F1.
const char* const TTerminalPage::kHelpText =
    "Адресация:\n"
    "  A0 - широковещательный без ответа\n"
    "  A00 - широковещательный с ответом\n"
    "  A<n> - сетевой адрес логического устройства\n"
    "  A0<n>(+<m>) - ID-номер физ. устр-ва и порядковый номер логического\n"
    "---\n"
    "C<n> - команда\n"
    "R<n.n.n...> - регистр\n"
    "<n|n.n> - число\n"
    "0xn|$n - hex-число\n"
    "dd.mm.yy - дата\n"
    "dd.mm.yy_hh:mm:ss - дата и время\n"
    "'s' - строка\n"
    "\"xxXXxxXX\" - hex-строка\n"
    "b(0|1) - бинарные данные\n"
    "\n"
    "m<n> - пропуск n аргументов\n"
    "пример: C10 R20.1 10.5 150 0x200 $200 20.26.05 'wfwefwefwfw' b01001010";

// Enter is consumed even when onEnter is unset, so it never reaches a default button. Up and Down
// hand the current text to the history and show whatever it returns.
void TTerminalEdit::keyPressEvent(QKeyEvent* e) {
  switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (onEnter) onEnter();
      e->accept();
      return;
    case Qt::Key_Up:
      setText(QString::fromStdString(history.Up(text().toStdString())));
      e->accept();
      return;
    case Qt::Key_Down:
      setText(QString::fromStdString(history.Down(text().toStdString())));
      e->accept();
      return;
    default:
      QLineEdit::keyPressEvent(e);
  }
}

TTerminalPage::TTerminalPage(TSessionAdapter& session, QWidget* parent) : QWidget(parent), fSession(session) {
  setObjectName("TTerminalPage");
  atbLog = new TLogViewer(this);
  ShowFocusByFrame(atbLog);
  bHelp = new QToolButton(this);
  bHelp->setObjectName("bHelp");
  bHelp->setIcon(QIcon(":/icons/help.svg"));
  bHelp->setIconSize(QSize(20, 20));
  bHelp->setFixedSize(28, 28);
  bHelp->setAutoRaise(true);
  bHelp->setToolTip("Синтаксис команд");
  eTerminal = new TTerminalEdit(this);
  eTerminal->setObjectName("eTerminal");
  // The saved lines are added before the field can receive any key, so Up works from the first
  // command.
  for (const std::string& line : LoadTerminalHistory()) eTerminal->history.Add(line);
  bTermSend = new QPushButton("Отправить", this);
  bTermSend->setObjectName("bTermSend");
  chHidePoll = new QCheckBox("Скрывать опрос", this);
  chHidePoll->setObjectName("chHidePoll");
  chHidePoll->setToolTip("Не показывать обмен непрерывного опроса налива (в журнале он остаётся)");
  lReply = new QLabel(this);
  lReply->setObjectName("lReply");
  lReply->setTextInteractionFlags(Qt::TextSelectableByMouse);
  lReply->setWordWrap(true);
  lReply->hide();

  auto* row = new QHBoxLayout;
  row->addWidget(bHelp);
  row->addWidget(eTerminal, 1);
  row->addWidget(bTermSend);
  row->addWidget(chHidePoll);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 4);
  layout->addWidget(atbLog, 1);
  layout->addWidget(lReply);
  layout->addLayout(row);

  eTerminal->onEnter = [this] {
    // Enter follows the button's enable state, so the keyboard cannot send while the form rules
    // forbid it.
    if (bTermSend->isEnabled()) SendCommand();
  };
  connect(bTermSend, &QPushButton::clicked, this, &TTerminalPage::SendCommand);
  connect(bHelp, &QToolButton::clicked, this, &TTerminalPage::ShowHelp);
  connect(chHidePoll, &QCheckBox::toggled, atbLog, &TLogViewer::SetHidePoll);
  // F1 where the program has help: the command syntax, on this page.
  auto* help = new QShortcut(QKeySequence(Qt::Key_F1), this, this, &TTerminalPage::ShowHelp);
  // F1 fires only while focus is on this page or one of its children.
  help->setContext(Qt::WidgetWithChildrenShortcut);
  // The viewer's clear request goes to the session, which calls cleared once the log is emptied.
  atbLog->onClear = [this](std::function<void()> cleared) { fSession.ClearLog(std::move(cleared)); };
  connect(&fSession, &TSessionAdapter::portOpened, this, [this] {
    const QString file = QString::fromStdString(fSession.LogFile());
    // The viewer changes file only when the port writes a different log; reopening onto the same
    // file keeps its view.
    if (atbLog->File() != file) atbLog->SetFile(file);
    ForgetReply();
  });
  // The reply shown is the device's that answered it: another device, or
  // none, has not.
  connect(&fSession, &TSessionAdapter::setupModeChanged, this, [this] { ForgetReply(); });
  connect(&fSession, &TSessionAdapter::deviceLost, this, [this] { ForgetReply(); });
  // The button's enable state is re-read from the form rules on each state change.
  connect(&fSession, &TSessionAdapter::stateChanged, this, [this] { bTermSend->setEnabled(fSession.Form().termSend); });
}

void TTerminalPage::ForgetReply() {
  lReply->clear();
  lReply->hide();
}

void TTerminalPage::ShowHelp() {
  QMessageBox box(QMessageBox::NoIcon, "Kelmar 740", kHelpText, QMessageBox::Ok, this);
  box.setObjectName("terminalHelp");
  box.exec();
}

void TTerminalPage::SendCommand() {
  const QString line = eTerminal->text();
  // The line is remembered and saved before the operation runs, so a command that fails or is
  // refused is still in the history.
  eTerminal->history.Add(line.toStdString());
  SaveTerminalHistory(eTerminal->history.Lines());
  // The line is captured by value, so the operation never reads the field after it has been
  // edited.
  fSession.RunOperation("Команда с терминала", [this, line](IProgressSink* sink) {
    TerminalCommand(fSession.Service(), line.toStdString(), sink,
                    [this](const TOpResult& r, const std::vector<TTermReply>& replies) { ShowReply(r, replies); });
  });
}

void TTerminalPage::ShowReply(const TOpResult& result, const std::vector<TTermReply>& replies) {
  // The log is refreshed on both outcomes, so a failed exchange still appears.
  atbLog->Refresh();
  if (!result.Ok()) {
    lReply->hide();
    fSession.ReportError(QString::fromStdString(result.text));
    return;
  }
  QStringList lines;
  QString refused;
  for (const TTermReply& r : replies) {
    lines << QString::fromStdString(TermReplyText(r));
    // Only the first refused reply is reported: with replies ok, refused, refused, the second line
    // goes to the status bar, while all three stay in the label.
    if (r.Refused() && refused.isEmpty()) refused = lines.back();
  }
  lReply->setText(lines.join('\n'));
  lReply->setStyleSheet(refused.isEmpty() ? "" : "color: #c00000;");
  // When there are no replies, the label stays hidden but "Команда подана" is still reported.
  lReply->setVisible(!lines.isEmpty());
  if (refused.isEmpty()) fSession.ReportInfo("Команда подана");
  else fSession.ReportError(refused);
}

}  // namespace kelmar::ui
