// The tour's terminal part: the terminal after a few commands (coloured log
// lines, a refused command), its help text, the display test, an opened
// image in view mode and the comparison table.
#include <QAction>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>

#include "values/orx_values.h"
#include "tests/ui/gui_fixture.h"
#include "tests/ui/tour_support.h"
#include "ui/dialogs/compare_dialog.h"
#include "ui/pages/display_test_page.h"
#include "ui/pages/terminal_page.h"
#include "ui/widgets/log_viewer.h"

using namespace kelmar::ui;
using namespace kelmar::ui::testing;
using namespace kelmar::ui::testing::tour;

namespace {

// Waits up to 60 s for a non-empty status with the device idle. Callers clear the status first, as
// Send does, so an older message cannot end the wait.
bool Idle(TfMain& w) {
  return WaitFor([&] { return !w.StatusText().isEmpty() && w.Session().Service().DeviceIdle(); }, 60000);
}

void Send(TfMain& w, const QString& line) {
  w.ShowInfo("");
  w.Widgets().terminalPage->eTerminal->setText(line);
  w.Widgets().terminalPage->bTermSend->click();
  if (!Idle(w)) Fail("команда терминала не выполнена");
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  Begin();
  PrivateHome();
  QTemporaryDir dir;

  SimDevice sim;
  TfMain w(QuietOptions());
  w.resize(900, 600);
  w.show();
  if (!QTest::qWaitForWindowExposed(&w)) Fail("главное окно не показано");
  if (!ConnectTo(w, sim.Path())) Fail("имитатор не ответил");

  SelectTab(w, "Терминал");
  // Three commands build up the log before the screenshot. Per the file's own description, C77
  // produces the refused line.
  Send(w, "C1 R52 R54");
  Send(w, "C77");
  Send(w, "C1 R52");
  if (!WaitFor([&] { return w.Widgets().terminalPage->atbLog->toPlainText().contains("Команда с терминала"); }))
    Fail("журнал обмена не показан");
  // The field is filled again only so the screenshot shows a command ready to send.
  w.Widgets().terminalPage->eTerminal->setText("C1 R52");
  Shot(&w, "30-terminal");
  Send(w, "C77");
  Shot(&w, "30a-terminal-refused");
  // Registered before the click, so the help box that opens is photographed.
  ShootNextBox("31-terminal-help");
  w.Widgets().terminalPage->bHelp->click();

  w.Widgets().miTabloTest->trigger();
  w.Widgets().displayTestPage->mTablo->setPlainText("АИ-95  52.30\nДТ     61.10");
  w.Widgets().displayTestPage->eBlink->setText("1..5, 8");
  // The blink field is set to "1..5, 8" and the two lines are sent; Idle waits for the send to
  // finish.
  w.Widgets().displayTestPage->bSendText->click();
  if (!Idle(w)) Fail("текст на табло не отправлен");
  Shot(&w, "32-display-test");

  SelectTab(w, "Конфигурация");
  const QString file = dir.path() + "/tour.dev";
  w.ShowInfo("");
  w.SaveImageToFile(file);
  if (!WaitFor([&] { return w.StatusText() == "Образ устройства сохранен в файл" && w.Session().Service().DeviceIdle(); }, 60000))
    Fail("образ не сохранён");
  // After the image is saved, two device values are changed, so the comparison table has
  // differences to show.
  sim.device.SetValue(kelmar::orxRegCreate(102, {8, 2}), {kelmar::TorxValue::Int(7)});
  sim.device.SetValue(kelmar::orxRegCreate(110, {8, 2}), {kelmar::TorxValue::Currency({770000})});
  if (!w.OpenImageFile(file)) Fail("образ не открыт");
  Shot(&w, "33-image-view-mode");
  SelectTab(w, "Параметры");
  Shot(&w, "33a-image-view-mode-params");

  w.Widgets().miCompare->trigger();
  // Waits for the comparison dialog to be shown with the exchange finished.
  if (!WaitFor([&] { return w.CompareDialog()->isVisible() && w.Session().Service().DeviceIdle(); }, 60000))
    Fail("сравнение не выполнено");
  Shot(w.CompareDialog(), "34-compare-table");
  w.CompareDialog()->close();

  w.Shutdown();
  return End();
}
