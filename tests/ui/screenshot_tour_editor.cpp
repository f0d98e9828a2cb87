// The tour's editor part: the value editor (a typed number, an emptied
// field, a choose-only list, the clock with "Текущее время"), the
// configuration table's cell editor, its focused cell and menus, the list of
// configuration errors, the page after a write that did not complete, and
// the parameter list with a selected row and a group's instance menu.
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QComboBox>
#include <QTemporaryDir>
#include <QTreeView>

#include "model/param_view.h"
#include "parsinfo/param_list.h"
#include "values/orx_values.h"
#include "ui/dialogs/compare_dialog.h"
#include "tests/ui/gui_fixture.h"
#include "tests/ui/tour_support.h"
#include "ui/dialogs/param_editor.h"
#include "ui/pages/config_page.h"
#include "ui/pages/config_table_view.h"
#include "ui/pages/params_model.h"
#include "ui/pages/params_page.h"

using namespace kelmar::ui;
using namespace kelmar::ui::testing;
using namespace kelmar::ui::testing::tour;

namespace {

bool Done(TfMain& w, const char* status) {
  return WaitFor([&] { return w.StatusText() == status && w.Session().Service().DeviceIdle(); }, 60000);
}

QPoint Center(const TConfigTableView* view, const kelmar::TDrawItem* item) {
  const TRectF r = view->Layout().Rect(*item);
  return QPoint(static_cast<int>(r.X + r.Width / 2), static_cast<int>(r.Y + r.Height / 2));
}

// The editor of a parameter as it opens, changed by act, photographed.
template <class Act>
void ShootEditor(TfMain& w, int code, const QString& name, Act act) {
  kelmar::TParamList& list = w.Params();
  const int i = list.IndexByCode(code);
  if (i < 0) return Fail("параметра нет в списке");
  TfParEditor* e = w.Widgets().paramsPage->Editor();
  e->Prepare(i, {true, false, true, kelmar::NozzleCounts(*kelmar::TSessionInternal::Connection(w.Session().Service()).Driver().XmlTree())});
  e->show();
  act(e);
  Shot(e, name);
  e->hide();
  list.Items(i).CopyDevToCur();
}

// A window of its own (a menu, a box) photographed and closed.
void ShootPopup(QWidget* popup, const QString& name) {
  if (!WaitFor([&] { return popup->isVisible(); }, 5000)) return Fail("окно не показано");
  Shot(popup, name);
  popup->close();
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  Begin();
  PrivateHome();

  kelmar::sim::TDeviceOptions options;
  options.sides = 3;
  options.nozzlesPerSide = 2;
  SimDevice sim(options);
  TfMain w(QuietOptions());
  w.resize(900, 600);
  w.show();
  if (!QTest::qWaitForWindowExposed(&w)) Fail("главное окно не показано");
  if (!ConnectTo(w, sim.Path())) Fail("имитатор не ответил");
  w.frCfg()->bReadConfig->click();
  if (!Done(w, "Конфигурация считана")) Fail("конфигурация не считана");
  w.Widgets().paramsPage->bReadAll->click();
  if (!Done(w, "Параметры считаны")) Fail("параметры не считаны");
  // The keys and the focus act in the active window: back to it from the connection dialog.
  const auto activate = [&w] {
    w.activateWindow();
    if (!QTest::qWaitForWindowActive(&w)) Fail("главное окно не активно");
  };

  // The value editor.
  ShootEditor(w, 110, "40-editor-number-typed", [](TfParEditor* e) {
    e->chCommonValue->setChecked(true);
    e->cbValue->setEditText("15");
  });
  ShootEditor(w, 110, "40a-editor-number-emptied", [](TfParEditor* e) {
    e->chCommonValue->setChecked(true);
    e->cbValue->setEditText("");
    if (e->bWrite->isEnabled()) Fail("пустое поле, а запись разрешена");
  });
  ShootEditor(w, 478, "40b-editor-choose-only-list", [](TfParEditor* e) { e->cbValue->setFocus(); });
  w.Params().Items(w.Params().IndexByCode(125)).SetIOType(kelmar::ioWO);
  ShootEditor(w, 125, "40c-editor-clock-current-time", [](TfParEditor* e) {
    if (e->bNow->isHidden()) Fail("нет кнопки «Текущее время»");
  });
  w.Params().Items(w.Params().IndexByCode(125)).SetIOType(kelmar::ioRW);

  // The parameter list: a selected row, focused and not; a group's instance menu.
  activate();
  SelectTab(w, "Параметры");
  TParamsPage* page = w.Widgets().paramsPage;
  const QModelIndex row = page->Filter()->mapFromSource(page->Model()->IndexOfParam(w.Params().IndexByCode(110)));
  page->vstParams->setCurrentIndex(row);
  page->vstParams->scrollTo(row);
  page->vstParams->setFocus();
  Shot(&w, "41-params-selected-row");
  page->eFilter->setFocus();
  Shot(&w, "41a-params-selected-row-unfocused");
  page->vstParams->setFocus();
  page->vstParams->setCurrentIndex(row.parent());
  QTest::keyClick(page->vstParams, Qt::Key_Menu);
  if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) ShootPopup(menu, "41b-params-instance-menu");
  else Fail("меню экземпляров не показано");

  // The configuration table by keys and its cell editor.
  activate();
  SelectTab(w, "Конфигурация");
  TfrConfig* cfg = w.frCfg();
  TConfigTableView* view = cfg->View();
  // Tab from the tabs lands on the table's first cell, framed.
  w.Tabs()->setFocus(Qt::TabFocusReason);
  QTest::keyClick(w.Tabs(), Qt::Key_Tab);
  if (QApplication::focusWidget() != view || !view->FocusedItem()) Fail("таблица не получила фокус");
  Shot(&w, "42g-config-entered-by-tab");
  QTest::keyClick(view, Qt::Key_Down);
  QTest::keyClick(view, Qt::Key_Right);
  Shot(&w, "42-config-focused-cell");
  QTest::keyClick(view, Qt::Key_Menu);
  ShootPopup(view->pmTDrawChan, "42a-config-channel-menu");
  kelmar::TDrawSide& first = *cfg->Table().Sides().front();
  QTest::mouseClick(view, Qt::LeftButton, {}, Center(view, first.Find("TDrawAddr")));
  view->Editor()->selectAll();
  QTest::keyClicks(view->Editor(), "17");
  Shot(&w, "42b-config-cell-editor");
  QTest::keyClick(view->Editor(), Qt::Key_Escape);
  QTest::mouseClick(view, Qt::RightButton, {}, Center(view, first.Items().front().get()));
  ShootPopup(view->pmTDrawNum, "42c-config-side-menu");

  // Every side on one address and nozzle addresses repeated: the list of errors.
  for (const auto& side : cfg->Table().Sides()) {
    std::string error;
    side->Find("TDrawAddr")->SetText("1", error);
    side->GetNozzle(0)->SetOn(true);
    side->GetNozzle(0)->SetText("1", error);
  }
  view->Revalidate();
  Shot(&w, "42d-config-errors-red");
  QTimer::singleShot(0, &w, [&] {
    if (auto* box = cfg->findChild<QDialog*>("configErrors")) {
      Shot(box, "42e-config-error-list");
      box->accept();
    } else {
      Fail("список ошибок не показан");
    }
  });
  cfg->WriteConfig();

  // A write that did not complete: the page says the table may differ.
  cfg->bReadConfig->click();
  if (!Done(w, "Конфигурация считана")) Fail("конфигурация не считана");
  if (!w.ApplyTimeoutText("150")) Fail("время ожидания не принято");
  // No snapshot can be stored: written without one, on a line that breaks
  // once the device has been read for it.
  auto blocked = std::make_unique<SnapshotsBlocked>();
  kelmar::sim::TLineFaults broken;
  broken.corruptCrc = true;
  QString snapshotAsked;
  AnswerNamedBox("snapshotQuestion", QMessageBox::Yes, &snapshotAsked,
                 [&](QMessageBox*) { sim.line->SetFaults(broken); });
  cfg->bWriteConfig->click();
  if (!WaitFor([&] { return !snapshotAsked.isEmpty(); }, 60000)) Fail("вопрос о снимке не задан");
  AnswerNextBox(QMessageBox::No);
  if (!WaitFor([&] { return cfg->lStale->isVisible() && w.Session().Service().DeviceIdle(); }, 60000)) Fail("запись не прервана");
  sim.line->SetFaults({});
  blocked.reset();
  WaitFor([&] { return !QApplication::activeModalWidget(); }, 10000);
  Shot(&w, "42f-config-write-not-completed");

  // The comparison shows values as the parameter list does: a format with its dash.
  cfg->bReadConfig->click();
  if (!Done(w, "Конфигурация считана")) Fail("конфигурация не считана");
  QTemporaryDir dir;
  const QString file = dir.path() + "/tour.dev";
  w.ShowInfo("");
  w.SaveImageToFile(file);
  if (!Done(w, "Образ устройства сохранен в файл")) Fail("образ не сохранён");
  for (const int driver : {1, 2, 3})
    sim.device.SetValue(kelmar::orxRegCreate(445, {3, driver}), {kelmar::TorxValue::Int(22)});
  if (!w.OpenImageFile(file)) Fail("образ не открыт");
  w.Widgets().miCompare->trigger();
  if (!WaitFor([&] { return w.CompareDialog()->isVisible() && w.Session().Service().DeviceIdle(); }, 60000))
    Fail("сравнение не выполнено");
  Shot(w.CompareDialog(), "43-compare-formatted-values");
  w.CompareDialog()->close();

  w.Shutdown();
  return End();
}
