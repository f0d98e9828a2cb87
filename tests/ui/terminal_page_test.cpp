// The terminal and the display test against the simulator: commands with
// their decoded replies and the log following them, the log's menu, the
// help text, the display text and its blink field, the card watch, and the
// way back from the display test through the tab that is already current.
#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTabBar>
#include <QTest>
#include <QTextBlock>
#include <QToolButton>

#include "values/orx_values.h"
#include "transport/canal.h"
#include "tests/ui/gui_fixture.h"
#include "ui/pages/display_test_page.h"
#include "ui/pages/terminal_page.h"
#include "ui/widgets/log_viewer.h"

namespace kelmar::ui {

using namespace testing;

class TerminalPageTest : public QObject {
  Q_OBJECT

  struct Session {
    explicit Session(const sim::TDeviceOptions& o = {}) : sim(o) {
      w.resize(900, 600);
      w.show();
      ok = ConnectTo(w, sim.Path());
    }
    TTerminalPage* page() { return w.Widgets().terminalPage; }
    // Sends a line with the button and waits for its outcome.
    bool Send(const QString& line) {
      w.ShowInfo("");
      page()->eTerminal->setText(line);
      page()->bTermSend->click();
      return WaitFor([&] { return !w.StatusText().isEmpty() && w.Session().Service().DeviceIdle(); });
    }
    bool LogShows(const QString& text) {
      return WaitFor([&] { return page()->atbLog->toPlainText().contains(text); });
    }
    int TabIndex(const QString& caption) {
      for (int i = 0; i < w.Tabs()->count(); ++i)
        if (w.Tabs()->tabText(i).remove('&') == caption) return i;
      return -1;
    }
    void ClickTab(const QString& caption) {
      QTest::mouseClick(w.Tabs(), Qt::LeftButton, {}, w.Tabs()->tabRect(TabIndex(caption)).center());
    }

    SimDevice sim;
    TfMain w{QuietOptions()};
    bool ok = false;
  };

 private slots:
  void initTestCase() { PrivateHome(); }

  // "C1 R52" is answered with the ID, shown decoded, and the exchange appears
  // in the log; a refused command looks refused; Enter sends like the button;
  // Up brings back the last line.
  void commandsShowTheirReplies() {
    Session s;
    QVERIFY(s.ok);
    QVERIFY(s.page()->bTermSend->isEnabled());
    QVERIFY(s.Send("C1 R52"));
    QCOMPARE(s.w.StatusText(), QString("Команда подана"));
    QCOMPARE(s.page()->lReply->text(), QString("C1: <Reg 52> %1").arg(s.sim.device.Options().id));
    QCOMPARE(s.page()->eTerminal->text(), QString("C1 R52"));  // the field keeps its text
    QVERIFY(s.LogShows("Команда с терминала"));

    QVERIFY(s.Send("C77"));
    QVERIFY(s.page()->lReply->text().startsWith("C77: ["));
    QCOMPARE(s.w.StatusText(), s.page()->lReply->text());

    QVERIFY(s.Send("C5 hello"));
    QCOMPARE(s.w.StatusText(), QString("Некорректный формат запроса"));

    s.w.ShowInfo("");
    s.page()->eTerminal->setText("C1 R54");
    QTest::keyClick(s.page()->eTerminal, Qt::Key_Return);
    QVERIFY(WaitFor([&] { return s.w.StatusText() == "Команда подана" && s.w.Session().Service().DeviceIdle(); }));
    QVERIFY(s.page()->lReply->text().startsWith("C1: <Reg 54>"));
    QTest::keyClick(s.page()->eTerminal, Qt::Key_Up);
    QCOMPARE(s.page()->eTerminal->text(), QString("C1 R54"));
    QTest::keyClick(s.page()->eTerminal, Qt::Key_Up);
    QCOMPARE(s.page()->eTerminal->text(), QString("C5 hello"));
    QTest::keyClick(s.page()->eTerminal, Qt::Key_Down);
    QTest::keyClick(s.page()->eTerminal, Qt::Key_Down);
    QCOMPARE(s.page()->eTerminal->text(), QString("C1 R54"));
  }

  // The menu's enabling rules, "Сохранить в файл..." replacing a file, and
  // "Очистить" emptying the log, after which the view follows from the start.
  void logMenu() {
    Session s;
    QVERIFY(s.ok);
    TLogViewer* log = s.page()->atbLog;
    QVERIFY(s.LogShows("**"));
    log->moveCursor(QTextCursor::End);
    log->PrepareMenu();
    QVERIFY(!log->pmiCopy->isEnabled());
    QVERIFY(log->pmiSelectAll->isEnabled());
    QVERIFY(log->pmiSave->isEnabled());
    QVERIFY(log->pmiClear->isEnabled());
    log->setFocus();
    QTest::keyClick(log, Qt::Key_A, Qt::ControlModifier);
    log->PrepareMenu();
    QVERIFY(log->pmiCopy->isEnabled());
    QVERIFY(!log->pmiSelectAll->isEnabled());

    QTemporaryDir dir;
    const QString target = dir.path() + "/copy.log";
    {
      QFile f(target);
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write(QByteArray(1 << 16, 'x'));
    }
    QVERIFY(log->SaveTo(target));
    QCOMPARE(QFileInfo(target).size(), QFileInfo(QString::fromStdString(s.w.LogFile())).size());

    log->pmiClear->trigger();
    // Emptied once no exchange is writing to it.
    QVERIFY(WaitFor([&] { return log->toPlainText().isEmpty(); }));
    QCOMPARE(QFileInfo(QString::fromStdString(s.w.LogFile())).size(), 0);
    log->PrepareMenu();
    QVERIFY(!log->pmiClear->isEnabled());
    QVERIFY(!log->pmiSelectAll->isEnabled());
    QVERIFY(log->pmiSave->isEnabled());
    QVERIFY(s.Send("C1 R52"));
    QVERIFY(s.LogShows("Команда с терминала"));
  }

  // The view keeps the newest lines only; appended lines push out the oldest.
  // Lines longer than the view keep showing their beginnings (time and
  // direction) while new ones arrive at the end.
  void longLinesKeepTheirBeginningsInView() {
    QTemporaryDir dir;
    const QString file = dir.path() + "/log.txt";
    const auto append = [&](int count) {
      QFile f(file);
      QVERIFY(f.open(QIODevice::Append));
      for (int i = 0; i < count; ++i) f.write("12:00:00.000 >> " + QByteArray(300, 'D') + "\r\n");
    };
    // Filled while its page is hidden, then shown (as the terminal tab is).
    TLogViewer viewer(nullptr);
    viewer.resize(400, 200);
    append(50);
    viewer.SetFile(file);
    viewer.show();
    QVERIFY(QTest::qWaitForWindowExposed(&viewer));
    QCOMPARE(viewer.horizontalScrollBar()->value(), 0);
    append(5);
    viewer.Refresh();
    QCOMPARE(viewer.horizontalScrollBar()->value(), 0);
    QCOMPARE(viewer.verticalScrollBar()->value(), viewer.verticalScrollBar()->maximum());
  }

  void viewerKeepsTheNewestLines() {
    QTemporaryDir dir;
    const QString file = dir.path() + "/log.txt";
    const auto append = [&](int from, int to) {
      QFile f(file);
      QVERIFY(f.open(QIODevice::Append));
      for (int i = from; i < to; ++i) f.write(QByteArray("line ") + QByteArray::number(i) + "\r\n");
    };
    TLogViewer viewer(nullptr);
    append(0, 100);
    viewer.SetFile(file);
    QCOMPARE(viewer.document()->blockCount(), 100);
    append(100, TLogViewer::kMaxLines + 50);
    viewer.Refresh();
    QCOMPARE(viewer.document()->blockCount(), TLogViewer::kMaxLines);
    QCOMPARE(viewer.document()->firstBlock().text(), QString("line 50"));
    QCOMPARE(viewer.document()->lastBlock().text(), QString("line %1").arg(TLogViewer::kMaxLines + 49));
    append(TLogViewer::kMaxLines + 50, 2 * TLogViewer::kMaxLines + 60);
    viewer.Refresh();
    QCOMPARE(viewer.document()->blockCount(), TLogViewer::kMaxLines);
    QCOMPARE(viewer.document()->firstBlock().text(), QString("line %1").arg(TLogViewer::kMaxLines + 60));
  }

  void helpTextExactly() {
    Session s;
    QString text;
    AnswerNextBox(QMessageBox::Ok, &text);
    s.page()->bHelp->click();
    const QStringList lines = text.split('\n');
    QCOMPARE(lines.size(), 18);
    QCOMPARE(lines.front(), QString("Адресация:"));
    QCOMPARE(lines[4], QString("  A0<n>(+<m>) - ID-номер физ. устр-ва и порядковый номер логического"));
    QCOMPARE(lines[13], QString("\"xxXXxxXX\" - hex-строка"));
    QCOMPARE(lines[15], QString());
    QCOMPARE(lines.back(), QString("пример: C10 R20.1 10.5 150 0x200 $200 20.26.05 'wfwefwefwfw' b01001010"));
  }

  // Reached from "Сервис", with a tab of its own name current while it
  // shows; the text goes with line breaks, the blink field numbers characters
  // without them; a non-numeric part sends nothing. Another tab brings its
  // page back and the display test's tab goes.
  void displayText() {
    Session s;
    QVERIFY(s.ok);
    TDisplayTestPage* d = s.w.Widgets().displayTestPage;
    s.ClickTab("Терминал");
    const int tabs = s.w.Tabs()->count();
    s.w.Widgets().miTabloTest->trigger();
    QCOMPARE(s.w.Pages()->currentWidget(), d);
    QCOMPARE(s.w.Tabs()->tabText(s.w.Tabs()->currentIndex()).remove('&'), QString("Тест табло"));
    s.w.Widgets().miTabloTest->trigger();  // again: still one such tab
    QCOMPARE(s.w.Tabs()->count(), tabs + 1);
    d->mTablo->setPlainText("ABC\nDE");
    QCOMPARE(d->DisplayText(), QString("ABC\r\nDE\r\n"));
    d->eBlink->setText("1, 3..4");
    d->bSendText->click();
    QVERIFY(WaitFor([&] { return s.w.StatusText() == "Данные отправлены" && s.w.Session().Service().DeviceIdle(); }));
    QCOMPARE(s.sim.device.DisplayText(), std::string("ABC\nDE\n"));
    QCOMPARE(s.sim.device.DisplayAttributes(), std::string("\x01\x00\x01\x01", 4));

    QString text;
    AnswerNextBox(QMessageBox::Ok, &text);
    d->eBlink->setText("1 x");
    d->mTablo->setPlainText("Other");
    d->bSendText->click();
    QCOMPARE(text, QString("'x' не является целым числом"));
    QCOMPARE(s.sim.device.DisplayText(), std::string("ABC\nDE\n"));

    s.ClickTab("Терминал");
    QCOMPARE(s.w.Pages()->currentWidget(), s.page());
    QCOMPARE(s.w.Tabs()->count(), tabs);
    QCOMPARE(s.TabIndex("Тест табло"), -1);
  }

  // The last commands come back in the next run, as a shell's do; the box
  // "Скрывать опрос" is the log viewer's.
  void historyAcrossRunsAndHidePoll() {
    {
      Session s;
      QVERIFY(s.ok);
      QVERIFY(s.Send("C1 R53"));
      QVERIFY(s.Send("C1 R52"));
    }
    Session s;
    QVERIFY(s.ok);
    QTest::keyClick(s.page()->eTerminal, Qt::Key_Up);
    QCOMPARE(s.page()->eTerminal->text(), QString("C1 R52"));
    QTest::keyClick(s.page()->eTerminal, Qt::Key_Up);
    QCOMPARE(s.page()->eTerminal->text(), QString("C1 R53"));

    QCOMPARE(s.page()->chHidePoll->text(), QString("Скрывать опрос"));
    s.page()->chHidePoll->setChecked(true);
    QVERIFY(s.page()->atbLog->HidePoll());
    s.page()->chHidePoll->setChecked(false);
    QVERIFY(!s.page()->atbLog->HidePoll());
  }

  // The card watch reads register 570 while ticked; every tab change and
  // every command that needs the device unticks it. A device without the register: the box is unticked and the
  // failure reported.
  void cardWatch() {
    {
      Session s;
      QVERIFY(s.ok);
      sim::TRegisterDef card;
      card.code = 570;
      card.initial = {TorxValue::Int(4711)};
      s.sim.device.Define(card);
      s.w.Widgets().miTabloTest->trigger();
      QCheckBox* watch = s.w.Widgets().displayTestPage->chReadCardCode;
      watch->setChecked(true);
      QVERIFY(WaitFor([&] { return s.w.Widgets().displayTestPage->eCardCode->text() == "4711"; }));
      QVERIFY(kelmar::TSessionInternal::Connection(s.w.Session().Service()).Driver().Canal()->IsOpened());  // held between the reads
      s.sim.device.SetValue(orxRegFromCode(570), {TorxValue::Int(4712)});
      QVERIFY(WaitFor([&] { return s.w.Widgets().displayTestPage->eCardCode->text() == "4712"; }));
      // A command that needs the device ends the watch instead of waiting for it.
      QTemporaryDir dir;
      s.w.SaveImageToFile(dir.path() + "/a.dev");
      QVERIFY(!watch->isChecked());
      QVERIFY(WaitFor([&] { return s.w.StatusText() == "Образ устройства сохранен в файл" && s.w.Session().Service().DeviceIdle(); },
                      60000));
      watch->setChecked(true);
      const int before = s.sim.device.RequestsSeen();
      QVERIFY(WaitFor([&] { return s.sim.device.RequestsSeen() > before + 2; }));
      s.ClickTab("Параметры");
      QVERIFY(!watch->isChecked());
      QVERIFY(WaitFor([&] { return s.w.Session().Service().DeviceIdle(); }));
      QVERIFY(!kelmar::TSessionInternal::Connection(s.w.Session().Service()).Driver().Canal()->IsOpened());  // released when the loop ended
      const int requests = s.sim.device.RequestsSeen();
      // What was posted by the last completion has run: nothing was queued.
      QApplication::processEvents();
      QVERIFY(s.w.Session().Service().DeviceIdle());
      QCOMPARE(s.sim.device.RequestsSeen(), requests);
    }
    {
      Session s;
      QVERIFY(s.ok);
      s.w.Widgets().miTabloTest->trigger();
      QCheckBox* watch = s.w.Widgets().displayTestPage->chReadCardCode;
      watch->setChecked(true);
      QVERIFY(WaitFor([&] { return !watch->isChecked() && s.w.Session().Service().DeviceIdle(); }));
      QVERIFY(!s.w.StatusText().isEmpty());
      QVERIFY(!kelmar::TSessionInternal::Connection(s.w.Session().Service()).Driver().Canal()->IsOpened());
    }
  }
};

}  // namespace kelmar::ui

QTEST_MAIN(kelmar::ui::TerminalPageTest)
#include "terminal_page_test.moc"
