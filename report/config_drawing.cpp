/*
 * Lays out and paints the configuration table with Qt. TConfigTableLayout keeps a rectangle for
 * each row and cell, keyed by object address. Layout computes these from the widget size, Resort
 * and ApplyMotion slide rows to their new order, and ItemAt hit-tests cells. PaintConfigTable
 * reads those rectangles, so Layout must run before painting or hit-testing. A row or cell the
 * layout does not know gets an empty rectangle and is not drawn.
 */
#include "report/config_drawing.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace kelmar {

namespace {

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
  // The radius is at most half the width, so a narrow cell's arc stays inside it: a cell 12 wide
  // and 20 high gets radius 6.
  const qreal rad = std::min(d / 2, r.width() / 2);
  path.moveTo(r.left() + (left ? rad : 0), r.top());
  path.lineTo(r.right() - (right ? rad : 0), r.top());
  // Sweeping -180 degrees from 90 runs clockwise from the top to the bottom around the right end,
  // a half circle when the radius is half the height.
  if (right) path.arcTo(QRectF(r.right() - 2 * rad, r.top(), 2 * rad, d), 90, -180);
  else path.lineTo(r.right(), r.bottom());
  path.lineTo(r.left() + (left ? rad : 0), r.bottom());
  if (left) path.arcTo(QRectF(r.left(), r.top(), 2 * rad, d), 270, -180);
  else path.lineTo(r.left(), r.top());
  path.closeSubpath();
  return path;
}


void DrawCheckBox(QPainter& p, const TConfigTableLayout& layout, const TDrawNozzle& item) {
  const QRectF box = ConfigCheckBoxRect(R(layout.Rect(item)));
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

void DrawItem(QPainter& p, const TConfigTableLayout& layout, const TDrawItem& item, bool title, const TConfigPaint& how) {
  // The half-pixel inset puts 1-pixel lines on pixel centres, and shrinking the width and height
  // by 2 keeps the shadow, drawn 1 further right and down, inside the cell's rectangle.
  const QRectF r = R(layout.Rect(item)).adjusted(0.5, 0.5, -1.5, -1.5);
  // A cell the layout does not know has an empty rectangle and stops here.
  if (r.width() <= 1 || r.height() <= 1) return;
  const QPainterPath path = CellPath(r, item.DrawPos());
  if (how.shadows) p.fillPath(path.translated(1, 1), Qt::darkGray);
  QLinearGradient face(r.topLeft(), r.bottomLeft());
  face.setColorAt(0, Qt::white);
  face.setColorAt(1, C(CellBackground(item)));
  p.fillPath(path, face);
  p.setPen(QPen(C(argb::Gray), 1));
  p.drawPath(path);
  p.setFont(title ? how.title : how.cell);
  p.setPen(C(CellTextColor(item)));
  const int flags = Qt::AlignCenter | (title ? Qt::TextWordWrap : 0);
  p.drawText(r, flags, QString::fromStdString(item.Text()));
  if (!title && item.Edited()) {
    // Not yet written: a corner marked, apart from the red of an error.
    const qreal k = std::min(r.width(), r.height()) * 0.4;
    // A rounded end has no corner: the mark starts where its arc does.
    const qreal right = r.right() - (item.DrawPos() == dpLast ? r.height() / 2 : 1);
    QPainterPath corner;
    corner.moveTo(right - k, r.top() + 1);
    corner.lineTo(right, r.top() + 1);
    corner.lineTo(right, r.top() + k);
    corner.closeSubpath();
    // Clipping to the outline keeps the mark inside the cell's border.
    p.fillPath(corner.intersected(path), C(argb::Navy));
  }
  // The cast rests on IsNozzle() being true only for TDrawNozzle items.
  if (!title && item.IsNozzle() && (item.Has(isHot) || (item.Has(isFocused) && how.focusShown)))
    DrawCheckBox(p, layout, static_cast<const TDrawNozzle&>(item));
  if (!title && item.Has(isFocused) && how.focusShown) {
    // Where the keys act.
    p.setPen(QPen(Qt::black, 1.5, Qt::DashLine));
    p.drawPath(CellPath(r.adjusted(2, 2, -2, -2), item.DrawPos()));
  }
}

}  // namespace

// A 13 by 13 box, 3 in from the cell's left edge and centred vertically.
QRectF ConfigCheckBoxRect(const QRectF& r) { return QRectF(r.left() + 3, r.center().y() - 6.5, 13, 13); }

// ---- colours --------------------------------------------------------------------------------

std::uint32_t CellBackground(const TDrawItem& item) {
  // The error test comes first, so red wins over every other case below.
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
  // If the title's weights are 1, 2 and 1 and a row's are 1 and 1, the total is 4. Each of the
  // row's cells then gets a quarter of the width and the rest stays empty. With a zero total,
  // every cell gets zero width.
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
  // The title takes 4u+5 at y=u, and each side row takes 4u at a pitch of 5u from 6u+5. Height-5 =
  // u(5n+6) therefore fills the height with a u gap at the bottom. For height 205 and 4 rows, u =
  // 200/26 ≈ 7.7. The clamp keeps u between 1 and 10.
  fUnit = std::clamp((height - 5) / (5 * n + 6), 1.0f, 10.0f);
  const float u = fUnit;
  LayoutCells(fTable.Title(), {10, u, width - 20, 4 * u + 5});
  for (std::size_t k = 0; k < sides.size(); ++k)
    LayoutCells(*sides[k], {10, 6 * u + 5 + 5 * u * static_cast<float>(k), width - 20, 4 * u});
}

void TConfigTableLayout::SetRowY(const TDrawSide& row, float y) {
  // Only the vertical position changes; widths and x stay as Layout set them.
  fRows[&row].Y = y;
  for (const auto& it : row.Items()) fCells[it.get()].Y = y;
}

TResortMotion TConfigTableLayout::Resort() {
  std::unordered_map<const TDrawSide*, float> old;
  // The old positions are keyed by row address, because SortRows changes the order of the rows.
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
    // The row test skips whole rows before their cells are checked. Space cells are never
    // returned.
    if (!Rect(*s).Contains(x, y)) continue;
    for (const auto& it : s->Items())
      if (!it->IsSpace() && Rect(*it).Contains(x, y)) return it.get();
  }
  return nullptr;
}

// ---- painting -------------------------------------------------------------------------------

void PaintConfigTable(QPainter& p, const TConfigTable& table, const TConfigTableLayout& layout, const QRectF& area,
                      const TConfigPaint& how) {
  p.setRenderHint(QPainter::Antialiasing);
  p.fillRect(area, C(argb::DarkGray));
  // For this device a centred text replaces the table.
  if (table.Info().CurDev == dvR2VzM) {
    QFont f = how.cell;
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(area, Qt::AlignCenter, QString::fromStdString(NoConfigurationText(dvR2VzM)));
    return;
  }
  // Without side rows, nothing is painted over the background, not even the title.
  if (table.Sides().empty()) return;
  for (const auto& it : table.Title().Items()) DrawItem(p, layout, *it, true, how);
  for (const auto& row : table.Sides())
    if (row.get() != how.focusedRow)
      for (const auto& it : row->Items()) DrawItem(p, layout, *it, false, how);
  // The focused row last, on top of the others while they slide.
  if (how.focusedRow)
    for (const auto& it : how.focusedRow->Items()) DrawItem(p, layout, *it, false, how);
}

}  // namespace kelmar
