// The tour's polling part: the dispensing page while the continuous poll
// runs and after it stopped, the block caption, the nozzle chosen by
// keyboard, the terminal hiding the poll's lines, the log's context menu,
// the display test under its own tab with a refused blink field, and every
// page at the window's least size.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTabBar>
#include <QToolButton>

#include "transport/canal.h"
#include "values/orx_values.h"
#include "tests/ui/gui_fixture.h"
#include "tests/ui/tour_support.h"
#include "ui/dialogs/dose_dialog.h"
#include "ui/pages/config_page.h"
#include "ui/pages/display_test_page.h"
#include "ui/pages/fuel_page.h"
#include "ui/pages/terminal_page.h"
#include "ui/widgets/log_viewer.h"
#include "ui/widgets/nozzle_list.h"

using namespace kelmar;
using namespace kelmar::ui;
using namespace kelmar::ui::testing;
using namespace kelmar::ui::testing::tour;

namespace {

bool Idle(TfMain& w) { return WaitFor([&] { return w.Session().Service().DeviceIdle(); }); }

void TourFuel(TfMain& w, SimDevice& sim) {
  TFuelPage& p = *w.Widgets().fuelPage;
  SelectTab(w, "Налив");
  p.sbStatus->click();
  if (!WaitFor([&] { return p.pStatus->text() == "Свободное состояние" && w.Session().Service().DeviceIdle(); }))
    Fail("статус не получен");

  // A dose by keyboard: the second nozzle chosen with the arrow, Enter.
  p.vstFuelNozzles->setFocus();
  p.vstFuelNozzles->setCurrentIndex(p.vstFuelNozzles->model()->index(0, 0));
  QTest::keyClick(p.vstFuelNozzles, Qt::Key_Down);
  Shot(&w, "40-fuel-nozzle-chosen-by-keyboard");
  QTimer::singleShot(0, &w, [&] {
    TfDoseDlg* d = w.DoseDialog();
    d->eDose->setText("10");
    d->cbType->setCurrentIndex(0);
    Shot(d, "40a-dose-dialog-by-keyboard");
    d->bOk->click();
  });
  QTest::keyClick(p.vstFuelNozzles, Qt::Key_Return);
  if (!WaitFor([&] { return p.tbStart->isEnabled() && w.Session().Service().DeviceIdle(); })) Fail("доза не задана");
  // The dose set is shown; the flat status button framed while it has the focus.
  w.activateWindow();
  if (!QTest::qWaitForWindowActive(&w)) Fail("главное окно не активно");
  p.sbStatus->setFocus(Qt::TabFocusReason);
  Shot(&w, "40d-fuel-dose-shown-status-focused");
  p.vstFuelNozzles->setFocus(Qt::TabFocusReason);

  sim.device.SetBlock(1, sim::sbExternal);
  p.chFuelPoll->setChecked(true);
  if (!WaitFor([&] { return p.lBlock->text() == "ВНЕШН."; })) Fail("блокировка не показана");
  Shot(&w, "40b-fuel-polling-blocked-external");

  SelectTab(w, "Терминал");
  w.Widgets().terminalPage->chHidePoll->setChecked(false);
  const int lines = w.Widgets().terminalPage->atbLog->document()->blockCount();
  if (!WaitFor([&] { return w.Widgets().terminalPage->atbLog->document()->blockCount() > lines + 20; }))
    Fail("опрос не виден в журнале");
  Shot(&w, "41-terminal-poll-shown");
  w.Widgets().terminalPage->chHidePoll->setChecked(true);
  w.Widgets().terminalPage->eTerminal->setText("C1 R52");
  w.Widgets().terminalPage->bTermSend->click();
  if (!WaitFor([&] { return w.Widgets().terminalPage->atbLog->toPlainText().contains("Команда с терминала"); }))
    Fail("команда не видна в журнале");
  Shot(&w, "41a-terminal-poll-hidden");
  SelectTab(w, "Налив");

  // Three polls in a row without an answer end the loop, with a message
  // that stays on the page.
  sim::TLineFaults silent;
  silent.silent = true;
  sim.line->SetFaults(silent);
  if (!WaitFor([&] { return !p.chFuelPoll->isChecked() && w.Session().Service().DeviceIdle(); }, 60000))
    Fail("опрос не остановлен");
  sim.line->SetFaults({});
  w.ShowInfo("");
  Shot(&w, "40c-fuel-poll-stopped");
  sim.device.SetBlock(1, sim::sbNone);
}

void TourLogMenu(TfMain& w) {
  SelectTab(w, "Терминал");
  TLogViewer* log = w.Widgets().terminalPage->atbLog;
  log->moveCursor(QTextCursor::Start);
  log->moveCursor(QTextCursor::Down, QTextCursor::KeepAnchor);
  QMenu* menu = log->PrepareMenu();
  menu->popup(log->mapToGlobal(QPoint(120, 60)));
  if (!WaitFor([&] { return menu->isVisible(); })) Fail("меню журнала не показано");
  Shot(menu, "41b-log-context-menu");
  menu->close();
}

void TourDisplayTest(TfMain& w) {
  w.Widgets().miTabloTest->trigger();
  w.Widgets().displayTestPage->mTablo->setPlainText("АИ-95  52.30");
  w.Widgets().displayTestPage->eBlink->setText("1..3, x");
  Shot(&w, "42-display-test-own-tab");
  ShootNextBox("42a-display-test-blink-refused");
  w.Widgets().displayTestPage->bSendText->click();
}

void TourMinimumSize(TfMain& w) {
  w.resize(w.minimumSize());
  const std::pair<const char*, const char*> pages[] = {{"Конфигурация", "43-minimum-size-config"},
                                                       {"Параметры", "43a-minimum-size-params"},
                                                       {"Налив", "43b-minimum-size-fuel"},
                                                       {"Терминал", "43c-minimum-size-terminal"}};
  for (const auto& [caption, name] : pages) {
    SelectTab(w, caption);
    if (!Idle(w)) Fail("устройство занято");
    Shot(&w, name);
  }
  w.Widgets().miTabloTest->trigger();
  Shot(&w, "43d-minimum-size-display-test");
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  Begin();
  PrivateHome();

  sim::TDeviceOptions o;
  o.sides = 16;  // more than the least window holds: the table scrolls
  o.nozzlesPerSide = 2;
  SimDevice sim(o);
  for (int side = 1; side <= 2; ++side)
    for (int n = 1; n <= 2; ++n) sim.device.SetValue(orxRegCreate(109, {1, n, 8, side}), {TorxValue::Int(1)});

  TfMain w(QuietOptions());
  ShowConnected(w, sim.Path(), QSize(900, 600));

  TourFuel(w, sim);
  TourLogMenu(w);
  TourDisplayTest(w);
  TourMinimumSize(w);

  w.Shutdown();
  return End();
}
