/*
 * Presents a TConfigTable as a painted, clickable widget. Mouse and key events find a cell through
 * fLayout and mark it hot or focused, then toggle a nozzle, pop up one of three menus, or open the
 * line editor over the cell. Most edits end in AfterEdit, which has the table show its errors,
 * repaints and emits Changed. A channel change goes through StartResort instead, which slides the
 * rows on a timer and emits Changed only when the slide ends. Painting goes to a pixmap that is
 * rebuilt only after Invalidate or a size change, and most input is ignored while the view is
 * locked or animating.
 */
#include "ui/pages/config_table_view.h"

#include <QActionGroup>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpressionValidator>
#include <QTimer>

#include <algorithm>

namespace kelmar::ui {

namespace {

// A re-sort takes 20 steps 8 ms apart, about 160 ms when the timer keeps up.
constexpr int kResortSteps = 20;
constexpr int kResortStepMs = 8;

// Copies the layout's rectangle type into Qt's float rectangle, field for field.
QRectF R(const TRectF& r) { return QRectF(r.X, r.Y, r.Width, r.Height); }

}  // namespace

// ---- the view -------------------------------------------------------------------------------

TConfigTableView::TConfigTableView(TConfigTable& table, QWidget* parent)
    : QWidget(parent), fTable(table), fLayout(table) {
  setObjectName("configTable");
  setMouseTracking(true);
  // The cached pixmap covers the whole widget, so Qt need not clear the background before each
  // paint.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMinimumHeight(60);
  setFocusPolicy(Qt::StrongFocus);

  pmTDrawNum = new QMenu(this);
  pmTDrawNum->setObjectName("pmTDrawNum");
  // Both actions share this lambda, which switches every nozzle on the focused cell's side; with
  // no focused cell a trigger does nothing.
  const auto allNozzles = [this](bool on) {
    if (!fFocusedItem) return;
    fTable.SetAllNozzles(*fFocusedItem->Side(), on);
    AfterEdit(fFocusedItem);
  };
  connect(pmTDrawNum->addAction("Включить все рукава на стороне"), &QAction::triggered, this,
          [allNozzles] { allNozzles(true); });
  connect(pmTDrawNum->addAction("Отключить все рукава на стороне"), &QAction::triggered, this,
          [allNozzles] { allNozzles(false); });

  pmTDrawChan = new QMenu(this);
  pmTDrawChan->setObjectName("pmTDrawChan");
  chanGroup_ = new QActionGroup(this);
  // Seven checkable channel actions in one group, which QActionGroup makes exclusive by default;
  // each carries its channel number as data, and the seventh is kept so its visibility can follow
  // Channel7Offered.
  for (int ch = 1; ch <= 7; ++ch) {
    QAction* a = pmTDrawChan->addAction(QString("Канал %1").arg(ch));
    a->setCheckable(true);
    a->setData(ch);
    chanGroup_->addAction(a);
    if (ch == 7) chan7_ = a;
  }
  // A channel change can reorder the rows, so it starts the re-sort instead of calling AfterEdit;
  // Changed comes when the slide ends.
  connect(chanGroup_, &QActionGroup::triggered, this, [this](QAction* a) {
    if (!fFocusedItem) return;
    fTable.SetChannel(*fFocusedItem->Side(), a->data().toInt());
    StartResort();
  });

  pmTDrawProto = new QMenu(this);
  pmTDrawProto->setObjectName("pmTDrawProto");
  protoGroup_ = new QActionGroup(this);
  // The group stays empty until RebuildProtoMenu fills it; each action's data is a protocol index.
  connect(protoGroup_, &QActionGroup::triggered, this, [this](QAction* a) {
    if (!fFocusedItem) return;
    fTable.SetProto(*fFocusedItem->Side(), a->data().toInt());
    AfterEdit(fFocusedItem);
  });

  // Hidden until OpenEditor places it over a cell; the event filter gives it Enter, Escape and
  // focus-out handling.
  beEditor = new QLineEdit(this);
  beEditor->setObjectName("beEditor");
  beEditor->setAlignment(Qt::AlignCenter);
  beEditor->hide();
  beEditor->installEventFilter(this);

  animTimer_ = new QTimer(this);
  animTimer_->setInterval(kResortStepMs);
  // Each tick moves the rows one step further. At step 20 of 20 they stand at their new places, so
  // the timer stops, errors are checked again and Changed is emitted once.
  connect(animTimer_, &QTimer::timeout, this, [this] {
    ++animStep_;
    fLayout.ApplyMotion(motion_, animStep_, kResortSteps);
    if (animStep_ >= kResortSteps) {
      animTimer_->stop();
      fTable.ShowErrors(nullptr, nullptr);
      emit Changed();
    }
    Invalidate();
  });
}

// Stops a running slide where it stands and closes an open editor. The hot and focused pointers
// are dropped without touching their items' state flags.
void TConfigTableView::Reload() {
  animTimer_->stop();
  fHotItem = fFocusedItem = nullptr;
  if (fEditingItem) CloseEditor();
  RebuildProtoMenu();
  chan7_->setVisible(fTable.Channel7Offered());
  fLayout.Layout(static_cast<float>(width()), static_cast<float>(height()));
  Invalidate();
}

// Refreshes the channel 7 offer and the error marks without laying the rows out again.
void TConfigTableView::Revalidate() {
  chan7_->setVisible(fTable.Channel7Offered());
  fTable.ShowErrors(nullptr, nullptr);
  Invalidate();
}

bool TConfigTableView::Animating() const { return animTimer_->isActive(); }

// Does nothing when no slide runs, so Changed is emitted here only for a slide that was cut short.
void TConfigTableView::FinishAnimation() {
  if (!animTimer_->isActive()) return;
  animTimer_->stop();
  fLayout.ApplyMotion(motion_, kResortSteps, kResortSteps);
  fTable.ShowErrors(nullptr, nullptr);
  Invalidate();
  emit Changed();
}

// Deleting a QAction also takes it out of the menu it was added to, so the menu is left empty
// before being refilled.
void TConfigTableView::RebuildProtoMenu() {
  for (QAction* a : protoGroup_->actions()) {
    protoGroup_->removeAction(a);
    delete a;
  }
  // The last protocol belongs to channel 7 and is not offered.
  for (int i = 0; i < fTable.MenuProtoCount(); ++i) {
    // Action data is the protocol index; for example, MenuProtoCount 3 offers indices 0, 1 and 2.
    QAction* a = pmTDrawProto->addAction(QString::fromStdString(fTable.ProtoList()[static_cast<std::size_t>(i)]));
    a->setCheckable(true);
    a->setData(i);
    protoGroup_->addAction(a);
  }
}

// ---- painting -----------------------------------------------------------------------------

void TConfigTableView::Invalidate() {
  // Every state change comes through here; the pixmap is rebuilt at the next paint, not at once.
  fCacheDirty = true;
  update();
}

void TConfigTableView::RenderCache() {
  const qreal dpr = devicePixelRatioF();
  // The pixmap is sized in device pixels: a 400x200 widget at ratio 1.5 gets a 600x300 pixmap,
  // which is drawn at logical size because its ratio is set.
  if (fCache.size() != size() * dpr) fCache = QPixmap(size() * dpr);
  fCache.setDevicePixelRatio(dpr);
  QPainter p(&fCache);
  TConfigPaint how;
  how.title = how.cell = font();
  how.title.setPointSize(9);
  how.cell.setPointSize(12);
  // The focus frame is drawn only while the widget itself has the focus.
  how.focusShown = hasFocus();
  how.focusedRow = fFocusedItem ? fFocusedItem->Side() : nullptr;
  PaintConfigTable(p, fTable, fLayout, rect(), how);
  fCacheDirty = false;
}

void TConfigTableView::paintEvent(QPaintEvent*) {
  // A changed device pixel ratio also forces a rebuild, even without Invalidate.
  if (fCacheDirty || fCache.size() != size() * devicePixelRatioF()) RenderCache();
  QPainter p(this);
  p.drawPixmap(0, 0, fCache);
}

void TConfigTableView::resizeEvent(QResizeEvent*) {
  // The editor was placed over the old cell geometry, so it is closed before the layout changes.
  CloseEditor();
  fLayout.Layout(static_cast<float>(width()), static_cast<float>(height()));
  Invalidate();
}

// ---- mouse -----------------------------------------------------------------------------------

void TConfigTableView::SetHot(TDrawItem* item) {
  // Returning early for the same cell avoids a repaint on every mouse move inside it.
  if (item == fHotItem) return;
  if (fHotItem) fHotItem->SetState(fHotItem->State() & ~static_cast<TItemStates>(isHot));
  fHotItem = item;
  if (fHotItem) fHotItem->SetState(fHotItem->State() | isHot);
  // The pointing hand shows only over cells that CanEdit.
  setCursor(item && item->CanEdit() ? Qt::PointingHandCursor : Qt::ArrowCursor);
  Invalidate();
}

void TConfigTableView::mouseMoveEvent(QMouseEvent* e) {
  // While rows slide, the hot cell stays as it was.
  if (fIsLocked || Animating()) return;
  SetHot(fLayout.ItemAt(static_cast<float>(e->position().x()), static_cast<float>(e->position().y())));
}

void TConfigTableView::leaveEvent(QEvent*) { SetHot(nullptr); }

void TConfigTableView::mousePressEvent(QMouseEvent*) {
  if (fIsLocked) return;
  // A refused value leaves fEditingItem set, which makes the following release return early.
  CommitEditor();
}

void TConfigTableView::mouseReleaseEvent(QMouseEvent* e) {
  if (fIsLocked || Animating()) return;
  if (e->button() != Qt::LeftButton && e->button() != Qt::RightButton) return;
  if (fEditingItem) return;  // a refused value keeps its editor
  TDrawItem* item = fLayout.ItemAt(static_cast<float>(e->position().x()), static_cast<float>(e->position().y()));
  // A click on empty space clears the focus.
  SetFocused(item);
  if (!item) return;
  // A nozzle's check box toggles it in place.
  if (item->IsNozzle() && ConfigCheckBoxRect(R(fLayout.Rect(*item))).contains(e->position())) {
    auto* nozzle = static_cast<TDrawNozzle*>(item);
    nozzle->SetOn(!nozzle->On());
    AfterEdit(item);
    return;
  }
  Activate(item, e->globalPosition().toPoint());
}

// Routes a cell to its menu, or to the editor for cells without one; the Chan and Proto menus
// first tick the side's current value.
void TConfigTableView::Activate(TDrawItem* item, const QPoint& at) {
  TDrawSide& side = *item->Side();
  switch (item->Menu()) {
    case TCellMenu::Num:
      pmTDrawNum->popup(at);
      return;
    case TCellMenu::Chan:
      for (QAction* a : chanGroup_->actions()) a->setChecked(a->data().toInt() == side.Channel());
      pmTDrawChan->popup(at);
      return;
    case TCellMenu::Proto:
      // A side on channel 7 gets no protocol menu, since its protocol is not among those offered.
      if (side.Channel() == 7) return;
      for (QAction* a : protoGroup_->actions()) a->setChecked(a->data().toInt() == side.Proto());
      pmTDrawProto->popup(at);
      return;
    case TCellMenu::None:
      if (item->CanEdit()) OpenEditor(item);
      return;
  }
}

// Unlike SetHot, there is no early return: focusing the same item clears its flag and sets it
// again, and still repaints.
void TConfigTableView::SetFocused(TDrawItem* item) {
  if (fFocusedItem) fFocusedItem->SetState(fFocusedItem->State() & ~static_cast<TItemStates>(isFocused));
  fFocusedItem = item;
  if (item) item->SetState(item->State() | isFocused);
  Invalidate();
}

// ---- keys ------------------------------------------------------------------------------------

void TConfigTableView::keyPressEvent(QKeyEvent* e) {
  // Empty, locked or animating tables hand the key to QWidget.
  if (fIsLocked || Animating() || fTable.Sides().empty()) return QWidget::keyPressEvent(e);
  const auto move = [this](int rows, int cells) { SetFocused(fTable.NeighbourCell(fFocusedItem, rows, cells)); };
  switch (e->key()) {
    case Qt::Key_Left: move(0, -1); break;
    case Qt::Key_Right: move(0, 1); break;
    case Qt::Key_Up: move(-1, 0); break;
    case Qt::Key_Down: move(1, 0); break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_F2:
      // With no focused cell, Enter first picks a starting cell through NeighbourCell(nullptr, 0,
      // 0) instead of acting.
      if (!fFocusedItem) move(0, 0);
      else Activate(fFocusedItem, CellCenter(*fFocusedItem));
      break;
    case Qt::Key_Space:
      if (fFocusedItem && fFocusedItem->IsNozzle()) {
        auto* nozzle = static_cast<TDrawNozzle*>(fFocusedItem);
        nozzle->SetOn(!nozzle->On());
        AfterEdit(fFocusedItem);
      }
      break;
    case Qt::Key_Menu:
      // Unlike Enter, the menu key never opens the editor.
      if (fFocusedItem && fFocusedItem->Menu() != TCellMenu::None) Activate(fFocusedItem, CellCenter(*fFocusedItem));
      break;
    default: return QWidget::keyPressEvent(e);
  }
  e->accept();
}

void TConfigTableView::focusInEvent(QFocusEvent* e) {
  // The focus lands on a cell: the first arrow key moves from it, and the
  // frame shows where the keys act.
  if (!fFocusedItem && !fIsLocked && !fTable.Sides().empty()) SetFocused(fTable.NeighbourCell(nullptr, 0, 0));
  Invalidate();
  QWidget::focusInEvent(e);
}

void TConfigTableView::focusOutEvent(QFocusEvent* e) {
  Invalidate();
  QWidget::focusOutEvent(e);
}

QPoint TConfigTableView::CellCenter(const TDrawItem& item) const {
  // Global coordinates, because the menus pop up at screen positions.
  return mapToGlobal(R(fLayout.Rect(item)).center().toPoint());
}

// ---- in-place editor ---------------------------------------------------------------------------

void TConfigTableView::OpenEditor(TDrawItem* item) {
  const QRectF r = R(fLayout.Rect(*item));
  const qreal h = r.height();
  // Insets by half the height at the sides and a fifth at top and bottom: a 100x30 cell gives a
  // 70x18 editor.
  beEditor->setGeometry(r.adjusted(h / 2, h / 5, -h / 2, -h / 5).toRect());
  QFont f = font();
  // The text is 90% of the editor's inner height, but never below 6 pixels.
  f.setPixelSize(std::max(6, static_cast<int>(beEditor->contentsRect().height() * 0.9)));
  beEditor->setFont(f);
  // Digits-only cells get a validator parented to the editor; the others have the validator
  // cleared.
  beEditor->setValidator(item->EditorNumberOnly()
                             ? new QRegularExpressionValidator(QRegularExpression("[0-9]*"), beEditor)
                             : nullptr);
  beEditor->setText(QString::fromStdString(item->Text()));
  beEditor->selectAll();
  fEditingItem = item;
  beEditor->show();
  beEditor->setFocus();
}

void TConfigTableView::CloseEditor() {
  // Throws away what was typed and gives the focus back to the view so the arrow keys work again.
  if (!fEditingItem) return;
  fEditingItem = nullptr;
  beEditor->hide();
  setFocus();
}

bool TConfigTableView::CommitEditor() {
  TDrawItem* item = fEditingItem;
  // Returns true when no editor is open. While the message box is up, it returns false and does
  // nothing, so the focus-out the box causes cannot commit a second time.
  if (!item || fShowingError) return !item;
  std::string error;
  if (!item->SetText(beEditor->text().toStdString(), error)) {
    // The box takes the focus; the editor must stay open with what was typed.
    fShowingError = true;
    QMessageBox box(QMessageBox::NoIcon, "Kelmar 740", QString::fromStdString(error), QMessageBox::Ok, this);
    box.exec();
    fShowingError = false;
    beEditor->setFocus();
    beEditor->selectAll();
    return false;
  }
  CloseEditor();
  AfterEdit(item);
  return true;
}

bool TConfigTableView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == beEditor) {
    if (event->type() == QEvent::KeyPress) {
      const int key = static_cast<QKeyEvent*>(event)->key();
      // Enter and Escape are consumed here; every other event goes on to QWidget.
      if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        CommitEditor();
        return true;
      }
      if (key == Qt::Key_Escape) {
        CloseEditor();
        return true;
      }
    } else if (event->type() == QEvent::FocusOut && !fShowingError) {
      // Leaving the cell commits what was typed, checked as on Enter; a
      // window or menu taking the focus for a while is not leaving it.
      const Qt::FocusReason why = static_cast<QFocusEvent*>(event)->reason();
      if (why != Qt::ActiveWindowFocusReason && why != Qt::PopupFocusReason)
        QTimer::singleShot(0, this, [this] {
          if (!fShowingError && !beEditor->hasFocus()) CommitEditor();
        });
    }
  }
  return QWidget::eventFilter(watched, event);
}

void TConfigTableView::AfterEdit(TDrawItem* init) {
  // Passes the edited cell, so the table's error check knows where the change came from.
  fTable.ShowErrors(init, nullptr);
  Invalidate();
  emit Changed();
}

void TConfigTableView::StartResort() {
  motion_ = fLayout.Resort();
  // With no row moving, this finishes at once, the same way the last timer tick does.
  if (!motion_.Moves()) {
    fTable.ShowErrors(nullptr, nullptr);
    Invalidate();
    emit Changed();
    return;
  }
  // Start where the rows were, then slide them on a timer: no event
  // processing inside a loop that a click or a close could re-enter.
  fLayout.ApplyMotion(motion_, 0, kResortSteps);
  // Restarts at step 0; the first tick raises it to 1 before applying.
  animStep_ = 0;
  animTimer_->start();
  Invalidate();
}

}  // namespace kelmar::ui
