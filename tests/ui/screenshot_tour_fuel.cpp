// The dispensing page (idle, filling, after a fill, no active side), the dose
// dialog with an error message, and the password, register and
// link-and-status dialogs, against the simulator.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>

#include "image/xml_tree.h"
#include "values/orx_values.h"
#include "tests/ui/gui_fixture.h"
#include "tests/ui/tour_support.h"
#include "ui/dialogs/check_status_dialog.h"
#include "ui/dialogs/dose_dialog.h"
#include "ui/dialogs/pass_dialogs.h"
#include "ui/dialogs/rand_par_dialog.h"
#include "ui/pages/config_page.h"
#include "ui/pages/fuel_page.h"
#include "ui/widgets/line_number_edit.h"
#include "ui/widgets/my_paint_box.h"
#include "ui/widgets/nozzle_list.h"

using namespace kelmar;
using namespace kelmar::ui;
using namespace kelmar::ui::testing;
using namespace kelmar::ui::testing::tour;

namespace {

// Clicks go to the viewport, where the item view takes its mouse input, at the centre of the row's
// first cell.
void ClickNozzle(TFuelPage& p, int row) {
  TNozzleList* list = p.vstFuelNozzles;
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(row, 0)).center());
}

// The visible message box, or none.
QMessageBox* OpenBox() {
  // The first visible message box among the top-level widgets is returned, or nullptr when none is
  // open.
  for (QWidget* top : QApplication::topLevelWidgets())
    if (auto* b = qobject_cast<QMessageBox*>(top); b && b->isVisible()) return b;
  return nullptr;
}

void TourFuel(TfMain& w, SimDevice& sim) {
  TFuelPage& p = *w.Widgets().fuelPage;
  const auto state = [&] { return p.pStatus->text(); };
  // Single status requests until the state shows.
  const auto pollUntil = [&](const QString& text) {
    return WaitFor([&] {
      if (!w.Session().Service().DeviceIdle()) return false;
      if (state() == text) return true;
      p.sbStatus->click();
      return false;
    });
  };
  SelectTab(w, "Налив");
  p.sbStatus->click();
  // Status is asked for once here, so this wait only passes if that single reply shows the free
  // state.
  if (!WaitFor([&] { return state() == "Свободное состояние" && w.Session().Service().DeviceIdle(); })) Fail("статус не получен");
  Shot(&w, "20-fuel-idle");

  // The dose dialog: a bad price first, then a dose of 10 l.
  QTimer::singleShot(0, &w, [&] {
    TfDoseDlg* d = w.DoseDialog();
    d->eDose->setText("10");
    d->cbType->setCurrentIndex(0);
    d->ePrice->setText("52,3р");
    Shot(d, "20a-dose-dialog");
    QTimer::singleShot(0, &w, [&] {
      if (QMessageBox* box = OpenBox()) {
        Shot(box, "20b-dose-dialog-error");
        box->accept();
      } else {
        Fail("нет сообщения об ошибке дозы");
      }
      QTimer::singleShot(0, &w, [&] {
        w.DoseDialog()->ePrice->setText("52,3");
        w.DoseDialog()->bOk->click();
      });
    });
    d->bOk->click();
  });
  // Clicking the first nozzle row is what opens the dose dialog that the queued timer works on.
  ClickNozzle(p, 0);
  if (!WaitFor([&] { return p.tbStart->isEnabled() && w.Session().Service().DeviceIdle(); })) Fail("доза не задана");
  Shot(&w, "20c-fuel-dose-set");

  p.chFuelPoll->setChecked(true);
  p.tbStart->click();
  // The device's time runs with the waiting: a paced poll sees the fill under way.
  if (!WaitFor([&] {
        // The simulator's fill only moves forward while the status reads a fill in progress, one
        // step on each check of the wait.
        if (state() == "Налив") sim.device.AdvanceFuel(1);
        return state() == "Налив" && p.FillRatio() >= 4000;
      }))
    Fail("налив не идёт");
  // Polling is switched off and the wait lasts until it has really stopped, so no late status
  // reply changes the page while it is photographed.
  p.chFuelPoll->setChecked(false);
  if (!WaitFor([&] { return w.Session().Service().DeviceIdle() && !p.PollRunning(); })) Fail("опрос не остановлен");
  Shot(&w, "20d-fuel-filling");

  p.tbStop->click();
  if (!pollUntil("Налив остановлен")) Fail("налив не остановлен");
  Shot(&w, "20e-fuel-stopped");
  p.tbFinish->click();
  if (!pollUntil("Свободное состояние")) Fail("налив не завершён");
  // Side 1 is blocked and given lifted and lost nozzles only for the following shot; the lines
  // after it clear all three so the later parts start from a free side.
  sim.device.SetBlock(1, sim::sbExternal);
  sim.device.SetNozzles(1, sim::TNozzleSetKind::Lifted, 0x0002);
  sim.device.SetNozzles(1, sim::TNozzleSetKind::Lost, 0x0002);
  p.sbStatus->click();
  // The block indicator's image index 1 is the sign that the new status has reached the page.
  if (!WaitFor([&] { return w.Session().Service().DeviceIdle() && p.pbBlock->ImageIndex() == 1; })) Fail("статус после налива");
  Shot(&w, "20f-fuel-after-fill-blocked");
  sim.device.SetBlock(1, sim::sbNone);
  sim.device.SetNozzles(1, sim::TNozzleSetKind::Lifted, 0);
  sim.device.SetNozzles(1, sim::TNozzleSetKind::Lost, 0);
}

void TourDialogs(TfMain& w, SimDevice& sim) {
  // The register dialog after reading 5, skip, skip, skip, 7.
  sim.device.SetValue(TorxValue::Register({300}),
                      {TorxValue::Int(5), orxSkip(1), orxSkip(1), orxSkip(1), TorxValue::Int(7), TorxValue::Str("abc")});
  TfRandPar* r = w.RandParDialog();
  w.Widgets().tbRandPar->trigger();
  r->eRegAddr->setText("300");
  // The status is cleared first, so the wait below cannot match a "Параметр считан" left from an
  // earlier read.
  w.ShowInfo("");
  r->bRead->click();
  if (!WaitFor([&] { return w.StatusText() == "Параметр считан" && w.Session().Service().DeviceIdle(); })) Fail("регистр не считан");
  Shot(r, "20g-register-dialog");
  r->close();

  TfCheckStatus* c = w.CheckStatusDialog();
  w.Widgets().miCheckStatus->trigger();
  sim.device.SetNozzles(1, sim::TNozzleSetKind::Lifted, 0x0001);
  sim.device.SetNozzles(1, sim::TNozzleSetKind::Alarm, 0x0002);
  c->bTest->click();
  if (!WaitFor([&] { return !c->pStatus->text().isEmpty() && w.Session().Service().DeviceIdle(); })) Fail("статус не проверен");
  Shot(c, "20h-check-status");
  // Side 9 is expected to come back with the message that the device does not support dispensing.
  c->seSide->setValue(9);
  c->bTest->click();
  if (!WaitFor([&] { return c->pStatus->text() == "Устройство не поддерживает налив" && w.Session().Service().DeviceIdle(); }))
    Fail("сторона 9");
  Shot(c, "20i-check-status-unsupported");
  c->hide();

  QTimer::singleShot(0, &w, [&] {
    w.MultiPassDialog()->eAdmin->setText("1234");
    Shot(w.MultiPassDialog(), "20j-passwords");
    w.MultiPassDialog()->reject();
  });
  // The timer queued above fills in and rejects the dialog from inside this exec, which lets exec
  // return; the same holds for Execute below.
  w.MultiPassDialog()->exec();
  QTimer::singleShot(0, &w, [&] {
    w.PassDialog()->Edit1->setText("123");
    // The two fields differ on purpose for the mismatch shot.
    w.PassDialog()->Edit2->setText("12");
    Shot(w.PassDialog(), "20k-password-change-differs");
    w.PassDialog()->reject();
  });
  w.PassDialog()->Execute();
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  Begin();
  PrivateHome();

  sim::TDeviceOptions o;
  o.fillRate = 0.05;
  SimDevice sim(o);
  // The same value is set on sides 1 and 2 for nozzles 1 and 2, before any window connects.
  for (int side = 1; side <= 2; ++side)
    for (int n = 1; n <= 2; ++n) sim.device.SetValue(orxRegCreate(109, {1, n, 8, side}), {TorxValue::Int(1)});
  // Register 300 is defined here so the register dialog in TourDialogs has something to read.
  sim::TRegisterDef reg;
  reg.code = 300;
  sim.device.Define(reg);

  TfMain w(QuietOptions());
  ShowConnected(w, sim.Path(), QSize(784, 522));

  TourFuel(w, sim);
  TourDialogs(w, sim);

  // No side with a nozzle in use.
  for (pugi::xml_node side : kelmar::TSessionInternal::Connection(w.Session().Service()).Driver().XmlTree()->Sides())
    for (pugi::xml_node n : TXmlTree::Nozzles(side)) n.attribute("mode").set_value(0);
  // The page is left and opened again so it is shown anew with the changed modes.
  SelectTab(w, "Параметры");
  SelectTab(w, "Налив");
  Shot(&w, "20l-fuel-no-active-sides");

  w.Shutdown();
  return End();
}
