// The main window, the connection and progress dialogs and the About box,
// driven offscreen against the simulator.
#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QStackedWidget>
#include <QTabBar>
#include <QTest>
#include <QToolButton>

#include "device/action.h"
#include "values/orx_values.h"
#include "transport/canal.h"
#include "tests/ui/gui_fixture.h"
#include "ui/dialogs/about_box.h"
#include "ui/dialogs/pass_dialogs.h"
#include "ui/dialogs/progress_dialog.h"
#include "ui/pages/config_page.h"
#include "ui/pages/params_page.h"
#include "ui/pages/fuel_page.h"
#include "ui/pages/terminal_page.h"

namespace kelmar::ui {

using namespace testing;

class MainWindowTest : public QObject {
  Q_OBJECT

 private:
  static QStringList TabCaptions(TfMain& w) {
    QStringList caps;
    for (int i = 0; i < w.Tabs()->count(); ++i) caps << w.Tabs()->tabText(i);
    return caps;
  }

 private slots:
  void initTestCase() { PrivateHome(); }

  void init() {
    QSettings q(kSettingsOrganization, kSettingsApplication);
    q.clear();
  }

  // Only the always-enabled controls can be used before a device answers.
  void startUpState() {
    TfMain w(QuietOptions());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(!w.SetupMode());
    QVERIFY(!w.ViewMode());
    QVERIFY(w.tbPort->isEnabled());
    QVERIFY(w.tbSoprMode->isEnabled());
    QVERIFY(w.tbPass->isEnabled());
    QVERIFY(!w.tbRandPar->isEnabled());
    QVERIFY(!w.miBackup->isEnabled());
    QVERIFY(!w.tbRestore->isVisible());
    QVERIFY(!w.tbExit->isVisible());
    QVERIFY(!w.lViewMode->isVisible());
    QVERIFY(!w.frCfg()->bReadConfig->isEnabled());
    QVERIFY(!w.frCfg()->bWriteConfig->isEnabled());
    QVERIFY(!w.paramsPage->bReadAll->isEnabled());
    QVERIFY(!w.terminalPage->bTermSend->isEnabled());
    QVERIFY(w.frCfg()->cbScheme->isVisible());
    QVERIFY(!w.frCfg()->cbScheme->isEnabled());
    QVERIFY(w.miPass->isVisible());
    QCOMPARE(TabCaptions(w), (QStringList{"Конфигурация", "Параметры", "Терминал"}));
    QCOMPARE(w.Settings().Timeout, 400);
    QVERIFY(QFile::exists(QString::fromStdString(w.LogFile())));
  }

  // The settings: a stored time-out of 0, or one outside the range, reads as 400.
  void storedTimeouts() {
    for (const auto& [stored, expected] : {std::pair{0, 400}, {-7, 400}, {100000000, 400}, {250, 250}}) {
      {
        QSettings q(kSettingsOrganization, kSettingsApplication);
        q.setValue("Port", "ttyUSB3");
        q.setValue("Timeout", stored);
      }
      TfMain w(QuietOptions());
      QCOMPARE(w.Settings().Timeout, expected);
      QCOMPARE(QString::fromStdString(w.Settings().Port), QString("ttyUSB3"));
    }
  }

  // Connect through the dialog, see the device, leave with "Выйти".
  void connectAndLeave() {
    SimDevice sim;
    TfMain w(QuietOptions());
    w.show();
    PressConnect(w, sim.Path());
    QVERIFY(WaitFor([&] { return !w.eID->text().isEmpty(); }));
    QCOMPARE(w.StatusText(), QString("Устройство переведено в режим настройки"));
    QCOMPARE(w.eID->text(), QString("123456"));
    QCOMPARE(w.ModePanelText(), QString("Режим настройки"));
    QVERIFY(w.SetupMode());
    QVERIFY(sim.device.SetupMode());
    QVERIFY(w.frCfg()->bReadConfig->isEnabled());
    QVERIFY(w.tbRandPar->isEnabled());
    QVERIFY(w.miBackup->isEnabled());
    QVERIFY(WaitFor([&w] { return !w.Progress()->isVisible(); }, 5000));  // after its 100 % moment
    QCOMPARE(TabCaptions(w), (QStringList{"Конфигурация", "Параметры", "Терминал"}));
    QCOMPARE(QString::fromStdString(w.Settings().Port), sim.Path());

    // The dialog now offers to leave, with nothing to edit.
    QTimer::singleShot(0, &w, [&] {
      QCOMPARE(w.PortDialog()->bEnter->text(), QString("Выйти"));
      QVERIFY(!w.PortDialog()->cbPort->isEnabled());
      QVERIFY(!w.PortDialog()->ePass->isEnabled());
      w.PortDialog()->bEnter->click();
    });
    w.OpenPortDialog();
    QVERIFY(WaitFor([&] { return !w.SetupMode(); }));
    QCOMPARE(w.StatusText(), QString("Устройство переведено в рабочий режим"));
    QCOMPARE(w.ModePanelText(), QString("Рабочий режим"));
    QVERIFY(!sim.device.SetupMode());
    QVERIFY(!w.frCfg()->bReadConfig->isEnabled());
  }

  // The demo port starts the simulator inside the program.
  void demoPort() {
    TfMain w(QuietOptions());
    w.show();
    PressConnect(w, "demo");
    QVERIFY(WaitFor([&] { return !w.eID->text().isEmpty(); }));
    QCOMPARE(w.eID->text(), QString("1638"));
  }

  // "Отмена" stops a long operation; the user sees "Прервано пользователем".
  void cancelInProgressDialog() {
    sim::TDeviceOptions o;
    SimDevice sim(o);
    sim::TLineFaults silent;
    silent.silent = true;
    sim.line->SetFaults(silent);
    TfMain w(QuietOptions());
    w.show();
    QVERIFY(w.ApplyTimeoutText("300"));
    PressConnect(w, sim.Path());
    QVERIFY(WaitFor([&] { return w.Progress()->isVisible(); }));
    QVERIFY(w.Progress()->CancelButton()->isEnabled());
    QTest::mouseClick(w.Progress()->CancelButton(), Qt::LeftButton);
    QVERIFY(!w.Progress()->CancelButton()->isEnabled());
    QVERIFY(WaitFor([&] { return !w.Progress()->isVisible(); }));
    QCOMPARE(w.StatusText(), QString("Прервано пользователем"));
    QVERIFY(!w.SetupMode());
    QVERIFY(w.eID->text().isEmpty());
    QVERIFY(WaitFor([&] { return w.Device().IsIdle(); }));
    // The next operation does not inherit the abort.
    w.Progress()->Prepare("Шаг", false, true);
    bool abort = true;
    w.Progress()->OnProgress(TProgressInfo{0, 10, "Шаг"}, abort);
    QVERIFY(!abort);
  }

  // A fast failure completes before the dialog would be shown: it stays hidden.
  void progressNeverShownAfterCompletion() {
    TfMain w(QuietOptions());
    TfProgress* p = w.Progress();
    p->Prepare("Вход в режим настройки", true, true);
    p->Complete();
    p->Execute();
    QVERIFY(!p->isVisible());
    p->Prepare("Снова", false, true);
    p->Execute();
    QVERIFY(p->isVisible());
    QCOMPARE(p->windowModality(), Qt::WindowModal);
    bool abort = false;
    TProgressInfo info;
    info.Progress = 40;
    info.Text = "Чтение";
    p->OnProgress(info, abort);
    QCOMPARE(p->Text(), QString("Чтение"));
    p->close();  // the close box cancels like "Отмена"
    p->OnProgress(info, abort);
    QVERIFY(abort);
  }

  // A port that is not there names the port and says so.
  void missingPort() {
    TfMain w(QuietOptions());
    w.show();
    PressConnect(w, "/dev/ttyKELMAR_NONE");
    QVERIFY(WaitFor([&] { return !w.StatusText().isEmpty(); }));
    QVERIFY(!w.Progress()->isVisible());
    QVERIFY2(w.StatusText().contains("ttyKELMAR_NONE"), qPrintable(w.StatusText()));
    QVERIFY(!w.SetupMode());
  }

  // Closing while a "740" is in setup mode returns it to working mode first.
  void closeLeavesSetupModeFirst() {
    SimDevice sim;
    TfMain w(QuietOptions());
    w.show();
    QVERIFY(ConnectTo(w, sim.Path()));
    QVERIFY(sim.device.SetupMode());
    w.close();
    QVERIFY(w.isVisible());  // refused until the device is back
    w.close();               // a second close queues nothing
    QVERIFY(WaitFor([&] { return !w.isVisible(); }));
    QVERIFY(!sim.device.SetupMode());
    w.Shutdown();
    QVERIFY(!QFile::exists(QString::fromStdString(w.LogFile())));
  }

  // A device whose replies no longer pass their check: the user decides; "No"
  // keeps the tool open and a later close asks again. (Silence would count as
  // left: the device may leave without answering.)
  void closeAsksWhenLeavingFails() {
    SimDevice sim;
    TfMain w(QuietOptions());
    w.show();
    QVERIFY(w.ApplyTimeoutText("100"));
    QVERIFY(ConnectTo(w, sim.Path()));
    sim::TLineFaults broken;
    broken.corruptCrc = true;
    sim.line->SetFaults(broken);
    QString asked;
    AnswerNextBox(QMessageBox::No, &asked);
    w.close();
    QVERIFY(WaitFor([&] { return !asked.isEmpty(); }));
    QCOMPARE(asked, QString("Не удалось вернуть устройство в рабочий режим. Все равно выйти?"));
    QVERIFY(w.isVisible());
    QVERIFY(w.SetupMode());
    asked.clear();
    AnswerNextBox(QMessageBox::Yes, &asked);
    w.close();
    QVERIFY(WaitFor([&] { return !w.isVisible(); }));
    QVERIFY(!asked.isEmpty());
  }

  // Interface conversion: asked first, then the device is told in its protocols.
  void interfaceConversion() {
    SimDevice sim;
    TfMain w(QuietOptions());
    w.show();
    QVERIFY(ConnectTo(w, sim.Path()));
    QString asked;
    AnswerNextBox(QMessageBox::Yes, &asked);
    w.SoprModeCommand();
    QCOMPARE(asked, QString("Устройство будет переведено в режим преобразования интерфейсов. Продолжить?"));
    QVERIFY(WaitFor([&] { return w.StatusText() == "Команда подана"; }));
    QVERIFY(sim.device.InSoprMode());
    QVERIFY(!w.SetupMode());
  }

  // Time-outs outside 1…60000 ms are refused; a valid one reaches the channel.
  void timeoutCommand() {
    SimDevice sim;
    TfMain w(QuietOptions());
    w.show();
    QVERIFY(ConnectTo(w, sim.Path()));
    for (const char* bad : {"0", "-1", "60001", "abc"}) {
      QVERIFY(!w.ApplyTimeoutText(bad));
      QCOMPARE(w.Settings().Timeout, 400);
      QCOMPARE(w.Driver().Canal()->Timeout(), 400);
    }
    QCOMPARE(w.StatusText(), QString("Ожидается целое число"));
    QVERIFY(!w.ApplyTimeoutText("0"));
    QCOMPARE(w.StatusText(), QString("Таймаут должен быть от 1 до 60000 мс"));
    QVERIFY(w.ApplyTimeoutText("250"));
    // The open channel takes it once no exchange can be using it.
    QVERIFY(WaitFor([&w] { return w.Driver().Canal()->Timeout() == 250; }));
  }

  // A new administrator password: written to 101, kept for later signed
  // writes and for the next connection.
  void adminPasswordChange() {
    SimDevice sim;
    TfMain w(QuietOptions());
    w.show();
    QVERIFY(ConnectTo(w, sim.Path()));
    QTimer::singleShot(0, &w, [&] {
      QVERIFY(!w.PassDialog()->Button2->isEnabled() || w.PassDialog()->Edit1->text().isEmpty());
      QTest::keyClicks(w.PassDialog()->Edit1, "4321");
      QVERIFY(!w.PassDialog()->Button2->isEnabled());
      QTest::keyClicks(w.PassDialog()->Edit2, "4321");
      QVERIFY(w.PassDialog()->Button2->isEnabled());
      w.PassDialog()->Button2->click();
    });
    const QString connected = w.StatusText();
    w.AdminPasswordCommand();
    QVERIFY(WaitFor([&] { return w.StatusText() != connected; }));
    QCOMPARE(w.StatusText(), QString("Новый пароль администратора установлен"));
    QCOMPARE(w.PortDialog()->ePass->text(), QString("4321"));
    QCOMPARE(w.Device().PassRec().fData[0], 4321u);
    QVERIFY(sim.device.Value(orxRegFromCode(101)) == std::vector<TorxValue>{TorxValue::Int(4321)});
  }

  // Passwords typed in "Пароли" reach the device object.
  void passwordsCommand() {
    TfMain w(QuietOptions());
    QTimer::singleShot(0, &w, [&] {
      w.MultiPassDialog()->eAdmin->setText("4294967297");
      w.MultiPassDialog()->eUst->setText("77");
      w.MultiPassDialog()->bOk->click();
    });
    w.PasswordsCommand();
    QCOMPARE(w.Device().PassRec().fData[0], 1u);
    QCOMPARE(w.Device().PassRec().fData[1], 77u);
  }

  // About: a new box each time, closed on losing activation; copy takes the build lines.
  void aboutBox() {
    TfMain w(QuietOptions());
    w.show();
    TAboutBox* a = ShowAboutBox(&w);
    TAboutBox* b = ShowAboutBox(&w);
    QVERIFY(a != b);
    QVERIFY(!a->BuildShown());
    a->chevron->click();
    QVERIFY(a->BuildShown());
    QCOMPARE(a->chevron->arrowType(), Qt::UpArrow);
    const QString copied = a->CopiedText();
    QVERIFY(copied.startsWith("Build: "));
    QCOMPARE(copied.count('\n'), 3);
    QVERIFY(copied.contains(QRegularExpression("Hash: [0-9a-f]{12}$")));
    a->copyButton->click();
    QCOMPARE(QApplication::clipboard()->text(), copied);
    QVERIFY(a->nameLabel->text().contains("Орвекс 740"));
    QCOMPARE(a->versionLabel->text(), QString("Версия: 1.06"));
    QPointer<TAboutBox> gone(a);
    QEvent deactivate(QEvent::WindowDeactivate);
    QApplication::sendEvent(a, &deactivate);
    QVERIFY(WaitFor([&] { return gone.isNull(); }, 2000));
    b->close();
  }
};

}  // namespace kelmar::ui

QTEST_MAIN(kelmar::ui::MainWindowTest)
#include "main_window_test.moc"
