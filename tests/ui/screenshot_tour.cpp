// Walks every screen built so far against the simulator and writes one PNG
// per screen into $KELMAR_SCREENSHOTS (nothing when it is unset), so each
// screen can be looked at without a display. Exits non-zero when a screen
// could not be reached or written.
#include <QDir>
#include <QInputDialog>
#include <QPushButton>
#include <QTabBar>
#include <QToolButton>

#include <cstdio>
#include <cstdlib>

#include "tests/ui/gui_fixture.h"
#include "tests/ui/tour_support.h"
#include "ui/dialogs/about_box.h"
#include "ui/dialogs/pass_dialogs.h"
#include "ui/dialogs/progress_dialog.h"
#include "ui/pages/config_page.h"
#include "ui/pages/params_page.h"
#include "ui/dialogs/param_editor.h"
#include "model/param_view.h"
#include "parsinfo/param_list.h"
#include <QCheckBox>
#include <QLineEdit>
#include "image/xml_tree.h"

using namespace kelmar::ui;
using namespace kelmar::ui::testing;
using namespace kelmar::ui::testing::tour;

namespace {

// Five sides, one on channel 7 under a scheme that does not allow it (red),
// one with fewer nozzles (padded), IFSF addresses.
void ShowFiveSides(TfMain& w) {
  // The tree edited here is the one the driver of the live session holds, so loading new XML into
  // it replaces the image that the configuration page reads.
  kelmar::TXmlTree& doc = *kelmar::TSessionInternal::Connection(w.Session().Service()).Driver().XmlTree();
  // The header, one par value and a Common block with three Proto entries come first; the sides
  // are appended in the loop below and the string is closed after it.
  std::string xml = R"(<?xml version="1.0"?><DEVICE><par code="-7"><value>740</value></par>)"
                    R"(<Common scheme="1"><Proto name="Искра" allow="0"/><Proto name="2.0" allow="1"/>)"
                    R"(<Proto name="Орвекс" allow="1"/></Common>)";
  for (int s = 1; s <= 5; ++s) {
    // Sides 1 to 4 pair up on channels 1, 1, 2, 2 through (s + 1) / 2, and side 5 alone goes to
    // channel 7.
    const int channel = s == 5 ? 7 : (s + 1) / 2;
    // The channel 7 side is written without an addr attribute and with proto 2, while every other
    // side gets addr equal to its number and proto 1.
    xml += "<SIDE num=\"" + std::to_string(s) + "\"" +
           (channel == 7 ? std::string() : " addr=\"" + std::to_string(s) + "\"") + " channel=\"" +
           std::to_string(channel) + "\" IFSFAddr=\"" + std::to_string(s) + ".1\" proto=\"" +
           std::to_string(channel == 7 ? 2 : 1) + "\">";
    // Side 3 gets 2 nozzles and the others 4. Nozzle addresses are side × 10 + n (side 2, nozzle 3
    // → 23), and only nozzle 4 of each side is written with mode 0.
    for (int n = 1; n <= (s == 3 ? 2 : 4); ++n)
      xml += "<Nozzle addr=\"" + std::to_string(s * 10 + n) + "\" mode=\"" + (n == 4 ? "0" : "1") + "\"/>";
    xml += "</SIDE>";
  }
  xml += "</DEVICE>";
  std::string error;
  // Both steps must succeed: if pugixml's parse fails, or the configuration frame refuses the tree
  // and fills error, the tour stops with Fail.
  if (!doc.Xml().load_string(xml.c_str()) || !w.frCfg()->LoadFromXmlTree(doc, error)) Fail("образ не загружен");
}

// The value editor for a list, a date, a mask, a side and a nozzle parameter.
void ShowEditors(TfMain& w) {
  kelmar::TParamList& list = w.Params();
  // All editors shown below share one context, built once from the session's tree.
  kelmar::ui::TEditorContext ctx{true, false, true, kelmar::NozzleCounts(*kelmar::TSessionInternal::Connection(w.Session().Service()).Driver().XmlTree())};
  // Only the first parameter that pick accepts is shown, and the search stops there. If the list
  // holds none, Fail is called with the screenshot's name, so the report names the shot that is
  // missing.
  const auto show = [&](const char* name, auto pick) {
    for (int i = 0; i < list.Count(); ++i) {
      if (!pick(list.Items(i))) continue;
      kelmar::ui::TfParEditor* e = w.Widgets().paramsPage->Editor();
      e->Prepare(i, ctx);
      e->show();
      Shot(e, name);
      e->hide();
      // Called on every photographed item, as in the refused-date shot below, so the item leaves
      // the editor the same way each time.
      list.Items(i).CopyDevToCur();
      return;
    }
    Fail(name);
  };
  show("05d-editor-list", [](const kelmar::TParam& p) {
    return p.ParType() == kelmar::ptList && p.Group() == 0 && p.Supported() && p.ValuesCount() > 0;
  });
  // Parameter 126 is one the simulated firmware does not have.
  show("05j-editor-list-unsupported", [](const kelmar::TParam& p) { return p.Code() == 126; });
  show("05e-editor-date", [](const kelmar::TParam& p) { return p.Code() == 125; });
  // Code 125 is left out so this shot picks a mask parameter other than the one the date shot
  // already used.
  show("05f-editor-mask", [](const kelmar::TParam& p) { return p.ParType() == kelmar::ptMask && p.Code() != 125; });
  show("05g-editor-side", [](const kelmar::TParam& p) { return p.Group() == 1 && p.Supported() && p.ValuesCount() > 1; });
  show("05h-editor-nozzle", [](const kelmar::TParam& p) { return p.Group() == 2 && p.Supported() && p.ValuesCount() > 1; });
  // A date typed only in part: refused with its mask's form.
  const int date = list.IndexByCode(125);
  // IndexByCode gives a negative index when the code is not in the list.
  if (date < 0) Fail("05i-editor-date-refused");
  kelmar::ui::TfParEditor* e = w.Widgets().paramsPage->Editor();
  e->Prepare(date, ctx);
  e->show();
  e->meValue->setText("0311");
  Shot(e, "05i-editor-date-refused");
  e->hide();
  list.Items(date).CopyDevToCur();
}

// A kind with no configuration of this shape.
void ShowR2VzM() {
  // This simulator and window are separate from the ones in main, which has already shut its own
  // window down before calling this.
  kelmar::sim::TDeviceOptions o;
  o.deviceType = 56;
  SimDevice sim(o);
  TfMain w(QuietOptions());
  w.show();
  PressConnect(w, sim.Path());
  if (!WaitFor([&] { return w.SetupMode(); })) Fail("557Р2ВзМ-014 не ответил");
  Shot(&w, "04c-config-r2vzm");
  w.Shutdown();
}

}  // namespace

// A failed step goes through Fail. End() supplies the exit status.
int main(int argc, char** argv) {
  QApplication app(argc, argv);
  Begin();
  PrivateHome();

  TfMain w(QuietOptions());
  w.show();
  if (!QTest::qWaitForWindowExposed(&w)) Fail("главное окно не показано");
  Shot(&w, "01-main-start");

  // The connection dialog as it opens.
  QTimer::singleShot(0, &w, [&] {
    w.PortDialog()->cbPort->setEditText("demo");
    Shot(w.PortDialog(), "02-port-dialog");
    w.PortDialog()->reject();
  });
  w.OpenPortDialog();

  // No step in this dialog reaches 100 %, so Complete closes it at once, without the hold kept
  // after a finished step.
  w.Progress()->Prepare("Вход в режим настройки", true, true);
  w.Progress()->Execute();
  Shot(w.Progress(), "03-progress");
  w.Progress()->Complete();

  PressConnect(w, "demo");
  if (!WaitFor([&] { return w.SetupMode(); })) Fail("устройство demo не ответило");
  Shot(&w, "04-main-connected-config");
  w.frCfg()->bReadConfig->click();
  // The status text alone is not enough: the service must also be idle, so the shot is not taken
  // while the read is still running.
  if (!WaitFor([&] { return w.StatusText() == "Конфигурация считана" && w.Session().Service().DeviceIdle(); }))
    Fail("конфигурация не считана");
  Shot(&w, "04a-config-two-sides");
  ShowFiveSides(w);
  Shot(&w, "04b-config-five-sides-channel-7");
  SelectTab(w, "Параметры");
  Shot(&w, "05-main-params");
  w.Widgets().paramsPage->bReadAll->click();
  // Reading every parameter gets a longer limit, 60000 ms, than the other waits here.
  if (!WaitFor([&] { return w.StatusText() == "Параметры считаны" && w.Session().Service().DeviceIdle(); }, 60000))
    Fail("параметры не считаны");
  Shot(&w, "05a-params-read");
  w.Widgets().paramsPage->eFilter->setText("12");
  Shot(&w, "05b-params-filter");
  w.Widgets().paramsPage->eFilter->clear();
  // Unsupported parameters are shown for one shot, and hiding is turned back on before the editors
  // are opened.
  w.Widgets().paramsPage->chHideUnusedParams->setChecked(false);
  Shot(&w, "05c-params-unsupported-shown");
  w.Widgets().paramsPage->chHideUnusedParams->setChecked(true);
  ShowEditors(w);
  SelectTab(w, "Терминал");
  Shot(&w, "06-main-terminal");
  SelectTab(w, "Конфигурация");

  // The same timer pattern as above, this time while the device is connected.
  QTimer::singleShot(0, &w, [&] {
    Shot(w.PortDialog(), "07-port-dialog-leave");
    w.PortDialog()->reject();
  });
  w.OpenPortDialog();

  TAboutBox* about = ShowAboutBox(&w);
  Shot(about, "08-about");
  about->chevron->click();
  Shot(about, "09-about-build");
  about->close();

  QTimer::singleShot(0, &w, [&] {
    Shot(w.MultiPassDialog(), "10-passwords");
    w.MultiPassDialog()->reject();
  });
  w.PasswordsCommand();
  QTimer::singleShot(0, &w, [&] {
    Shot(w.PassDialog(), "11-password-change");
    w.PassDialog()->reject();
  });
  w.AdminPasswordCommand();

  // The return value is ignored here: only the status line that a zero timeout leaves behind is
  // photographed.
  w.ApplyTimeoutText("0");
  Shot(&w, "12-main-error-status");

  PressConnect(w, "demo");  // leaves setup mode
  if (!WaitFor([&] { return !w.SetupMode(); })) Fail("устройство не вернулось в рабочий режим");
  Shot(&w, "13-main-working-mode");

  // The main window is shut down before ShowR2VzM builds a second window with its own simulator.
  w.Shutdown();
  ShowR2VzM();
  return End();
}
