// The main window, the connection and progress dialogs and the About box,
// driven offscreen against the simulator.
#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QStatusBar>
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
#include "ui/dialogs/messages_dialog.h"
#include "ui/dialogs/pass_dialogs.h"
#include "ui/dialogs/progress_dialog.h"
#include "ui/pages/config_page.h"
#include "ui/pages/params_page.h"
#include "ui/pages/fuel_page.h"
#include "ui/pages/terminal_page.h"
#include "ui/startup.h"

namespace kelmar::ui {

using namespace testing;

class MainWindowTest : public QObject {
  Q_OBJECT

 private:
  static QStringList TabCaptions(TfMain& w) {
    QStringList caps;
    for (int i = 0; i < w.Tabs()->count(); ++i) caps << w.Tabs()->tabText(i).remove('&');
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
    QVERIFY(w.Widgets().tbPort->isEnabled());
    QVERIFY(w.Widgets().tbSoprMode->isEnabled());
    QVERIFY(w.Widgets().tbPass->isEnabled());
    QVERIFY(!w.Widgets().tbRandPar->isEnabled());
    QVERIFY(!w.Widgets().miBackup->isEnabled());
    QVERIFY(!w.Widgets().tbRestore->isVisible());
    QVERIFY(!w.Widgets().tbExit->isVisible());
    QVERIFY(!w.Widgets().lViewMode->isVisible());
    QVERIFY(!w.frCfg()->bReadConfig->isEnabled());
    QVERIFY(!w.frCfg()->bWriteConfig->isEnabled());
    QVERIFY(!w.Widgets().paramsPage->bReadAll->isEnabled());
    QVERIFY(!w.Widgets().terminalPage->bTermSend->isEnabled());
    QVERIFY(w.frCfg()->cbScheme->isVisible());
    QVERIFY(!w.frCfg()->cbScheme->isEnabled());
    // Nothing read: no scheme shown as if the device had it.
    QCOMPARE(w.frCfg()->cbScheme->currentText(), QString());
    QVERIFY(w.Widgets().miPass->isVisible());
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
    QVERIFY(WaitFor([&] { return !w.Widgets().eID->text().isEmpty(); }));
    QCOMPARE(w.StatusText(), QString("Устройство переведено в режим настройки"));
    QCOMPARE(w.Widgets().eID->text(), QString("123456"));
    QCOMPARE(w.ModePanelText(), QString("Режим настройки"));
    QVERIFY(w.SetupMode());
    QVERIFY(sim.device.SetupMode());
    QVERIFY(w.frCfg()->bReadConfig->isEnabled());
    QVERIFY(w.Widgets().tbRandPar->isEnabled());
    QVERIFY(w.Widgets().miBackup->isEnabled());
    QVERIFY(WaitFor([&w] { return !w.Progress()->isVisible(); }, 5000));  // after its 100 % moment
    QCOMPARE(TabCaptions(w), (QStringList{"Конфигурация", "Параметры", "Терминал"}));
    QCOMPARE(QString::fromStdString(w.Settings().Port), sim.Path());
    w.frCfg()->bReadConfig->click();
    QVERIFY(WaitFor([&] { return w.StatusText() == "Конфигурация считана" && w.Session().Service().DeviceIdle(); }));
    QCOMPARE(TabCaptions(w), (QStringList{"Конфигурация", "Параметры", "Налив", "Терминал"}));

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
    // Nothing of the device stays on show.
    QCOMPARE(w.Widgets().eID->text(), QString());
    QCOMPARE(TabCaptions(w), (QStringList{"Конфигурация", "Параметры", "Терминал"}));
  }

  // The demo port starts the simulator inside the program.
  void demoPort() {
    TfMain w(QuietOptions());
    w.show();
    PressConnect(w, "demo");
    QVERIFY(WaitFor([&] { return !w.Widgets().eID->text().isEmpty(); }));
    QCOMPARE(w.Widgets().eID->text(), QString("1638"));
    // Nothing on this line is real, and the window says so.
    QCOMPARE(w.ModePanelText(), QString("Демонстрационное устройство"));
    QCOMPARE(w.windowTitle(), QString("Kelmar 740 - Демонстрационное устройство"));
    // A long message is cut at the window's edge, never the mode panel beside it.
    w.resize(900, 600);
    w.ShowInfo("Образ успешно записан в устройство: записано 2 значения из 115, конфигурация совпадает, не записывалась");
    const auto* mode = w.findChild<QLabel*>("panel0");
    QVERIFY(mode);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::processEvents();
    QVERIFY2(mode->width() >= mode->sizeHint().width(), qPrintable(QString::number(mode->width())));
    QTimer::singleShot(0, &w, [&] { w.PortDialog()->bEnter->click(); });
    w.OpenPortDialog();
    QVERIFY(WaitFor([&] { return !w.SetupMode(); }));
    QCOMPARE(w.ModePanelText(), QString("Рабочий режим"));
    QCOMPARE(w.windowTitle(), QString("Kelmar 740"));
  }

  // A failed connection leaves no port of an earlier one in the panel.
  void failedConnectClearsThePanel() {
    sim::TDeviceOptions o;
    o.deviceType = 54;  // "612-44": the panel names the port
    SimDevice sim(o);
    TfMain w(QuietOptions());
    w.show();
    QVERIFY(ConnectTo(w, sim.Path()));
    QCOMPARE(w.ModePanelText(), sim.Path());
    PressConnect(w, "/dev/ttyKELMAR_NONE");
    QVERIFY(WaitFor([&] { return !w.SetupMode(); }));
    QCOMPARE(w.ModePanelText(), QString());
  }

  // The port shown is the one typed or stored: a port the system does not
  // list joins the list, and Enter or leaving the field never turns it into another.
  void portFieldKeepsThePortChosen() {
    TfPort d(nullptr);
    const std::vector<std::string> listed{"ttyS0", "ttyUSB0", "demo"};
    for (const QString port : {"/dev/pts/77", "ttyUSB0", "/dev/serial/by-id/usb-FTDI-if00"}) {
      d.FillPorts(listed, port);
      QCOMPARE(d.PortName(), port);
      QString pressed;
      const auto conn = connect(&d, &TfPort::EnterPressed, [&] { pressed = d.PortName(); });
      d.show();
      QVERIFY(QTest::qWaitForWindowExposed(&d));
      d.cbPort->lineEdit()->setFocus();
      QTest::keyClick(d.cbPort->lineEdit(), Qt::Key_Return);
      disconnect(conn);
      QCOMPARE(pressed, port);
      QCOMPARE(d.PortName(), port);
      d.FillPorts(listed, port);  // shown again
      QCOMPARE(d.PortName(), port);
      QCOMPARE(d.cbPort->findText(port) >= 0, true);
      QCOMPARE(d.cbPort->count(), port == "ttyUSB0" ? 3 : 4);
    }
  }

  // The stored port of a device that does not answer: the dialog shown again
  // and Enter pressed, as a technician does, tries that port again.
  void enterRetriesTheStoredPort() {
    SimDevice sim;
    sim::TLineFaults silent;
    silent.silent = true;
    sim.line->SetFaults(silent);
    {
      QSettings q(kSettingsOrganization, kSettingsApplication);
      q.setValue("Port", sim.Path());
    }
    TfMain w(QuietOptions());
    w.show();
    QVERIFY(w.ApplyTimeoutText("150"));
    for (int attempt = 0; attempt < 2; ++attempt) {
      QString shown;
      QTimer::singleShot(0, &w, [&] {
        TfPort* d = w.PortDialog();
        QVERIFY(QTest::qWaitForWindowExposed(d));
        shown = d->PortName();
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : d, Qt::Key_Return);
        if (d->isVisible()) d->bEnter->click();
      });
      w.ShowInfo("");
      w.OpenPortDialog();
      QCOMPARE(shown, sim.Path());
      QVERIFY(WaitFor([&] { return !w.StatusText().isEmpty() && w.Session().Service().DeviceIdle() && !w.Progress()->isVisible(); }));
      QCOMPARE(QString::fromStdString(w.Settings().Port), sim.Path());
    }
  }

  // Closing, or "Выйти" in the connection dialog, returns a "740" to working
  // mode while an image of another kind is on view: the device on the line decides.
  void leavingFollowsTheConnectedDeviceNotTheImage() {
    QTemporaryDir dir;
    const QString foreign = dir.path() + "/612-44.dev";
    {
      sim::TDeviceOptions o;
      o.deviceType = 54;
      SimDevice other(o);
      TfMain w(QuietOptions());
      w.show();
      QVERIFY(ConnectTo(w, other.Path()));
      w.SaveImageToFile(foreign);
      QVERIFY(WaitFor([&] { return w.StatusText() == "Образ устройства сохранен в файл" && w.Session().Service().DeviceIdle(); },
                      60000));
    }
    for (const bool viaDialog : {false, true}) {
      SimDevice sim;
      TfMain w(QuietOptions());
      w.show();
      QVERIFY(ConnectTo(w, sim.Path()));
      QVERIFY(w.OpenImageFile(foreign));
      QVERIFY(WaitFor([&] { return w.ViewMode(); }));
      QCOMPARE(w.Session().Info().CurDev, dv61244);
      if (viaDialog) {
        QTimer::singleShot(0, &w, [&] {
          QCOMPARE(w.PortDialog()->bEnter->text(), QString("Выйти"));
          w.PortDialog()->bEnter->click();
        });
        w.OpenPortDialog();
      } else {
        w.close();
        QVERIFY(WaitFor([&] { return !w.isVisible(); }));
      }
      QVERIFY2(WaitFor([&] { return !sim.device.SetupMode(); }), viaDialog ? "Выйти" : "close");
    }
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
    QVERIFY(w.Widgets().eID->text().isEmpty());
    QVERIFY(WaitFor([&] { return w.Session().Service().DeviceIdle(); }));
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
      QCOMPARE(kelmar::TSessionInternal::Connection(w.Session().Service()).Driver().Canal()->Timeout(), 400);
    }
    QCOMPARE(w.StatusText(), QString("Ожидается целое число"));
    QVERIFY(!w.ApplyTimeoutText("0"));
    QCOMPARE(w.StatusText(), QString("Таймаут должен быть от 1 до 60000 мс"));
    QVERIFY(w.ApplyTimeoutText("250"));
    // The open channel takes it once no exchange can be using it.
    QVERIFY(WaitFor([&w] { return kelmar::TSessionInternal::Connection(w.Session().Service()).Driver().Canal()->Timeout() == 250; }));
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
    QCOMPARE(kelmar::TSessionInternal::Device(w.Session().Service()).PassRec().fData[0], 4321u);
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
    QCOMPARE(kelmar::TSessionInternal::Device(w.Session().Service()).PassRec().fData[0], 1u);
    QCOMPARE(kelmar::TSessionInternal::Device(w.Session().Service()).PassRec().fData[1], 77u);
  }

  // Between operations the port is closed: the next one first asks who is on
  // the line. Another device, or this one back in working mode after a
  // restart, is told and the window is no longer connected.
  void nextOperationChecksTheDevice() {
    const struct {
      const char* change;
      std::function<void(sim::TOrvexDevice&)> apply;
      const char* told;
    } cases[] = {
        {"another device", [](sim::TOrvexDevice& d) { d.SetValue(orxRegFromCode(52), {TorxValue::Int(777)}); },
         "К порту подключено другое устройство (ID-номер 777 вместо 123456). Подключитесь к нему заново"},
        {"restarted",
         [](sim::TOrvexDevice& d) {
           d.Restart();
           d.SetValue(orxRegFromCode(614), {TorxValue::Int(0)});
         },
         "Устройство вернулось в рабочий режим (возможно, было перезапущено). Подключитесь к нему заново"},
    };
    for (const auto& c : cases) {
      SimDevice sim;
      TfMain w(QuietOptions());
      w.show();
      QVERIFY(ConnectTo(w, sim.Path()));
      QVERIFY(WaitFor([&] { return w.Session().Service().DeviceIdle() && !w.Progress()->isVisible(); }));
      c.apply(sim.device);
      w.frCfg()->bReadConfig->click();
      QVERIFY2(WaitFor([&] { return !w.SetupMode() && w.Session().Service().DeviceIdle(); }), c.change);
      QCOMPARE(w.StatusText(), QString(c.told));
      QCOMPARE(w.Widgets().eID->text(), QString());
      QVERIFY(!w.Session().Info().IsRead);
      QVERIFY(!w.Widgets().tbRandPar->isEnabled());
    }
  }

  // An adapter pulled out while nothing is exchanged is noticed without a
  // word on the line: told, and the window is no longer connected.
  void portGoneWhileIdle() {
    SimDevice sim;
    QTemporaryDir dir;
    const QString link = dir.path() + "/ttyUSB-adapter";
    QVERIFY(QFile::link(sim.Path(), link));
    TfMain w(QuietOptions());
    w.show();
    QVERIFY(ConnectTo(w, link));
    QVERIFY(WaitFor([&] { return w.Session().Service().DeviceIdle() && !w.Progress()->isVisible(); }));
    QVERIFY(QFile::remove(link));
    QVERIFY(WaitFor([&] { return !w.SetupMode(); }, 10000));
    QCOMPARE(w.StatusText(), "Порт " + link + " больше не доступен (адаптер отключен?). Подключитесь заново");
    QCOMPARE(w.Widgets().eID->text(), QString());
  }

  // The menus open with Alt and a letter, each item has a letter of its own;
  // Ctrl+O and Ctrl+S open the image dialogs, F1 the terminal's help, Ctrl+Q
  // ends through the close sequence.
  void menusAndShortcuts() {
    TfMain w(QuietOptions());
    w.show();
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QStringList titles;
    for (QAction* m : w.menuBar()->actions()) {
      titles << m->text();
      QSet<QChar> letters;
      for (QAction* a : m->menu()->actions()) {
        if (a->isSeparator()) continue;
        const int amp = a->text().indexOf('&');
        QVERIFY2(amp >= 0 && amp + 1 < a->text().size(), qPrintable(a->text()));
        const QChar letter = a->text().at(amp + 1).toLower();
        QVERIFY2(!letters.contains(letter), qPrintable(a->text()));
        letters << letter;
      }
    }
    QCOMPARE(titles, (QStringList{"&Файл", "&Сервис", "Спр&авка"}));
    // In a Latin layout too.
    const std::pair<Qt::Key, int> latin[] = {{Qt::Key_F, 0}, {Qt::Key_S, 1}, {Qt::Key_H, 2}};
    for (const auto& [key, index] : latin) {
      QMenu* menu = w.menuBar()->actions().at(index)->menu();
      QTest::keyClick(&w, key, Qt::AltModifier);
      QVERIFY2(WaitFor([&] { return menu->isVisible(); }, 5000), qPrintable(menu->title()));
      menu->close();
      w.activateWindow();
      QVERIFY(QTest::qWaitForWindowActive(&w));
    }

    SimDevice sim;
    QVERIFY(ConnectTo(w, sim.Path()));
    QVERIFY(WaitFor([&] { return w.Session().Service().DeviceIdle() && !w.Progress()->isVisible(); }));
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    const struct {
      QKeyCombination keys;
      const char* dialog;
    } dialogs[] = {{Qt::CTRL | Qt::Key_O, "openImageDialog"}, {Qt::CTRL | Qt::Key_S, "saveImageDialog"}};
    for (const auto& c : dialogs) {
      // A closed dialog hands the activation back only as a window manager would.
      w.activateWindow();
      QVERIFY(QTest::qWaitForWindowActive(&w));
      QString seen;
      QTimer::singleShot(0, &w, [&] {
        QVERIFY(WaitFor([&] { return QApplication::activeModalWidget() != nullptr; }, 5000));
        seen = QApplication::activeModalWidget()->objectName();
        QApplication::activeModalWidget()->close();
      });
      QTest::keyClick(&w, c.keys.key(), c.keys.keyboardModifiers());
      QCOMPARE(seen, QString(c.dialog));
    }
    // F1 where there is help: the terminal's command syntax.
    for (int i = 0; i < w.Tabs()->count(); ++i)
      if (w.Tabs()->tabText(i).remove('&') == "Терминал") w.Tabs()->setCurrentIndex(i);
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    w.Widgets().terminalPage->eTerminal->setFocus();
    QString help;
    AnswerNextBox(QMessageBox::Ok, &help);
    QTest::keyClick(w.Widgets().terminalPage->eTerminal, Qt::Key_F1);
    QVERIFY(WaitFor([&] { return !help.isEmpty(); }, 5000));
    QVERIFY2(help.startsWith("Адресация:"), qPrintable(help));

    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QTest::keyClick(&w, Qt::Key_Q, Qt::ControlModifier);
    QVERIFY(WaitFor([&] { return !w.isVisible(); }));
    QVERIFY(!sim.device.SetupMode());
  }

  // Qt's own buttons and dialogs speak Russian once the program is prepared.
  // The program's own arguments: a port, or an error for anything else.
  void programArguments() {
    const struct {
      QStringList args;
      const char* port;
      const char* error;
    } kCases[] = {
        {{"kelmar740"}, "", ""},
        {{"kelmar740", "-p", "/dev/ttyUSB0"}, "/dev/ttyUSB0", ""},
        {{"kelmar740", "--port=demo"}, "demo", ""},
        {{"kelmar740", "--port"}, "", "не указан порт после --port"},
        {{"kelmar740", "--prot", "demo"}, "", "неизвестный параметр --prot"},
        {{"kelmar740", "image.dev"}, "", "неизвестный параметр image.dev"},
    };
    for (const auto& c : kCases) {
      const TProgramArguments a = ParseProgramArguments(c.args);
      QCOMPARE(a.port, std::string(c.port));
      QCOMPARE(a.error, std::string(c.error));
    }
  }

  void qtTextsInRussian() {
    QVERIFY(PrepareApplication(*qApp));
    QMessageBox box(QMessageBox::Question, "Подтверждение", "?", QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(box.button(QMessageBox::Yes)->text(), QString("&Да"));
    QCOMPARE(box.button(QMessageBox::No)->text(), QString("&Нет"));
  }

  // The message panel: the whole text as its tooltip, a click opens the
  // messages of this run with their times; a result keeps its 4 s against
  // the re-read's own message, not against an error.
  void statusMessages() {
    TfMain w(QuietOptions());
    w.show();
    const QString longText = QString("Ошибка ").repeated(60);
    w.ShowError(longText);
    QCOMPARE(w.StatusToolTip(), longText);
    const struct {
      const char* next;
      bool error;
      bool replaces;
    } after[] = {{"Образ устройства считан", false, false},
                 {"Устройство не отвечает", true, true},
                 {"Устройство переведено в рабочий режим", false, true}};
    for (const auto& c : after) {
      w.ShowResult("Образ успешно записан в устройство");
      if (c.error) w.ShowError(c.next);
      else w.ShowInfo(c.next);
      QCOMPARE(w.StatusText(), QString(c.replaces ? c.next : "Образ успешно записан в устройство"));
    }
    auto* panel = w.statusBar()->findChild<QLabel*>("msgPanel");
    QTest::mouseClick(panel, Qt::LeftButton);
    QVERIFY(w.MessagesDialog()->isVisible());
    const QStringList lines = w.MessagesDialog()->Lines();
    QCOMPARE(lines.size(), 7);
    const QRegularExpression time("^\\d\\d:\\d\\d:\\d\\d  ");
    for (const QString& line : lines) QVERIFY2(time.match(line).hasMatch(), qPrintable(line));
    QVERIFY(lines[0].endsWith("Ошибка: " + longText));
    QVERIFY(lines[2].endsWith("  Образ устройства считан"));
    w.MessagesDialog()->close();
  }

  // A configuration written: its message stays while the re-read that
  // follows says its own (kept among the recent messages).
  void writeResultOutlivesTheReRead() {
    SimDevice sim;
    TfMain w(QuietOptions());
    w.show();
    QVERIFY(ConnectTo(w, sim.Path()));
    w.frCfg()->bReadConfig->click();
    QVERIFY(WaitFor([&] { return w.StatusText() == "Конфигурация считана" && w.Session().Service().DeviceIdle(); }));
    w.frCfg()->bWriteConfig->click();
    QVERIFY(WaitFor([&] { return ReReadAfter(w, "Конфигурация записана", "Конфигурация считана"); }));
    QCOMPARE(w.StatusText(), QString("Конфигурация записана"));
  }

  // The window's size and place and the last image folder come back at the next start.
  void windowAndImageFolderRemembered() {
    QTemporaryDir dir;
    QRect kept;
    {
      TfMain w(QuietOptions());
      w.show();
      QVERIFY(QTest::qWaitForWindowExposed(&w));
      w.setGeometry(40, 50, 700, 480);
      kept = w.geometry();
      AnswerNextBox(QMessageBox::Ok);  // no image there: refused
      w.OpenImageFile(dir.path() + "/absent.dev");
      w.Shutdown();
    }
    TfMain w(QuietOptions());
    QCOMPARE(QString::fromStdString(w.Settings().ImageFolder), dir.path());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(w.geometry(), kept);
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
