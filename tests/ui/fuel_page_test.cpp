// The dispensing page against the simulator: a dose and a whole fill under
// the continuous poll, the poll's channel across pages and failures, the
// sides offered, the controls' places and sizes, the dose by keyboard.
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>

#include "image/xml_tree.h"
#include "sim/dispenser.h"
#include "values/orx_values.h"
#include "tests/ui/gui_fixture.h"
#include "transport/canal.h"
#include "ui/dialogs/dose_dialog.h"
#include "ui/pages/config_page.h"
#include "ui/pages/fuel_page.h"
#include "ui/widgets/nozzle_list.h"

namespace kelmar::ui {

using namespace testing;

class FuelPageTest : public QObject {
  Q_OBJECT

  // Connected to a two-side device, configuration read, on the "Налив" tab.
  struct Session {
    explicit Session(double fillRate = 0.05) : sim(Options(fillRate)) {
      // Every nozzle in use (register 109, mode 1).
      for (int side = 1; side <= 2; ++side)
        for (int n = 1; n <= 2; ++n) sim.device.SetValue(orxRegCreate(109, {1, n, 8, side}), {TorxValue::Int(1)});
      w.resize(900, 600);
      w.show();
      ok = ConnectTo(w, sim.Path());
      w.frCfg()->bReadConfig->click();
      ok = ok && WaitFor([&] { return w.StatusText() == "Конфигурация считана" && w.Session().Service().DeviceIdle(); });
      ok = ok && SelectTab("Налив");
    }
    static sim::TDeviceOptions Options(double fillRate) {
      sim::TDeviceOptions o;
      o.sides = 2;
      o.nozzlesPerSide = 2;
      o.fillRate = fillRate;
      return o;
    }
    bool SelectTab(const QString& caption) {
      for (int i = 0; i < w.Tabs()->count(); ++i)
        if (w.Tabs()->tabText(i).remove('&') == caption) {
          w.Tabs()->setCurrentIndex(i);
          return true;
        }
      return false;
    }
    TFuelPage& page() { return *w.Widgets().fuelPage; }
    // The continuous poll ticked and its first answer shown.
    bool StartPolling() {
      page().chFuelPoll->setChecked(true);
      return WaitFor([&] { return State() == "Свободное состояние"; });
    }
    // No poll under way, nothing queued.
    bool PollEnded() {
      return WaitFor([&] { return w.Session().Service().DeviceIdle() && !page().PollRunning(); });
    }
    QString State() { return page().pStatus->text(); }
    bool CanalOpen() { return kelmar::TSessionInternal::Connection(w.Session().Service()).Driver().Canal() && kelmar::TSessionInternal::Connection(w.Session().Service()).Driver().Canal()->IsOpened(); }
    // The fraction labels never show fewer digits than the most shown before.
    bool FractionsKeepTheirDigits() {
      for (QLabel* l : {page().lSumF, page().lVolumeF, page().lMassF}) {
        if (l->text().isEmpty()) continue;
        if (l->text().size() < maxDigits) return false;
        maxDigits = std::max<int>(maxDigits, l->text().size());
      }
      return true;
    }
    // A dose in litres on the first nozzle, through the dose dialog the click opens.
    void DoseLitres(const char* litres) {
      QTimer::singleShot(0, &w, [this, litres] {
        TfDoseDlg* d = w.DoseDialog();
        d->eDose->setText(litres);
        d->cbType->setCurrentIndex(0);  // litres
        d->bOk->click();
      });
      ClickNozzle(0);
    }
    void ClickNozzle(int row) {
      TNozzleList* list = page().vstFuelNozzles;
      const QRect r = list->visualRect(list->model()->index(row, 0));
      QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
    }

    SimDevice sim;
    TfMain w{QuietOptions()};
    bool ok = false;
    int maxDigits = 0;
    bool shrank = false;
  };

 private slots:
  void initTestCase() { PrivateHome(); }

  void offersTheSidesInUse() {
    Session s;
    QVERIFY(s.ok);
    TFuelPage& p = s.page();
    QCOMPARE(p.cbFuelSide->count(), 2);
    QCOMPARE(p.cbFuelSide->itemText(1), QString("Сторона 2"));
    QCOMPARE(p.lDoseHint->text(), QString("Для задания дозы\nвыберите рукав"));
    QCOMPARE(p.Side().Count(), 2);
    QVERIFY(p.sbStatus->isEnabled());

    // The remembered side comes back when the page is shown again.
    p.cbFuelSide->setCurrentIndex(1);
    QVERIFY(s.SelectTab("Конфигурация"));
    QVERIFY(s.SelectTab("Налив"));
    QCOMPARE(p.cbFuelSide->currentText(), QString("Сторона 2"));

    // Every nozzle of the configuration off: no side to offer.
    for (pugi::xml_node side : kelmar::TSessionInternal::Connection(s.w.Session().Service()).Driver().XmlTree()->Sides())
      for (pugi::xml_node n : TXmlTree::Nozzles(side)) n.attribute("mode").set_value(0);
    p.PreparePage();
    QCOMPARE(p.cbFuelSide->count(), 0);
    QCOMPARE(p.lDoseHint->text(), QString("Нет активных сторон"));
    QVERIFY(!p.chFuelPoll->isEnabled());
    QVERIFY(!p.sbStatus->isEnabled());
  }

  // A dose of 10 l, start, continuous poll through the fill, stop, finish.
  void doseAndFillUnderContinuousPoll() {
    Session s;
    QVERIFY(s.ok);
    TFuelPage& p = s.page();
    p.sbStatus->click();
    QVERIFY(WaitFor([&] { return s.State() == "Свободное состояние"; }));
    QVERIFY(p.lDoseHint->isVisible());

    QString dialogCaption;
    QTimer::singleShot(0, &s.w, [&] {
      TfDoseDlg* d = s.w.DoseDialog();
      dialogCaption = d->windowTitle();
      d->eDose->setText("10");
      d->cbType->setCurrentIndex(0);  // litres
      d->ePrice->setText("52,3");
      d->bOk->click();
    });
    s.ClickNozzle(0);
    QCOMPARE(dialogCaption, QString("Задание дозы на Рукав 1"));
    QVERIFY(WaitFor([&] { return s.State() == "Готовность к запуску" || s.State() == "Задание дозы"; }));
    QVERIFY(WaitFor([&] { return p.tbStart->isEnabled() && s.w.Session().Service().DeviceIdle(); }));
    QVERIFY(p.ToolBarFuel->isVisible());
    QVERIFY(!p.lDoseHint->isVisible());
    QCOMPARE(p.lDose->text(), QString("Доза: рукав 1, 10.00 л"));

    p.chFuelPoll->setChecked(true);
    QVERIFY(!p.sbStatus->isVisible());
    p.tbStart->click();
    QVERIFY(WaitFor([&] { return s.State() == "Налив"; }));
    QVERIFY2(s.CanalOpen(), "the loop holds its channel");
    int lastRatio = 0;
    QVERIFY(WaitFor([&] {
      if (!s.FractionsKeepTheirDigits()) s.shrank = true;
      lastRatio = std::max(lastRatio, p.FillRatio());
      return p.FillRatio() >= 2000;
    }));
    QVERIFY2(p.ProgressPanel() == p.pVolume, "litres fill the volume panel");
    QVERIFY(p.tbStop->isEnabled());
    p.tbStop->click();
    QVERIFY(WaitFor([&] {
      if (!s.FractionsKeepTheirDigits()) s.shrank = true;
      return s.State() == "Налив остановлен" && p.tbFinish->isEnabled();
    }));
    QVERIFY2(p.FillRatio() == -1, "the bar shows only while filling");
    // "Завершить" by keys: its button goes with the fill, the focus to the nozzles, not to nothing.
    s.w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&s.w));
    p.tbFinish->setFocus(Qt::TabFocusReason);
    QTest::keyClick(p.tbFinish, Qt::Key_Space);
    QVERIFY(WaitFor([&] {
      if (!s.FractionsKeepTheirDigits()) s.shrank = true;
      return s.State() == "Свободное состояние";
    }));
    QVERIFY(WaitFor([&] { return !p.tbFinish->isVisible(); }));
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(p.vstFuelNozzles));
    QVERIFY(!s.shrank);
    QVERIFY2(p.lDose->text().isEmpty(), "a finished fill leaves no dose");
    QVERIFY(!p.lVolume->text().isEmpty());
    QVERIFY(p.lVolume->text().endsWith('.'));

    p.chFuelPoll->setChecked(false);
    QVERIFY(WaitFor([&] { return s.w.Session().Service().DeviceIdle() && !p.PollRunning(); }));
    QVERIFY2(!s.CanalOpen(), "unticking ends the loop and closes its channel");
    QVERIFY(p.sbStatus->isVisible());
  }

  // Between two steps without the continuous poll the port is let go; a side
  // moved meanwhile (here a dose taken back at the dispenser) is told, and
  // the step is not carried on: the start never reaches the side.
  void aSideMovedElsewhereIsNotCarriedOn() {
    Session s;
    QVERIFY(s.ok);
    TFuelPage& p = s.page();
    p.sbStatus->click();
    QVERIFY(WaitFor([&] { return s.State() == "Свободное состояние"; }));
    s.DoseLitres("10");
    QVERIFY(WaitFor([&] {
      return s.State() == "Готовность к запуску" && p.tbStart->isEnabled() && s.w.Session().Service().DeviceIdle();
    }));
    QVERIFY(!s.CanalOpen());

    QVERIFY(s.sim.device.CommandAtDispenser(1, sim::kCmdStop));
    p.tbStart->click();
    QVERIFY(WaitFor([&] { return s.w.StatusText() == "Состояние стороны изменилось вне программы"; }));
    QVERIFY(WaitFor([&] { return s.w.Session().Service().DeviceIdle() && s.State() != "Готовность к запуску"; }));
    const sim::TSideState side = s.sim.device.FuelSide(1);
    QVERIFY(side.cur != sim::sfFuel && side.next != sim::sfFuel);
  }

  // Terminal page: polling goes on; another page: it stops, the channel closes.
  void pollFollowsThePages() {
    Session s;
    QVERIFY(s.ok);
    TFuelPage& p = s.page();
    p.chFuelPoll->setChecked(true);
    QVERIFY(WaitFor([&] { return s.State() == "Свободное состояние"; }));
    QVERIFY(s.SelectTab("Терминал"));
    const int before = s.sim.device.RequestsSeen();
    QVERIFY(WaitFor([&] { return s.sim.device.RequestsSeen() > before + 3; }));
    QVERIFY(s.SelectTab("Параметры"));
    QVERIFY(WaitFor([&] { return !p.PollRunning() && s.w.Session().Service().DeviceIdle() && !s.CanalOpen(); }));
    const int stopped = s.sim.device.RequestsSeen();
    QVERIFY2(p.chFuelPoll->isChecked(), "the box keeps its tick while the page is away");
    QVERIFY(s.SelectTab("Налив"));
    QVERIFY2(WaitFor([&] { return s.sim.device.RequestsSeen() > stopped + 3; }), "shown again, the poll restarts");
    p.chFuelPoll->setChecked(false);
    QVERIFY(WaitFor([&] { return !p.PollRunning() && s.w.Session().Service().DeviceIdle() && !s.CanalOpen(); }));
  }

  // A poll whose replies were lost is tried again (the exchange itself, then
  // the poll): the loop keeps running.
  void pollOutlivesLostReplies() {
    Session s;
    QVERIFY(s.ok);
    TFuelPage& p = s.page();
    QVERIFY(s.StartPolling());
    s.w.ShowInfo("");
    sim::TLineFaults lost;
    // Every attempt of one exchange, then the one attempt the channel gives
    // the next after a device fell silent.
    lost.dropNext = TCanal::kAttempts + 1;
    s.sim.line->SetFaults(lost);
    QVERIFY2(WaitFor([&] { return s.sim.line->RepliesSent() > 0 && s.sim.device.RequestsSeen() > TCanal::kAttempts + 2; }),
             "the lost replies went by");
    const int before = s.sim.line->RepliesSent();
    QVERIFY2(WaitFor([&] { return s.sim.line->RepliesSent() > before + 3 || !p.chFuelPoll->isChecked(); }),
             "the loop polls on");
    QVERIFY(p.chFuelPoll->isChecked());
    QVERIFY(!p.lPollStopped->isVisible());
    QCOMPARE(s.State(), QString("Свободное состояние"));
    p.chFuelPoll->setChecked(false);
    QVERIFY(s.PollEnded());
  }

  // Three failed polls in a row end the loop: the box unticked, the channel
  // closed, and a message on the page that stays until the poll runs again.
  void failedPollsUntickAndClose() {
    Session s;
    QVERIFY(s.ok);
    TFuelPage& p = s.page();
    QVERIFY(s.StartPolling());
    sim::TLineFaults silent;
    silent.silent = true;
    s.sim.line->SetFaults(silent);
    QVERIFY(WaitFor([&] { return !p.chFuelPoll->isChecked(); }, 60000));
    QVERIFY(s.PollEnded());
    QVERIFY(!s.CanalOpen());
    QVERIFY(p.sbStatus->isVisible());
    QVERIFY(!s.w.StatusText().isEmpty());
    QVERIFY(p.lPollStopped->isVisible());
    QVERIFY(p.lPollStopped->text().startsWith("Непрерывный опрос остановлен: "));
    s.w.ShowInfo("");  // what the status bar says goes; the page keeps its message
    QVERIFY(p.lPollStopped->isVisible());
    s.sim.line->SetFaults({});
    p.chFuelPoll->setChecked(true);
    QVERIFY(!p.lPollStopped->isVisible());
    QVERIFY(WaitFor([&] { return s.State() == "Свободное состояние"; }));
    p.chFuelPoll->setChecked(false);
    QVERIFY(s.PollEnded());
  }

  // The command buttons stay where they are whether the poll runs or not;
  // they are of one width; the block's caption is as tall as its text.
  void controlsKeepTheirPlaceAndSize() {
    Session s;
    QVERIFY(s.ok);
    TFuelPage& p = s.page();
    p.sbStatus->click();
    QVERIFY(WaitFor([&] { return s.State() == "Свободное состояние" && s.w.Session().Service().DeviceIdle(); }));
    s.DoseLitres("10");
    QVERIFY(WaitFor([&] { return p.ToolBarFuel->isVisible() && s.w.Session().Service().DeviceIdle(); }));
    const auto places = [&] {
      p.layout()->activate();
      QList<QRect> r;
      for (QWidget* b : {p.tbStart, p.tbStop, p.tbRefill, p.tbFinish})
        r << QRect(b->mapTo(&p, QPoint(0, 0)), b->size());
      return r;
    };
    const QList<QRect> idle = places();
    for (const QRect& r : idle) QCOMPARE(r.width(), idle.front().width());
    QVERIFY(p.tbFinish->width() >= p.tbFinish->sizeHint().width());

    p.chFuelPoll->setChecked(true);
    QVERIFY(WaitFor([&] { return p.PollRunning() && !p.sbStatus->isVisible(); }));
    QCOMPARE(places(), idle);
    p.chFuelPoll->setChecked(false);
    QVERIFY(WaitFor([&] { return s.w.Session().Service().DeviceIdle() && !p.PollRunning(); }));
    QCOMPARE(places(), idle);

    for (const auto& [block, caption] : {std::pair{sim::sbExternal, "ВНЕШН."}, std::pair{sim::sbInternal, "ВНУТР."}}) {
      s.sim.device.SetBlock(1, block);
      p.sbStatus->click();
      QVERIFY(WaitFor([&] { return p.lBlock->text() == caption && s.w.Session().Service().DeviceIdle(); }));
      p.layout()->activate();
      QVERIFY(p.lBlock->isVisible());
      QVERIFY(p.lBlock->height() >= p.lBlock->sizeHint().height());
      QVERIFY(p.lBlock->width() >= p.lBlock->sizeHint().width());
    }
  }

  // The nozzle list by keyboard: Down chooses the second nozzle, Enter opens
  // its dose dialog.
  void doseByKeyboard() {
    Session s;
    QVERIFY(s.ok);
    TFuelPage& p = s.page();
    p.sbStatus->click();
    QVERIFY(WaitFor([&] { return s.State() == "Свободное состояние" && s.w.Session().Service().DeviceIdle(); }));
    s.w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&s.w));
    p.vstFuelNozzles->setFocus();
    QVERIFY(WaitFor([&] { return p.vstFuelNozzles->hasFocus(); }));
    p.vstFuelNozzles->setCurrentIndex(p.vstFuelNozzles->model()->index(0, 0));
    QTest::keyClick(p.vstFuelNozzles, Qt::Key_Down);
    QString caption;
    QTimer::singleShot(0, &s.w, [&] {
      caption = s.w.DoseDialog()->windowTitle();
      s.w.DoseDialog()->reject();
    });
    QTest::keyClick(p.vstFuelNozzles, Qt::Key_Return);
    QCOMPARE(caption, QString("Задание дозы на Рукав 2"));
  }

  // Right after the page opens, nothing asked yet: Enter on a nozzle asks the
  // side's state and then opens the dose dialog, answered by keys; the dose
  // set is shown on the page.
  void doseByKeyboardBeforeAnyStatus() {
    Session s;
    QVERIFY(s.ok);
    TFuelPage& p = s.page();
    QVERIFY(p.pStatus->text().isEmpty());
    QVERIFY(QTest::qWaitForWindowActive(&s.w));
    p.vstFuelNozzles->setFocus(Qt::TabFocusReason);
    p.vstFuelNozzles->setCurrentIndex(p.vstFuelNozzles->model()->index(0, 0));
    QTimer answer;
    answer.setInterval(10);
    QString caption;
    connect(&answer, &QTimer::timeout, &s.w, [&] {
      TfDoseDlg* d = s.w.DoseDialog();
      if (!d->isVisible() || QApplication::activeWindow() != d) return;
      answer.stop();
      caption = d->windowTitle();
      d->eDose->setFocus();
      QTest::keyClick(d->eDose, Qt::Key_A, Qt::ControlModifier);
      QTest::keyClicks(d->eDose, "12,5");
      QTest::keyClick(d->eDose, Qt::Key_Return);
    });
    answer.start();
    QTest::keyClick(p.vstFuelNozzles, Qt::Key_Return);
    QVERIFY(WaitFor([&] { return !caption.isEmpty() && !s.w.DoseDialog()->isVisible(); }));
    QCOMPARE(caption, QString("Задание дозы на Рукав 1"));
    QVERIFY(WaitFor([&] { return p.tbStart->isEnabled() && s.w.Session().Service().DeviceIdle(); }));
    QVERIFY2(p.lDose->text().startsWith("Доза: рукав 1, 12.50 "), qPrintable(p.lDose->text()));

    // The flat status button shows its frame while it has the focus.
    s.w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&s.w));
    QVERIFY(p.sbStatus->isFlat());
    p.sbStatus->setFocus(Qt::TabFocusReason);
    QVERIFY(!p.sbStatus->isFlat());
    p.vstFuelNozzles->setFocus(Qt::TabFocusReason);
    QVERIFY(p.sbStatus->isFlat());
  }

  // The continuous poll runs a few rounds a second, not back to back: five
  // rounds take at least four pauses (a loaded machine only makes it slower).
  void pollIsPaced() {
    Session s;
    QVERIFY(s.ok);
    TFuelPage& p = s.page();
    QVERIFY(s.StartPolling());
    const int first = s.sim.device.RequestsSeen();
    QElapsedTimer clock;
    clock.start();
    QVERIFY(WaitFor([&] { return s.sim.device.RequestsSeen() >= first + 5; }));
    QVERIFY2(clock.elapsed() >= 4 * 200, qPrintable(QString::number(clock.elapsed())));
    p.chFuelPoll->setChecked(false);
    QVERIFY(s.PollEnded());
  }

  // Leaving setup mode from the connection dialog ends the poll first.
  void leavingSetupModeEndsThePoll() {
    Session s;
    QVERIFY(s.ok);
    s.page().chFuelPoll->setChecked(true);
    QVERIFY(WaitFor([&] { return s.State() == "Свободное состояние" && s.page().PollRunning(); }));
    PressConnect(s.w, s.sim.Path());
    QVERIFY(WaitFor([&] { return !s.w.SetupMode(); }));
    QCOMPARE(s.w.StatusText(), QString("Устройство переведено в рабочий режим"));
    QVERIFY(!s.page().chFuelPoll->isChecked());
  }

  // A device that stops answering every poll register: the poll leaves an
  // empty mask, which ends the loop like a failure.
  void emptyMaskEndsTheLoop() {
    Session s;
    QVERIFY(s.ok);
    TFuelPage& p = s.page();
    p.chFuelPoll->setChecked(true);
    QVERIFY(WaitFor([&] { return s.State() == "Свободное состояние"; }));
    s.sim.device.SetMissingRegisters({8, 9, 10, 11, 12, 14, 528, 576});
    QVERIFY(WaitFor([&] { return !p.chFuelPoll->isChecked(); }));
    QVERIFY(WaitFor([&] { return s.w.Session().Service().DeviceIdle() && !p.PollRunning(); }));
    QVERIFY(!s.CanalOpen());
    QVERIFY(!p.ToolBarFuel->isVisible());
  }

  // Closing while polling: the poll ends, the device goes back to working
  // mode, then the window closes.
  void closeWhilePolling() {
    Session s;
    QVERIFY(s.ok);
    s.page().chFuelPoll->setChecked(true);
    QVERIFY(WaitFor([&] { return s.State() == "Свободное состояние" && s.page().PollRunning(); }));
    s.w.close();
    QVERIFY(!s.page().chFuelPoll->isChecked());
    QVERIFY(WaitFor([&] { return !s.w.isVisible(); }));
    QVERIFY(!s.sim.device.SetupMode());
    QVERIFY(!s.page().PollRunning());
  }

  // Closing during a fill: the window asks first; "Нет" keeps it open and the
  // fill running, "Да" stops and finishes the side, then leaves setup mode.
  void closeDuringAFillStopsTheSideFirst() {
    Session s(0.01);
    QVERIFY(s.ok);
    TFuelPage& p = s.page();
    p.sbStatus->click();
    QVERIFY(WaitFor([&] { return s.State() == "Свободное состояние"; }));
    s.DoseLitres("100");
    QVERIFY(WaitFor([&] { return p.tbStart->isEnabled() && s.w.Session().Service().DeviceIdle(); }));
    p.chFuelPoll->setChecked(true);
    p.tbStart->click();
    QVERIFY(WaitFor([&] { return s.State() == "Налив"; }));

    QString asked;
    AnswerNextBox(QMessageBox::No, &asked);
    s.w.close();
    QVERIFY(WaitFor([&] { return !asked.isEmpty(); }));
    QCOMPARE(asked, QString("Идёт налив. Остановить налив и выйти?"));
    QVERIFY(s.w.isVisible());
    QCOMPARE(s.sim.device.FuelSide(1).cur, sim::sfFuel);

    AnswerNextBox(QMessageBox::Yes);
    s.w.close();
    QVERIFY(WaitFor([&] { return !s.w.isVisible(); }, 30000));
    QCOMPARE(s.sim.device.FuelSide(1).cur, sim::sfReset);
    QVERIFY(!s.sim.device.SetupMode());
  }

  // A nozzle without link, or any while the dispenser is busy, takes no dose.
  void noDoseWhereNoneCanBeSet() {
    Session s;
    QVERIFY(s.ok);
    TFuelPage& p = s.page();
    s.sim.device.SetNozzles(1, sim::TNozzleSetKind::Lost, 0x0001);
    p.sbStatus->click();
    QVERIFY(WaitFor([&] { return s.State() == "Свободное состояние" && s.w.Session().Service().DeviceIdle(); }));
    QVERIFY(p.Side().Items(0).IsLost());
    bool opened = false;
    QTimer::singleShot(0, &s.w, [&] {
      if (s.w.DoseDialog()->isVisible()) {
        opened = true;
        s.w.DoseDialog()->reject();
      }
    });
    s.ClickNozzle(0);  // an opened dialog would have run the timer inside its own loop
    QVERIFY(!opened);
    QCoreApplication::processEvents();
  }
};

}  // namespace kelmar::ui

QTEST_MAIN(kelmar::ui::FuelPageTest)
#include "fuel_page_test.moc"
