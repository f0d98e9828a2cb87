/*
 * Builds the parameters page: a tree over the session's parameter list seen through a filter, plus
 * a filter line, a hide-unsupported box and a read-all button. The session adapter drives it: a
 * kind change rebuilds the tree, a document part refills the values, and a state change enables
 * reading. Reads and writes run through the session's RunOperation, and their completion callbacks
 * refresh the model and report the outcome. Every view index passes through filter_->mapToSource
 * before the tree model is asked about it, because the view shows the proxy. Clicking a group row
 * opens a menu that sets one common instance for all of its parameters.
 */
#include "ui/pages/params_page.h"

#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>
#include <QUrl>
#include <QVBoxLayout>

#include <exception>

#include "common/exceptions.h"
#include "model/param_instances.h"
#include "model/param_view.h"
#include "parsinfo/par_info.h"
#include "parsinfo/param_list.h"
#include "session/device_reads.h"
#include "session/device_writes.h"
#include "session/parameters.h"
#include "ui/dialogs/param_editor.h"
#include "ui/session_adapter.h"
#include "ui/pages/params_model.h"
#include "ui/settings.h"

namespace kelmar::ui {

// Copy keys are consumed even when onCopy is unset; Enter, Return, F2 and the menu key go to
// QTreeView when their callback is unset.
void TParamTree::keyPressEvent(QKeyEvent* e) {
  const bool ctrlInsert = e->key() == Qt::Key_Insert && e->modifiers() == Qt::ControlModifier;
  if (e->matches(QKeySequence::Copy) || ctrlInsert) {
    if (onCopy) onCopy();
    e->accept();
    return;
  }
  // The keypad modifier counts as plain, so keypad Enter edits as well.
  const bool plain = e->modifiers() == Qt::NoModifier || e->modifiers() == Qt::KeypadModifier;
  if (plain && (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_F2) && onEdit) {
    onEdit();
    e->accept();
    return;
  }
  if (e->key() == Qt::Key_Menu && onMenuKey) {
    onMenuKey();
    e->accept();
    return;
  }
  QTreeView::keyPressEvent(e);
}

QString ItemViewStyleSheet(const QString& view) {
  // Styling the items at all leaves their states to the sheet: the selected
  // row (focused or not) and disabled rows get colours of their own, so no
  // text is drawn in the colour of its fill.
  return QString("%1::item { border-right: 1px solid #d0d0d0; border-bottom: 1px solid #d0d0d0; }"
                 "%1::item:selected:active { background-color: #3468b0; color: white; }"
                 "%1::item:selected:!active { background-color: #c8d6ea; color: black; }"
                 "%1::item:disabled { color: #6d6d6d; }"
                 "%1::item:selected:disabled { background-color: #dadada; color: #404040; }")
      .arg(view);
}

TParamsPage::TParamsPage(TSessionAdapter& session, QWidget* parent)
    : QWidget(parent), fSession(session), fList(session.Params()) {
  setObjectName("TParamsPage");
  // The proxy sits between the model and the view, so every index the view hands out is a proxy
  // index.
  model_ = new TParamTreeModel(fList, this);
  filter_ = new TParamFilterModel(fList, this);
  filter_->setSourceModel(model_);
  vstParams = new TParamTree(this);
  vstParams->setObjectName("vstParams");
  vstParams->setModel(filter_);
  vstParams->setSelectionBehavior(QAbstractItemView::SelectRows);
  vstParams->setEditTriggers(QAbstractItemView::NoEditTriggers);
  vstParams->setContextMenuPolicy(Qt::CustomContextMenu);
  vstParams->setUniformRowHeights(true);
  vstParams->setAlternatingRowColors(false);
  vstParams->header()->setSectionsMovable(true);
  vstParams->header()->setStretchLastSection(false);
  // The name column takes the spare width; code and value start at 70 and 200 pixels.
  vstParams->header()->setSectionResizeMode(TParamTreeModel::ColName, QHeaderView::Stretch);
  vstParams->setColumnWidth(TParamTreeModel::ColCode, 70);
  vstParams->setColumnWidth(TParamTreeModel::ColValue, 200);
  KeepColumnWidths(vstParams->header(), "Params");
  vstParams->setStyleSheet(ItemViewStyleSheet("QTreeView"));
  vstParams->onCopy = [this] { CopyCodeAndName(); };
  vstParams->onEdit = [this] {
    const int par = CurrentParIndex();
    if (par >= 0) EditParam(par);
  };
  vstParams->onMenuKey = [this] { MenuKey(); };

  eFilter = new QLineEdit(this);
  eFilter->setObjectName("eFilter");
  eFilter->setPlaceholderText("Фильтр по коду или названию");
  eFilter->setClearButtonEnabled(true);
  chHideUnusedParams = new QCheckBox("Скрывать неподдерживаемые", this);
  chHideUnusedParams->setObjectName("chHideUnusedParams");
  // Checked at start, matching the filter's own initial hiding.
  chHideUnusedParams->setChecked(true);
  bReadAll = new QPushButton("Считать все", this);
  bReadAll->setObjectName("bReadAll");
  auto* row = new QHBoxLayout;
  row->addWidget(eFilter, 1);
  row->addWidget(chHideUnusedParams);
  row->addWidget(bReadAll);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 4);
  layout->addWidget(vstParams, 1);
  layout->addLayout(row);

  pmTree_ = new QMenu(this);
  QMenu* copy = pmTree_->addMenu("Копировать");
  // Each copy action joins the chosen visible columns of the current row through RowText.
  connect(copy->addAction("Код + название"), &QAction::triggered, this,
          [this] { QApplication::clipboard()->setText(RowText(true, true, false)); });
  connect(copy->addAction("Значение"), &QAction::triggered, this,
          [this] { QApplication::clipboard()->setText(RowText(false, false, true)); });
  connect(copy->addAction("Всю строку"), &QAction::triggered, this,
          [this] { QApplication::clipboard()->setText(RowText(true, true, true)); });
  pmTree_->addSeparator();
  pmiJira = pmTree_->addAction("Открыть в Jira");
  pmiJira->setVisible(IsOrvex());
  // A URL is opened only for a parameter row whose URL is not empty.
  connect(pmiJira, &QAction::triggered, this, [this] {
    const int i = CurrentParIndex();
    if (i >= 0 && !fList.Items(i).URL().empty())
      QDesktopServices::openUrl(QUrl(QString::fromStdString(fList.Items(i).URL())));
  });

  editor_ = new TfParEditor(parent, fList);

  // The Find shortcut works only while focus is on the page or one of its children.
  auto* find = new QShortcut(QKeySequence::Find, this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
  connect(find, &QShortcut::activated, this, [this] {
    eFilter->setFocus(Qt::ShortcutFocusReason);
    eFilter->selectAll();
  });

  // Each edit refilters, tints the box yellow while any filter is set, and expands every group so
  // matches are visible.
  connect(eFilter, &QLineEdit::textChanged, this, [this](const QString& t) {
    filter_->SetFilterText(t);
    eFilter->setStyleSheet(t.isEmpty() ? QString() : "QLineEdit { background-color: yellow; }");
    vstParams->expandAll();
  });
  connect(chHideUnusedParams, &QCheckBox::toggled, this, [this] { ApplyHideUnsupported(); });
  connect(&fSession, &TSessionAdapter::kindChanged, this, &TParamsPage::RebuildTree);
  connect(&fSession, &TSessionAdapter::documentChanged, this, &TParamsPage::ShowDocument);
  connect(&fSession, &TSessionAdapter::stateChanged, this, [this] {
    const TFormState f = fSession.Form();
    bReadAll->setEnabled(f.readAll);
    bReadAll->setToolTip(QString::fromStdString(f.readAllHint));
  });
  connect(bReadAll, &QPushButton::clicked, this, [this] { StartReadParams(); });
  connect(vstParams, &QTreeView::customContextMenuRequested, this, &TParamsPage::ShowContextMenu);
  connect(vstParams, &QTreeView::clicked, this, &TParamsPage::OnRowClicked);
  connect(vstParams, &QTreeView::doubleClicked, this, [this](const QModelIndex& i) {
    const int par = model_->ParIndex(filter_->mapToSource(i));
    if (par >= 0) EditParam(par);
  });
}

// Rebuild resets the model, so the hide setting is applied again and every group is expanded again
// after the reset.
void TParamsPage::RebuildTree() {
  model_->Rebuild();
  filter_->SetHideUnsupported(chHideUnusedParams->isChecked());
  vstParams->expandAll();
}

void TParamsPage::RefreshValues() {
  model_->Refresh();
  // A full invalidate refilters as well as repaints, since new values can change which parameters
  // pass the filter.
  filter_->invalidate();
  vstParams->expandAll();
}

void TParamsPage::ApplyHideUnsupported() {
  filter_->SetHideUnsupported(chHideUnusedParams->isChecked());
  vstParams->expandAll();
}

int TParamsPage::CurrentParIndex() const {
  return model_->ParIndex(filter_->mapToSource(vstParams->currentIndex()));
}

// Joins the wanted, visible columns of the current row with tabs, in model column order; trimmed
// drops the trailing tab. For code and name wanted on a parameter row the result is the code, a
// tab and the name.
QString TParamsPage::RowText(bool code, bool name, bool value) const {
  const QModelIndex cur = vstParams->currentIndex();
  if (!cur.isValid()) return {};
  QString text;
  const bool want[] = {code, name, value};
  for (int c = 0; c < TParamTreeModel::ColCount; ++c)
    if (want[c] && !vstParams->isColumnHidden(c)) text += cur.siblingAtColumn(c).data().toString() + "\t";
  return text.trimmed();
}

void TParamsPage::CopyCodeAndName() {
  const int i = CurrentParIndex();
  if (i < 0) return;  // a group row copies nothing
  const TParam& p = fList.Items(i);
  QApplication::clipboard()->setText(QString::fromStdString(p.CodeStr() + " " + p.Name()));
}

void TParamsPage::ShowContextMenu(const QPoint& at) {
  const QModelIndex i = vstParams->indexAt(at);
  // Right-click makes the clicked row current first, so the menu's actions act on it; a click on
  // empty space keeps the current row.
  if (i.isValid()) vstParams->setCurrentIndex(i);
  pmTree_->popup(vstParams->viewport()->mapToGlobal(at));
}

QMenu* TParamsPage::BuildInstanceMenu(const QModelIndex& groupRow) {
  const QModelIndex src = filter_->mapToSource(groupRow.siblingAtColumn(0));
  // Gives null for a parameter row, an unread list or an empty group, and below also when
  // InstanceMenu offers nothing.
  if (!model_->IsGroup(src) || !fList.IsRead() || model_->rowCount(src) == 0) return nullptr;
  const int first = model_->ParIndex(model_->index(0, 0, src));
  // The group's first parameter stands for the whole group: its group number picks the items and
  // its CommonValueIndex decides which item is ticked.
  const TParam& p = fList.Items(first);
  const TInstanceMenu m = InstanceMenu(p.Group(), fList.DevInfo(), NozzleCounts(fSession.Document()));
  if (m.Empty()) return nullptr;
  auto* menu = new QMenu(this);
  // The menu deletes itself when closed, so menus built on each click do not pile up.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  // One action group spans the top level and every submenu, so only one instance is ever ticked.
  auto* group = new QActionGroup(menu);
  const int groupRowNo = src.row();
  const auto add = [&](QMenu* into, const TInstanceItem& item) {
    QAction* a = into->addAction(QString::fromStdString(item.caption));
    a->setCheckable(true);
    a->setChecked(item.tag == p.CommonValueIndex());
    group->addAction(a);
    const int tag = item.tag;
    // Choosing an item writes its tag to every parameter of the group and stores the caption; tag
    // 0 clears the caption instead.
    connect(a, &QAction::triggered, this, [this, src, groupRowNo, tag, caption = a->text()] {
      for (int r = 0; r < model_->rowCount(src); ++r)
        fList.Items(model_->ParIndex(model_->index(r, 0, src))).SetCommonValueIndex(tag);
      model_->SetGroupData(groupRowNo, tag == 0 ? QString() : caption);
    });
  };
  for (const TInstanceItem& item : m.items) add(menu, item);
  for (const auto& sub : m.subMenus) {
    QMenu* s = menu->addMenu(QString::fromStdString(sub.caption));
    for (const TInstanceItem& item : sub.items) {
      add(s, item);
      // The submenu holding the current choice is shown as checked too, so the choice is visible
      // without opening it.
      if (item.tag == p.CommonValueIndex()) s->menuAction()->setCheckable(true), s->menuAction()->setChecked(true);
    }
  }
  return menu;
}

void TParamsPage::MenuKey() {
  const QModelIndex cur = vstParams->currentIndex();
  // The menu key places its menu at the bottom-left corner of the current row.
  const QPoint at = vstParams->visualRect(cur).bottomLeft();
  if (cur.isValid() && model_->IsGroup(filter_->mapToSource(cur))) {
    // In view mode the menu key on a group row opens nothing at all.
    if (fSession.ViewMode()) return;
    if (QMenu* menu = BuildInstanceMenu(cur)) menu->popup(vstParams->viewport()->mapToGlobal(at));
    return;
  }
  ShowContextMenu(at);
}

void TParamsPage::OnRowClicked(const QModelIndex& proxyIndex) {
  if (fSession.ViewMode()) return;
  if (!model_->IsGroup(filter_->mapToSource(proxyIndex))) return;
  // Opens at the mouse pointer, unlike the menu key's row-based position.
  if (QMenu* menu = BuildInstanceMenu(proxyIndex)) menu->popup(QCursor::pos());
}

// The callback then receives whether the list is read after the operation, whether or not it
// succeeded.
void TParamsPage::StartReadParams(std::function<void(bool)> then) {
  fSession.RunOperation(
      "Чтение параметров",
      [this, then](IProgressSink* sink) {
        ReadParameters(fSession.Service(), sink, [this, then](const TOpResult& r) {
          // Success notifies the session, which passes the change on to its listeners.
          if (r.Ok()) fSession.ParamsChanged();
          else fSession.ReportError(QString::fromStdString(r.text));
          if (then) then(fList.IsRead());
        });
      },
      false);
}

void TParamsPage::ShowDocument(TDocumentPart part) {
  // Cleared only repaints, then returns at the next check because it is not Params.
  if (part == TDocumentPart::Cleared) RefreshValues();
  if (part != TDocumentPart::Params) return;
  fList.SetIsRead(true);
  // The list is marked as read and refilled from the session's document before the values are
  // repainted and the hide setting applied.
  fList.LoadFromXml(fSession.Document(), -1);
  RefreshValues();
  ApplyHideUnsupported();
  fSession.ReportInfo("Параметры считаны");
}

void TParamsPage::EditParam(int parIndex) {
  TEditorContext context;
  context.connected = fSession.SetupMode();
  context.viewMode = fSession.ViewMode();
  context.configRead = fSession.Info().IsRead;
  context.nozzlesPerSide = NozzleCounts(fSession.Document());
  // The write starts only when the editor returns true; the row is repainted either way, so it
  // shows the value the list now holds.
  if (editor_->Execute(parIndex, context)) StartWriteParam(parIndex);
  model_->RefreshParam(parIndex);
}

void TParamsPage::StartWriteParam(int parIndex) {
  fSession.RunOperation(
      "Запись параметров",
      [this, parIndex](IProgressSink* sink) {
        WriteParameter(fSession.Service(), parIndex, sink, [this, parIndex](const TSetResult& r) {
          // The row is repainted before the result is reported, whether the write succeeded or
          // failed.
          model_->RefreshParam(parIndex);
          if (r.Ok()) fSession.ReportInfo(QString::fromStdString(r.text));
          else fSession.ReportError(QString::fromStdString(r.text));
        });
      },
      false);
}

}  // namespace kelmar::ui
