// The tour's window part: the menus opened, the recent messages, a message
// box and the file dialogs in Russian, the demonstration device, and the
// window after "Выйти"; a configuration edit not written and the question
// on quitting; the link to the device lost.
#include <QAction>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>

#include "tests/ui/gui_fixture.h"
#include "tests/ui/tour_support.h"
#include "ui/dialogs/messages_dialog.h"
#include "ui/dialogs/progress_dialog.h"
#include "ui/pages/config_table_view.h"
#include "ui/startup.h"

using namespace kelmar::ui;
using namespace kelmar::ui::testing;
using namespace kelmar::ui::testing::tour;

namespace {

// The modal window that opens next is photographed, then closed by done.
void ShootNextModal(const QString& name, std::function<void(QWidget*)> done) {
  QTimer::singleShot(0, [name, done] {
    if (!WaitFor([] { return QApplication::activeModalWidget() != nullptr; }, 10000)) {
      Fail("окно не показано");
      return;
    }
    QWidget* modal = QApplication::activeModalWidget();
    if (!QTest::qWaitForWindowExposed(modal)) Fail("окно не показано");
    Shot(modal, name);
    done(modal);
  });
}

void ShootMenu(TfMain& w, int index, const QString& name) {
  QAction* title = w.menuBar()->actions().value(index);
  if (!title || !title->menu()) {
    Fail("меню не найдено");
    return;
  }
  QMenu* menu = title->menu();
  menu->popup(w.mapToGlobal(w.menuBar()->actionGeometry(title).bottomLeft()));
  if (!QTest::qWaitForWindowExposed(menu)) Fail("меню не показано");
  Shot(menu, name);
  menu->close();
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  Begin();
  PrivateHome();
  QTemporaryDir dir;

  TfMain w(QuietOptions());
  w.resize(900, 600);
  w.show();
  if (!QTest::qWaitForWindowExposed(&w)) Fail("главное окно не показано");

  PressConnect(w, "demo");
  if (!WaitFor([&] { return w.SetupMode() && w.Session().Service().DeviceIdle() && !w.Progress()->isVisible(); }))
    Fail("демонстрационное устройство не ответило");
  Shot(&w, "60-demo-device");

  ShootMenu(w, 0, "61-menu-file");
  ShootMenu(w, 1, "61a-menu-service");
  ShootMenu(w, 2, "61b-menu-help");

  // The file dialogs start in the folder of the last image.
  w.SaveImageToFile(dir.path() + "/АЗС-3 колонка 2.dev");
  if (!WaitFor([&] { return w.StatusText() == "Образ устройства сохранен в файл" && w.Session().Service().DeviceIdle(); }, 60000))
    Fail("образ не сохранён");
  // In view mode the file menu offers the image's own commands.
  if (!w.OpenImageFile(dir.path() + "/АЗС-3 колонка 2.dev") || !WaitFor([&] { return w.ViewMode(); }))
    Fail("образ не открыт");
  ShootMenu(w, 0, "61c-menu-file-view-mode");
  w.ExitViewCommand();
  ShootNextModal("62-file-dialog-open", [](QWidget* d) { d->close(); });
  w.OpenImageCommand();
  ShootNextModal("62a-file-dialog-save", [](QWidget* d) { d->close(); });
  w.SaveImageCommand();

  ShootNextModal("63-message-box-question", [](QWidget* d) {
    if (auto* box = qobject_cast<QMessageBox*>(d)) box->button(QMessageBox::No)->click();
  });
  w.SoprModeCommand();

  w.ShowInfo("Параметр записан");
  w.ShowError("Не удалось открыть журнал обмена: Нет доступа к файлу \"/var/log/kelmar740/exchange.log\"");
  w.ShowResult("Образ успешно записан в устройство: записано 2 значения из 115, конфигурация совпадает, не записывалась");
  w.ShowInfo("Образ устройства считан");
  w.ShowMessages();
  if (!QTest::qWaitForWindowExposed(w.MessagesDialog())) Fail("сообщения не показаны");
  Shot(w.MessagesDialog(), "64-recent-messages");
  w.MessagesDialog()->close();

  // A nozzle switched off by keys and not written: the cell is marked, and
  // quitting asks first.
  w.frCfg()->bReadConfig->click();
  if (!WaitFor([&] { return w.Session().Info().IsRead && w.Session().Service().DeviceIdle() && !w.Progress()->isVisible(); }))
    Fail("конфигурация не считана");
  SelectTab(w, "Конфигурация");
  w.activateWindow();
  if (!QTest::qWaitForWindowActive(&w)) Fail("главное окно не активно");
  TConfigTableView* table = w.frCfg()->View();
  table->FinishAnimation();
  table->setFocus(Qt::TabFocusReason);
  for (int i = 0; i < 10 && table->FocusedItem() && !table->FocusedItem()->IsNozzle(); ++i) QTest::keyClick(table, Qt::Key_Right);
  QTest::keyClick(table, Qt::Key_Space);
  QTest::keyClick(table, Qt::Key_Down);
  if (!w.frCfg()->Table().HasUnwrittenEdits()) Fail("правка конфигурации не отмечена");
  Shot(&w, "66-config-unwritten-edits");
  ShootNextModal("66a-quit-unwritten-question", [](QWidget* d) {
    if (auto* box = qobject_cast<QMessageBox*>(d)) box->button(QMessageBox::No)->click();
  });
  w.close();
  if (!w.isVisible()) Fail("окно закрылось без вопроса");

  QTimer::singleShot(0, &w, [&] { w.PortDialog()->bEnter->click(); });
  w.OpenPortDialog();
  if (!WaitFor([&] { return !w.SetupMode() && w.Session().Service().DeviceIdle(); })) Fail("устройство не вышло из режима настройки");
  Shot(&w, "65-after-leaving");

  // The adapter pulled: the top bar says so until the device is back.
  {
    auto device = std::make_unique<SimDevice>();
    if (!ConnectTo(w, device->Path())) Fail("устройство не ответило");
    device.reset();
    if (!WaitFor([&] { return !w.SetupMode() && w.Widgets().lViewMode->isVisible(); }, 40000)) {
      std::fprintf(stderr, "%s\n", qPrintable(w.MessagesDialog()->Lines().join(" | ")));
      Fail("потеря связи не показана");
    }
    Shot(&w, "67-link-lost");
    ShootMenu(w, 1, "67a-menu-service-reconnect");
  }

  w.Shutdown();
  return End();
}
