#include "ui/pages/config_table_view.h"

#include <QActionGroup>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpressionValidator>
#include <QTimer>

#include <algorithm>

namespace kelmar::ui {

namespace {

constexpr int kResortSteps = 20;
constexpr int kResortStepMs = 8;

QColor C(std::uint32_t rgba) { return QColor::fromRgba(rgba); }
QRectF R(const TRectF& r) { return QRectF(r.X, r.Y, r.Width, r.Height); }

// The cell's outline: rounded at the row's ends.
QPainterPath CellPath(const QRectF& r, TDrawPos pos) {
  QPainterPath path;
  const qreal d = r.height();
  const bool left = pos == dpFirst, right = pos == dpLast;
  if (!left && !right) {
    path.addRect(r);
    return path;
  }
  const qreal rad = std::min(d / 2, r.width() / 2);
  path.moveTo(r.left() + (left ? rad : 0), r.top());
  path.lineTo(r.right() - (right ? rad : 0), r.top());
  if (right) path.arcTo(QRectF(r.right() - 2 * rad, r.top(), 2 * rad, d), 90, -180);
  else path.lineTo(r.right(), r.bottom());
  path.lineTo(r.left() + (left ? rad : 0), r.bottom());
  if (left) path.arcTo(QRectF(r.left(), r.top(), 2 * rad, d), 270, -180);
  else path.lineTo(r.left(), r.top());
  path.closeSubpath();
  return path;
}

QRectF CheckBoxRect(const QRectF& r) { return QRectF(r.left() + 3, r.center().y() - 6.5, 13, 13); }

}  // namespace

// ---- colours --------------------------------------------------------------------------------

std::uint32_t CellBackground(const TDrawItem& item) {
  if (item.Has(isError)) return argb::Red;
  if (dynamic_cast<const TDrawNum*>(&item)) return argb::Chocolate;  // the title row's cells too
  if (item.IsSpace()) return argb::Gray;
  return item.Mode() == imNormal ? argb::BurlyWood : argb::Gray;
}

std::uint32_t CellTextColor(const TDrawItem& item) {
  // Red is the meaning; the text on it must still be read (black: 5.3 : 1).
  if (item.Has(isError)) return argb::Black;
  if (dynamic_cast<const TDrawNum*>(&item)) return argb::Brown;
  if (item.IsSpace() || item.Mode() != imNormal) return argb::DarkSlateGray;
  return item.IsNozzle() ? argb::Chocolate : argb::Brown;
}

// ---- layout ---------------------------------------------------------------------------------

TRectF TConfigTableLayout::Rect(const TDrawSide& row) const {
  const auto it = fRows.find(&row);
  return it == fRows.end() ? TRectF{} : it->second;
}

TRectF TConfigTableLayout::Rect(const TDrawItem& item) const {
  const auto it = fCells.find(&item);
  return it == fCells.end() ? TRectF{} : it->second;
}

void TConfigTableLayout::LayoutCells(const TDrawSide& row, const TRectF& rect) {
  fRows[&row] = rect;
  // The template's total weight (the title row carries it), so padded rows
  // line up with the columns; never less than the row's own, so nothing
  // spills out of a row that has more cells than the template.
  float title = 0, own = 0;
  for (const auto& it : fTable.Title().Items()) title += it->WFactor();
  for (const auto& it : row.Items()) own += it->WFactor();
  const float total = std::max(title, own);
  float x = rect.X;
  for (const auto& it : row.Items()) {
    const float w = total > 0 ? it->WFactor() * (rect.Width / total) : 0;
    fCells[it.get()] = {x, rect.Y, w, rect.Height};
    x += w;
  }
}

void TConfigTableLayout::Layout(float width, float height) {
  fWidth = width;
  fHeight = height;
  fRows.clear();
  fCells.clear();
  const auto& sides = fTable.Sides();
  const float n = static_cast<float>(sides.size());
  fUnit = std::clamp((height - 5) / (5 * n + 6), 1.0f, 10.0f);
  const float u = fUnit;
  LayoutCells(fTable.Title(), {10, u, width - 20, 4 * u + 5});
  for (std::size_t k = 0; k < sides.size(); ++k)
    LayoutCells(*sides[k], {10, 6 * u + 5 + 5 * u * static_cast<float>(k), width - 20, 4 * u});
}

void TConfigTableLayout::SetRowY(const TDrawSide& row, float y) {
  fRows[&row].Y = y;
  for (const auto& it : row.Items()) fCells[it.get()].Y = y;
}

TResortMotion TConfigTableLayout::Resort() {
  std::unordered_map<const TDrawSide*, float> old;
  for (const auto& s : fTable.Sides()) old[s.get()] = Rect(*s).Y;
  fTable.SortRows();
  Layout(fWidth, fHeight);
  TResortMotion m;
  for (const auto& s : fTable.Sides()) {
    m.from.push_back(old[s.get()]);
    m.to.push_back(Rect(*s).Y);
  }
  return m;
}

void TConfigTableLayout::ApplyMotion(const TResortMotion& m, int step, int steps) {
  const auto& sides = fTable.Sides();
  for (std::size_t k = 0; k < sides.size() && k < m.from.size(); ++k)
    SetRowY(*sides[k], m.from[k] + (m.to[k] - m.from[k]) * static_cast<float>(step) / static_cast<float>(steps));
}

TDrawItem* TConfigTableLayout::ItemAt(float x, float y) const {
  for (const auto& s : fTable.Sides()) {
    if (!Rect(*s).Contains(x, y)) continue;
    for (const auto& it : s->Items())
      if (!it->IsSpace() && Rect(*it).Contains(x, y)) return it.get();
  }
  return nullptr;
}

// ---- the view -------------------------------------------------------------------------------

TConfigTableView::TConfigTableView(TConfigTable& table, QWidget* parent)
    : QWidget(parent), fTable(table), fLayout(table) {
  setObjectName("configTable");
  setMouseTracking(true);
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMinimumHeight(60);
  setFocusPolicy(Qt::StrongFocus);

  pmTDrawNum = new QMenu(this);
  pmTDrawNum->setObjectName("pmTDrawNum");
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
  for (int ch = 1; ch <= 7; ++ch) {
    QAction* a = pmTDrawChan->addAction(QString("Канал %1").arg(ch));
    a->setCheckable(true);
    a->setData(ch);
    chanGroup_->addAction(a);
    if (ch == 7) chan7_ = a;
  }
  connect(chanGroup_, &QActionGroup::triggered, this, [this](QAction* a) {
    if (!fFocusedItem) return;
    fTable.SetChannel(*fFocusedItem->Side(), a->data().toInt());
    StartResort();
  });

  pmTDrawProto = new QMenu(this);
  pmTDrawProto->setObjectName("pmTDrawProto");
  protoGroup_ = new QActionGroup(this);
  connect(protoGroup_, &QActionGroup::triggered, this, [this](QAction* a) {
    if (!fFocusedItem) return;
    fTable.SetProto(*fFocusedItem->Side(), a->data().toInt());
    AfterEdit(fFocusedItem);
  });

  beEditor = new QLineEdit(this);
  beEditor->setObjectName("beEditor");
  beEditor->setAlignment(Qt::AlignCenter);
  beEditor->hide();
  beEditor->installEventFilter(this);

  animTimer_ = new QTimer(this);
  animTimer_->setInterval(kResortStepMs);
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

void TConfigTableView::Reload() {
  animTimer_->stop();
  fHotItem = fFocusedItem = nullptr;
  if (fEditingItem) CloseEditor();
  RebuildProtoMenu();
  chan7_->setVisible(fTable.Channel7Offered());
  fLayout.Layout(static_cast<float>(width()), static_cast<float>(height()));
  Invalidate();
}

void TConfigTableView::Revalidate() {
  chan7_->setVisible(fTable.Channel7Offered());
  fTable.ShowErrors(nullptr, nullptr);
  Invalidate();
}

bool TConfigTableView::Animating() const { return animTimer_->isActive(); }

void TConfigTableView::FinishAnimation() {
  if (!animTimer_->isActive()) return;
  animTimer_->stop();
  fLayout.ApplyMotion(motion_, kResortSteps, kResortSteps);
  fTable.ShowErrors(nullptr, nullptr);
  Invalidate();
  emit Changed();
}

void TConfigTableView::RebuildProtoMenu() {
  for (QAction* a : protoGroup_->actions()) {
    protoGroup_->removeAction(a);
    delete a;
  }
  // The last protocol belongs to channel 7 and is not offered.
  for (int i = 0; i < fTable.MenuProtoCount(); ++i) {
    QAction* a = pmTDrawProto->addAction(QString::fromStdString(fTable.ProtoList()[static_cast<std::size_t>(i)]));
    a->setCheckable(true);
    a->setData(i);
    protoGroup_->addAction(a);
  }
}

// ---- painting -----------------------------------------------------------------------------

void TConfigTableView::Invalidate() {
  fCacheDirty = true;
  update();
}

void TConfigTableView::RenderCache() {
  const qreal dpr = devicePixelRatioF();
  if (fCache.size() != size() * dpr) fCache = QPixmap(size() * dpr);
  fCache.setDevicePixelRatio(dpr);
  QPainter p(&fCache);
  p.setRenderHint(QPainter::Antialiasing);
  p.fillRect(rect(), C(argb::DarkGray));
  if (fTable.Info().CurDev == dvR2VzM) {
    QFont f = font();
    f.setPointSize(12);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(rect(), Qt::AlignCenter, QString::fromStdString(NoConfigurationText(dvR2VzM)));
  } else if (!fTable.Sides().empty()) {
    for (const auto& it : fTable.Title().Items()) DrawItem(p, *it, true);
    const TDrawSide* focused = fFocusedItem ? fFocusedItem->Side() : nullptr;
    for (const auto& row : fTable.Sides())
      if (row.get() != focused)
        for (const auto& it : row->Items()) DrawItem(p, *it, false);
    // The focused row last, on top of the others while they slide.
    if (focused)
      for (const auto& it : focused->Items()) DrawItem(p, *it, false);
  }
  fCacheDirty = false;
}

void TConfigTableView::DrawItem(QPainter& p, const TDrawItem& item, bool title) const {
  const QRectF r = R(fLayout.Rect(item)).adjusted(0.5, 0.5, -1.5, -1.5);
  if (r.width() <= 1 || r.height() <= 1) return;
  const QPainterPath path = CellPath(r, item.DrawPos());
  p.fillPath(path.translated(1, 1), Qt::darkGray);  // shadow
  QLinearGradient face(r.topLeft(), r.bottomLeft());
  face.setColorAt(0, Qt::white);
  face.setColorAt(1, C(CellBackground(item)));
  p.fillPath(path, face);
  p.setPen(QPen(C(argb::Gray), 1));
  p.drawPath(path);
  QFont f = font();
  f.setPointSize(title ? 9 : 12);
  p.setFont(f);
  p.setPen(C(CellTextColor(item)));
  const int flags = Qt::AlignCenter | (title ? Qt::TextWordWrap : 0);
  p.drawText(r, flags, QString::fromStdString(item.Text()));
  if (!title && item.IsNozzle() && (item.Has(isHot) || (item.Has(isFocused) && hasFocus())))
    DrawCheckBox(p, static_cast<const TDrawNozzle&>(item));
  if (!title && item.Has(isFocused) && hasFocus()) {
    // Where the keys act.
    p.setPen(QPen(Qt::black, 1.5, Qt::DashLine));
    p.drawPath(CellPath(r.adjusted(2, 2, -2, -2), item.DrawPos()));
  }
}

void TConfigTableView::DrawCheckBox(QPainter& p, const TDrawNozzle& item) const {
  const QRectF box = CheckBoxRect(R(fLayout.Rect(item)));
  QLinearGradient face(box.topLeft(), box.bottomRight());
  face.setColorAt(0, Qt::white);
  face.setColorAt(1, QColor(200, 200, 200));
  p.setPen(QPen(C(argb::Gray), 1));
  p.setBrush(face);
  p.drawRect(box);
  if (item.On()) {
    p.setPen(QPen(C(argb::Gray), 2));
    p.drawLine(QPointF(box.left() + 3, box.center().y()), QPointF(box.left() + 5.5, box.bottom() - 3));
    p.drawLine(QPointF(box.left() + 5.5, box.bottom() - 3), QPointF(box.right() - 2.5, box.top() + 3));
  }
  p.setBrush(Qt::NoBrush);
}

void TConfigTableView::paintEvent(QPaintEvent*) {
  if (fCacheDirty || fCache.size() != size() * devicePixelRatioF()) RenderCache();
  QPainter p(this);
  p.drawPixmap(0, 0, fCache);
}

void TConfigTableView::resizeEvent(QResizeEvent*) {
  CloseEditor();
  fLayout.Layout(static_cast<float>(width()), static_cast<float>(height()));
  Invalidate();
}

// ---- mouse -----------------------------------------------------------------------------------

void TConfigTableView::SetHot(TDrawItem* item) {
  if (item == fHotItem) return;
  if (fHotItem) fHotItem->SetState(fHotItem->State() & ~static_cast<TItemStates>(isHot));
  fHotItem = item;
  if (fHotItem) fHotItem->SetState(fHotItem->State() | isHot);
  setCursor(item && item->CanEdit() ? Qt::PointingHandCursor : Qt::ArrowCursor);
  Invalidate();
}

void TConfigTableView::mouseMoveEvent(QMouseEvent* e) {
  if (fIsLocked || Animating()) return;
  SetHot(fLayout.ItemAt(static_cast<float>(e->position().x()), static_cast<float>(e->position().y())));
}

void TConfigTableView::leaveEvent(QEvent*) { SetHot(nullptr); }

void TConfigTableView::mousePressEvent(QMouseEvent*) {
  if (fIsLocked) return;
  CommitEditor();
}

void TConfigTableView::mouseReleaseEvent(QMouseEvent* e) {
  if (fIsLocked || Animating()) return;
  if (e->button() != Qt::LeftButton && e->button() != Qt::RightButton) return;
  if (fEditingItem) return;  // a refused value keeps its editor
  TDrawItem* item = fLayout.ItemAt(static_cast<float>(e->position().x()), static_cast<float>(e->position().y()));
  SetFocused(item);
  if (!item) return;
  // A nozzle's check box toggles it in place.
  if (item->IsNozzle() && CheckBoxRect(R(fLayout.Rect(*item))).contains(e->position())) {
    auto* nozzle = static_cast<TDrawNozzle*>(item);
    nozzle->SetOn(!nozzle->On());
    AfterEdit(item);
    return;
  }
  Activate(item, e->globalPosition().toPoint());
}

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
      if (side.Channel() == 7) return;
      for (QAction* a : protoGroup_->actions()) a->setChecked(a->data().toInt() == side.Proto());
      pmTDrawProto->popup(at);
      return;
    case TCellMenu::None:
      if (item->CanEdit()) OpenEditor(item);
      return;
  }
}

void TConfigTableView::SetFocused(TDrawItem* item) {
  if (fFocusedItem) fFocusedItem->SetState(fFocusedItem->State() & ~static_cast<TItemStates>(isFocused));
  fFocusedItem = item;
  if (item) item->SetState(item->State() | isFocused);
  Invalidate();
}

// ---- keys ------------------------------------------------------------------------------------

void TConfigTableView::keyPressEvent(QKeyEvent* e) {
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
  return mapToGlobal(R(fLayout.Rect(item)).center().toPoint());
}

// ---- in-place editor ---------------------------------------------------------------------------

void TConfigTableView::OpenEditor(TDrawItem* item) {
  const QRectF r = R(fLayout.Rect(*item));
  const qreal h = r.height();
  beEditor->setGeometry(r.adjusted(h / 2, h / 5, -h / 2, -h / 5).toRect());
  QFont f = font();
  f.setPixelSize(std::max(6, static_cast<int>(beEditor->contentsRect().height() * 0.9)));
  beEditor->setFont(f);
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
  if (!fEditingItem) return;
  fEditingItem = nullptr;
  beEditor->hide();
  setFocus();
}

bool TConfigTableView::CommitEditor() {
  TDrawItem* item = fEditingItem;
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
  fTable.ShowErrors(init, nullptr);
  Invalidate();
  emit Changed();
}

void TConfigTableView::StartResort() {
  motion_ = fLayout.Resort();
  if (!motion_.Moves()) {
    fTable.ShowErrors(nullptr, nullptr);
    Invalidate();
    emit Changed();
    return;
  }
  // Start where the rows were, then slide them on a timer: no event
  // processing inside a loop that a click or a close could re-enter.
  fLayout.ApplyMotion(motion_, 0, kResortSteps);
  animStep_ = 0;
  animTimer_->start();
  Invalidate();
}

}  // namespace kelmar::ui
