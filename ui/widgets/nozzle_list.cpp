/*
 * Shows the nozzles of a TFuelSide as a five-column table. The model reads the name, fuel,
 * pictures, tooltips and fonts from the side on every data() call. The view turns the mouse
 * position into the model's hot row and turns a left click or Enter into NozzleClicked. The row
 * count is cached in rows_ and changes only through Reload, so it must be called after nozzles are
 * added or removed. RowChanged and AllChanged only ask the view to repaint rows.
 */
#include "ui/widgets/nozzle_list.h"

#include <QFont>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>

#include "model/fuel_side.h"

namespace kelmar::ui {

const std::vector<QIcon>& NozzlePictures() {
  // Built once, on the first call, and shared by every list; data() indexes it by position, so the
  // order must stay as the header lists it.
  static const std::vector<QIcon> icons{QIcon(":/icons/nozzle_active.svg"), QIcon(":/icons/nozzle_lost.svg"),
                                        QIcon(":/icons/nozzle_alarm.svg"), QIcon(":/icons/nozzle_on.svg")};
  return icons;
}

TNozzleListModel::TNozzleListModel(TFuelSide& side, bool doseTip, QObject* parent)
    : QAbstractTableModel(parent), side_(side), doseTip_(doseTip) {}

// Returns the cached rows_, not side_.Count(), so the view sees added or removed nozzles only
// after Reload.
int TNozzleListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }
int TNozzleListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 5; }

bool TNozzleListModel::FreeForDose() const { return side_.Info().status.IsFullReset(); }

QVariant TNozzleListModel::data(const QModelIndex& index, int role) const {
  // A row past the side's current count gives an empty value, which covers a side that shrank
  // before Reload ran.
  if (!index.isValid() || index.row() >= side_.Count()) return {};
  const TFuelNozzle& n = side_.Items(index.row());
  const bool active = side_.ActiveIndex() == index.row();
  const int col = index.column();
  switch (role) {
    case Qt::DisplayRole:
      if (col == 0) return QString("Рукав %1").arg(n.Num());
      if (col == 1) return QString::fromStdString(n.Fuel());
      return {};
    case Qt::DecorationRole:
      if (col == 0 && active) return NozzlePictures()[0];
      if (col == 2 && n.IsLost()) return NozzlePictures()[1];
      if (col == 3 && n.Alarm() != 0) return NozzlePictures()[2];
      if (col == 4 && n.IsOn() != 0) return NozzlePictures()[3];
      return {};
    case Qt::ToolTipRole:
      if (col == 0 && doseTip_ && FreeForDose()) return QString("Кликните для задания дозы");
      if (col == 1 && !n.Fuel().empty()) return QString("Вид топлива");
      if (col == 2 && n.IsLost()) return QString("Нет связи с ТРК");
      if (col == 3 && n.Alarm() != 0) return QString("Аварийный отпуск");
      if (col == 4 && n.IsOn() != 0) return QString("Кран снят");
      return {};
    // The font goes to every column: bold for the active nozzle, and underlined for the hot row
    // only while the side is fully reset, so the hover underline vanishes once dispensing starts
    // even though hotRow_ stays set.
    case Qt::FontRole: {
      QFont f;
      f.setBold(active);
      f.setUnderline(FreeForDose() && index.row() == hotRow_);
      return f;
    }
    default: return {};
  }
}

void TNozzleListModel::Reload() {
  beginResetModel();
  rows_ = side_.Count();
  // The old hot row may not exist after the reset; the next mouse move sets it again.
  hotRow_ = -1;
  endResetModel();
}

void TNozzleListModel::RowChanged(int row) {
  // Rows out of range, including the -1 that SetHotRow passes for "no row", emit nothing.
  if (row >= 0 && row < rows_) emit dataChanged(index(row, 0), index(row, 4));
}

void TNozzleListModel::AllChanged() {
  if (rows_ > 0) emit dataChanged(index(0, 0), index(rows_ - 1, 4));
}

// Repaints both the old and the new hot row, e.g. moving from row 2 to 3 emits for 2 and then 3,
// while moving from -1 to 0 emits only for 0.
void TNozzleListModel::SetHotRow(int row) {
  if (row == hotRow_) return;
  const int old = hotRow_;
  hotRow_ = row;
  RowChanged(old);
  RowChanged(row);
}

TNozzleList::TNozzleList(TNozzleListModel* model, const std::vector<int>& widths, QWidget* parent)
    : QTreeView(parent), model_(model) {
  setModel(model);
  setHeaderHidden(true);
  setRootIsDecorated(false);
  setItemsExpandable(false);
  setUniformRowHeights(true);
  setMouseTracking(true);
  // Chosen with the arrows, set with Enter, as with a click.
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setFocusPolicy(Qt::StrongFocus);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setIconSize(QSize(16, 16));
  header()->setStretchLastSection(false);
  header()->setMinimumSectionSize(16);
  // Columns beyond widths keep their default width; only column 0 can be resized by the user.
  for (int i = 0; i < static_cast<int>(widths.size()); ++i) {
    header()->setSectionResizeMode(i, i == 0 ? QHeaderView::Interactive : QHeaderView::Fixed);
    setColumnWidth(i, widths[static_cast<std::size_t>(i)]);
  }
}

void TNozzleList::Hover(int row) {
  model_->SetHotRow(row);
  // The hand cursor shows only over a row while the side can take a dose.
  const bool hand = row >= 0 && model_->FreeForDose();
  viewport()->setCursor(hand ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void TNozzleList::mouseMoveEvent(QMouseEvent* e) {
  // Over empty space indexAt gives an invalid index whose row is -1, which clears the hot row.
  Hover(indexAt(e->position().toPoint()).row());
  QTreeView::mouseMoveEvent(e);
}

void TNozzleList::mouseReleaseEvent(QMouseEvent* e) {
  const QModelIndex i = indexAt(e->position().toPoint());
  QTreeView::mouseReleaseEvent(e);
  // Emitted after the base handler has moved the current row; a release over empty space or with
  // another button emits nothing.
  if (e->button() == Qt::LeftButton && i.isValid()) emit NozzleClicked(i.row());
}

void TNozzleList::keyPressEvent(QKeyEvent* e) {
  // Both the main Return key and the keypad Enter count; with no current row the key goes to the
  // base handler.
  if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && currentIndex().isValid()) {
    emit NozzleClicked(currentIndex().row());
    e->accept();
    return;
  }
  QTreeView::keyPressEvent(e);
}

void TNozzleList::leaveEvent(QEvent* e) {
  // Leaving the list clears the underline and restores the arrow cursor.
  Hover(-1);
  QTreeView::leaveEvent(e);
}

}  // namespace kelmar::ui
