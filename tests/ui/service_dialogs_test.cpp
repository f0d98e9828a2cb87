// The password, register and link-and-status dialogs: their field rules, and
// the register and status exchanges against the simulator.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include "values/orx_values.h"
#include "tests/ui/gui_fixture.h"
#include "ui/dialogs/check_status_dialog.h"
#include "ui/dialogs/pass_dialogs.h"
#include "ui/dialogs/rand_par_dialog.h"
#include "ui/widgets/line_number_edit.h"
#include "ui/widgets/nozzle_list.h"

namespace kelmar::ui {

using namespace testing;

// Each slot builds its own main window, and the device tests use a fresh simulated device
// connected to it.
class ServiceDialogsTest : public QObject {
  Q_OBJECT

  struct Session {
    // Register 300 is defined with four fields whose middle two start as Null. The test's reading
    // of "m2" depends on those two being skippable.
    Session() {
      // A register of four fields whose middle two may be skipped.
      sim::TRegisterDef d;
      d.code = 300;
      d.initial = {TorxValue::Int(0), TorxValue::Null(), TorxValue::Null(), TorxValue::Int(0)};
      sim.device.Define(d);
      w.resize(800, 500);
      w.show();
      // The connection result is stored rather than checked here, so each test can verify it with
      // QVERIFY.
      ok = ConnectTo(w, sim.Path());
    }
    bool Done() {
      return WaitFor([&] { return !w.StatusText().isEmpty() && w.Session().Service().DeviceIdle(); });
    }
    SimDevice sim;
    // Declared after sim, so the window is built after the device and destroyed before it.
    TfMain w{QuietOptions()};
    bool ok = false;
  };

 private slots:
  void initTestCase() { PrivateHome(); }

  void passwordChangeRules() {
    TfMain w(QuietOptions());
    TfPass* d = w.PassDialog();
    // Expected values for typing first into Edit1 and then into Edit2; pass is -1 when the two
    // entries differ.
    struct Case {
      const char* first;
      const char* second;
      const char* shown1;  // what the field keeps of the typing
      bool enabled;
      std::int64_t pass;
    };
    const Case cases[] = {
        {"", "", "", true, 0},
        {"123", "124", "123", false, -1},
        {"123", "123", "123", true, 123},
        {"1a2b3", "123", "123", true, 123},       // digits only
        {"1234567", "123456", "123456", true, 123456},  // at most six
    };
    for (const Case& c : cases) {
      bool result = false;
      // Queued before Execute, so it runs inside the dialog's modal loop. It first checks that
      // both fields are empty again on each round.
      QTimer::singleShot(0, d, [&] {
        QVERIFY(d->Edit1->text().isEmpty() && d->Edit2->text().isEmpty());
        QTest::keyClicks(d->Edit1, c.first);
        QTest::keyClicks(d->Edit2, c.second);
        QCOMPARE(d->Edit1->text(), QString(c.shown1));
        QCOMPARE(d->Button2->isEnabled(), c.enabled);
        QCOMPARE(d->Pass(), c.pass);
        // Enter changes the password when the fields agree, and does nothing otherwise.
        QTest::keyClick(d->Edit2, Qt::Key_Return);
        // A dialog still open after Enter means Enter was ignored, which is allowed only when the
        // button is disabled. Rejecting it ends Execute with false.
        if (d->isVisible()) {
          QVERIFY(!c.enabled);
          d->reject();
        }
      });
      result = d->Execute();
      QCOMPARE(result, c.enabled);
    }
    TfMultiPass* m = w.MultiPassDialog();
    // The admin field keeps at most ten digits, so "12345678901x" is cut to "1234567890".
    QTest::keyClicks(m->eAdmin, "12345678901x");
    QCOMPARE(m->eAdmin->text(), QString("1234567890"));
  }

  // 5, skip, 7 reads as "5", "" and "7" labelled 1, 2, 3; the lines 10, m2,
  // 20 write a skip of two between the numbers.
  void registerReadAndWrite() {
    Session s;
    QVERIFY(s.ok);
    const TorxValue reg = TorxValue::Register({300});
    // The value 5, one skipped field, 7 fills register 300's four fields and is read back as three
    // lines.
    s.sim.device.SetValue(reg, {TorxValue::Int(5), orxSkip(1), TorxValue::Int(7)});
    TfRandPar* d = s.w.RandParDialog();
    s.w.Widgets().tbRandPar->trigger();
    QVERIFY(d->isVisible());
    d->eRegAddr->setText("300.1");
    s.w.ShowInfo("");
    QTest::keyClick(d->eRegAddr, Qt::Key_Return);
    QVERIFY(s.Done());
    QCOMPARE(s.w.StatusText(), QString("Параметр считан"));
    QCOMPARE(d->synValue->toPlainText(), QString("5\n\n7"));
    QCOMPARE(d->synValue->Label(0), QString("1"));
    QCOMPARE(d->synValue->Label(1), QString("2"));
    QCOMPARE(d->synValue->Label(2), QString("3"));
    QVERIFY(!d->lProgress->isVisible());

    // "m2" spans fields 2 to 3, so the third line becomes field 4, and the device gets 10, Null,
    // Null, 20.
    d->synValue->setPlainText("10\nm2\n20\n");
    QCOMPARE(d->synValue->Label(1), QString("2-3"));
    QCOMPARE(d->synValue->Label(2), QString("4"));
    s.w.ShowInfo("");
    d->bWrite->click();
    QVERIFY(s.Done());
    QCOMPARE(s.w.StatusText(), QString("Параметр записан"));
    QCOMPARE(s.sim.device.Value(reg), (std::vector{TorxValue::Int(10), TorxValue::Null(), TorxValue::Null(), TorxValue::Int(20)}));
    // The text is left as typed, trailing newline included.
    QCOMPARE(d->synValue->toPlainText(), QString("10\nm2\n20\n"));

    // A refused write is told, the text stays.
    d->synValue->setPlainText("1\n2");
    s.w.ShowInfo("");
    d->bWrite->click();
    QVERIFY(s.Done());
    QVERIFY(s.w.StatusText() != "Параметр записан");
    QCOMPARE(d->synValue->toPlainText(), QString("1\n2"));
  }

  void registerInputErrors() {
    Session s;
    QVERIFY(s.ok);
    TfRandPar* d = s.w.RandParDialog();
    // Both "52." and an empty address fail as an address. "52.1" passes as an address but meets
    // blank lines only.
    const std::pair<QString, QString> cases[] = {
        {"52.", "Некорректный адрес регистра"},
        {"", "Некорректный адрес регистра"},
        {"52.1", "Нет данных для записи"},
    };
    for (const auto& [address, message] : cases) {
      d->eRegAddr->setText(address);
      d->synValue->setPlainText("\n  \n");
      QString text;
      // Registered before the click, so the box's text is captured and the box is answered Ok.
      AnswerNextBox(QMessageBox::Ok, &text);
      d->bWrite->click();
      QCOMPARE(text, message);
    }
    // None of the rejected inputs left an exchange running.
    QVERIFY(s.w.Session().Service().DeviceIdle());
  }

  void checkStatus() {
    Session s;
    QVERIFY(s.ok);
    TfCheckStatus* d = s.w.CheckStatusDialog();
    s.w.Widgets().miCheckStatus->trigger();
    QVERIFY(d->isVisible());
    d->bTest->click();
    QVERIFY(WaitFor([&] { return !d->pStatus->text().isEmpty() && s.w.Session().Service().DeviceIdle(); }));
    QCOMPARE(d->pStatus->text(), QString("Свободное состояние"));
    QCOMPARE(d->pStatus->toolTip(), d->pStatus->text());
    // The default simulated device reports two nozzles on the default side.
    QCOMPARE(d->vstFuelNozzles->model()->rowCount(), 2);
    QCOMPARE(d->vstFuelNozzles->model()->index(1, 0).data().toString(), QString("Рукав 2"));

    // A side the device does not have: every poll register refused.
    d->seSide->setValue(9);
    d->pStatus->clear();
    d->bTest->click();
    QVERIFY(WaitFor([&] { return !d->pStatus->text().isEmpty() && s.w.Session().Service().DeviceIdle(); }));
    QCOMPARE(d->pStatus->text(), QString("Устройство не поддерживает налив"));
    QCOMPARE(d->pStatus->palette().color(QPalette::WindowText), QColor(Qt::red));
    QCOMPARE(d->vstFuelNozzles->model()->rowCount(), 0);

    // No answer: the reason in red.
    sim::TLineFaults silent;
    silent.silent = true;
    // With the line silent, any message other than the unsupported one counts, and the faults are
    // cleared afterwards.
    s.sim.line->SetFaults(silent);
    d->pStatus->clear();
    d->bTest->click();
    QVERIFY(WaitFor([&] { return !d->pStatus->text().isEmpty() && s.w.Session().Service().DeviceIdle(); }));
    QVERIFY(d->pStatus->text() != "Устройство не поддерживает налив");
    s.sim.line->SetFaults({});

    // Another window activated: the dialog goes.
    QApplication::setActiveWindow(d);
    QApplication::setActiveWindow(&s.w);
    QVERIFY(WaitFor([&] { return !d->isVisible(); }, 5000));
  }
};

}  // namespace kelmar::ui

// QTEST_MAIN supplies main, and the included moc file provides the Qt object code for the test
// class.
QTEST_MAIN(kelmar::ui::ServiceDialogsTest)
#include "service_dialogs_test.moc"
