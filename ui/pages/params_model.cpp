/*
 * Presents a flat parameter list as a two-level Qt tree and filters it. TParamTreeModel groups
 * list indexes by each parameter's group number. Group rows carry kGroupId as their internal id,
 * while a parameter row carries its group's position in fGroups, which is how parent() finds its
 * way back without storing pointers. Rebuild must run whenever the list changes shape, because
 * every index holds those positions; Refresh and RefreshParam only repaint. TParamFilterModel sits
 * over the tree and asks it, row by row, whether a parameter is shown or a group still has a shown
 * parameter.
 */
#include "ui/pages/params_model.h"

#include <QApplication>
#include <QBrush>
#include <QFont>
#include <QPalette>

#include <exception>
#include <map>

#include "model/param_view.h"
#include "parsinfo/param_list.h"

namespace kelmar::ui {

TParamTreeModel::TParamTreeModel(TParamList& list, QObject* parent) : QAbstractItemModel(parent), fList(list) {}

void TParamTreeModel::Rebuild() {
  beginResetModel();
  fGroups.clear();
  // Maps a group number to its position in fGroups, so groups keep the order of their first
  // parameter: groups 5, 2, 5 give rows for 5 then 2, and the 5 row holds list indexes 0 and 2.
  std::map<int, std::size_t> at;
  for (int i = 0; i < fList.Count(); ++i) {
    const int g = fList.Items(i).Group();
    auto it = at.find(g);
    if (it == at.end()) {
      it = at.emplace(g, fGroups.size()).first;
      // A new group starts with an empty caption, so its value column shows nothing until
      // SetGroupData.
      fGroups.push_back({g, {}, {}});
    }
    fGroups[it->second].pars.push_back(i);
  }
  endResetModel();
}

void TParamTreeModel::Refresh() {
  for (int g = 0; g < static_cast<int>(fGroups.size()); ++g) {
    const QModelIndex parent = index(g, 0);
    // Each group row and its whole block of children go out as one range each; a group with no
    // parameters has no child range to send.
    emit dataChanged(index(g, 0), index(g, ColCount - 1));
    if (!fGroups[static_cast<std::size_t>(g)].pars.empty())
      emit dataChanged(index(0, 0, parent),
                       index(static_cast<int>(fGroups[static_cast<std::size_t>(g)].pars.size()) - 1, ColCount - 1, parent));
  }
}

void TParamTreeModel::RefreshParam(int parIndex) {
  // An index that is in no group yields an invalid index, and nothing is emitted.
  const QModelIndex i = IndexOfParam(parIndex);
  if (i.isValid()) emit dataChanged(i, i.siblingAtColumn(ColCount - 1));
}

bool TParamTreeModel::IsGroup(const QModelIndex& index) const {
  // The all-ones id can never equal a position in fGroups, so it alone tells group rows from
  // parameter rows.
  return index.isValid() && index.internalId() == kGroupId;
}

int TParamTreeModel::ParIndex(const QModelIndex& index) const {
  if (!index.isValid() || IsGroup(index)) return -1;
  // For a parameter row the internal id is the group's position and the row is the place inside
  // that group's pars.
  return fGroups[index.internalId()].pars[static_cast<std::size_t>(index.row())];
}

int TParamTreeModel::GroupOf(const QModelIndex& index) const {
  if (!index.isValid()) return -1;
  // A group row finds its entry by its row, a parameter row by its internal id.
  const std::size_t g = IsGroup(index) ? static_cast<std::size_t>(index.row()) : index.internalId();
  return fGroups[g].group;
}

void TParamTreeModel::SetGroupData(int groupRow, const QString& caption) {
  fGroups[static_cast<std::size_t>(groupRow)].data = caption;
  // Refresh repaints the whole tree, so the new caption appears in the group's value column.
  Refresh();
}

QModelIndex TParamTreeModel::IndexOfParam(int parIndex, int column) const {
  // Linear search over all groups; the first match wins.
  for (std::size_t g = 0; g < fGroups.size(); ++g)
    for (std::size_t r = 0; r < fGroups[g].pars.size(); ++r)
      if (fGroups[g].pars[r] == parIndex) return createIndex(static_cast<int>(r), column, static_cast<quintptr>(g));
  return {};
}

QModelIndex TParamTreeModel::index(int row, int column, const QModelIndex& parent) const {
  if (row < 0 || column < 0 || column >= ColCount) return {};
  // At the top level only group rows exist.
  if (!parent.isValid()) return row < static_cast<int>(fGroups.size()) ? createIndex(row, column, kGroupId) : QModelIndex();
  // Parameter rows have no children.
  if (!IsGroup(parent)) return {};
  const auto g = static_cast<std::size_t>(parent.row());
  return row < static_cast<int>(fGroups[g].pars.size()) ? createIndex(row, column, static_cast<quintptr>(g)) : QModelIndex();
}

QModelIndex TParamTreeModel::parent(const QModelIndex& child) const {
  if (!child.isValid() || IsGroup(child)) return {};
  // The parent group row is rebuilt from the child's internal id, always at column 0.
  return createIndex(static_cast<int>(child.internalId()), 0, kGroupId);
}

int TParamTreeModel::rowCount(const QModelIndex& parent) const {
  if (!parent.isValid()) return static_cast<int>(fGroups.size());
  // Only column 0 of a group row has children, as tree views expect.
  if (IsGroup(parent) && parent.column() == 0) return static_cast<int>(fGroups[static_cast<std::size_t>(parent.row())].pars.size());
  return 0;
}

int TParamTreeModel::columnCount(const QModelIndex&) const { return ColCount; }

QVariant TParamTreeModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  if (IsGroup(index)) {
    const TGroupRow& g = fGroups[static_cast<std::size_t>(index.row())];
    switch (role) {
      case Qt::DisplayRole:
        // The caption stands in the wide name column, where it is readable.
        if (index.column() == ColName) {
          // GroupRowText may throw; the exception's message is then shown as the caption, so it
          // never leaves data().
          try {
            return QString::fromStdString(GroupRowText(g.group));
          } catch (const std::exception& e) {
            return QString::fromUtf8(e.what());
          }
        }
        // The value column shows the instance caption stored by SetGroupData; the code column
        // stays empty.
        return index.column() == ColValue ? g.data : QString();
      case Qt::FontRole: {
        QFont f = QApplication::font();
        f.setBold(true);
        return f;
      }
      case Qt::BackgroundRole: return QApplication::palette().brush(QPalette::Button);
      case Qt::TextAlignmentRole: return index.column() == ColValue ? int(Qt::AlignCenter) : QVariant();
      default: return {};
    }
  }
  const TParam& p = fList.Items(ParIndex(index));
  switch (role) {
    case Qt::DisplayRole:
      switch (index.column()) {
        case ColCode: return QString::fromStdString(p.CodeStr());
        case ColName: return QString::fromStdString(ParamNameText(p));
        default: return QString::fromStdString(ParamValueText(p));
      }
    case Qt::ForegroundRole: {
      // An unsupported parameter is greyed in every column before any value colour is looked at.
      if (!p.Supported()) return QApplication::palette().brush(QPalette::Disabled, QPalette::Text);
      if (index.column() != ColValue) return {};
      switch (ParamValueColor(p)) {
        case TValueColor::Red: return QBrush(Qt::red);
        case TValueColor::Green: return QBrush(QColor(0, 128, 0));
        case TValueColor::Blue: return QBrush(Qt::blue);
        default: return {};
      }
    }
    case Qt::TextAlignmentRole: return index.column() == ColValue ? int(Qt::AlignCenter) : QVariant();
    case Qt::ToolTipRole: {
      if (index.column() != ColValue) return {};
      const std::string tip = ParamValueToolTip(p);
      // An empty tip gives no tooltip at all rather than an empty one.
      return tip.empty() ? QVariant() : QVariant(QString::fromStdString(tip));
    }
    default: return {};
  }
}

QVariant TParamTreeModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal) return {};
  if (role == Qt::DisplayRole) {
    // The names follow ColCode, ColName and ColValue, and section indexes the array directly.
    static const char* const kNames[] = {"Код", "Название", "Значение"};
    return QString(kNames[section]);
  }
  if (role == Qt::TextAlignmentRole && section != ColName) return int(Qt::AlignCenter);
  return {};
}

// ---- filter ---------------------------------------------------------------------------------

TParamFilterModel::TParamFilterModel(TParamList& list, QObject* parent) : QSortFilterProxyModel(parent), fList(list) {
  // Acceptance is decided by filterAcceptsRow alone, where a group already looks at its children.
  setRecursiveFilteringEnabled(false);
}

void TParamFilterModel::SetFilterText(const QString& text) {
  fText = text.toStdString();
  invalidateFilter();
}

void TParamFilterModel::SetHideUnsupported(bool hide) {
  fHide = hide;
  invalidateFilter();
}

bool TParamFilterModel::ParamShown(int parIndex) const {
  const TParam& p = fList.Items(parIndex);
  // A parameter shows when it is supported or hiding is off, and in either case the filter text
  // must match.
  return (p.Supported() || !fHide) && FilterMatches(p, fText);
}

bool TParamFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
  // The source is taken to be the TParamTreeModel set in the page.
  auto* src = static_cast<TParamTreeModel*>(sourceModel());
  const QModelIndex i = src->index(sourceRow, 0, sourceParent);
  if (!src->IsGroup(i)) return ParamShown(src->ParIndex(i));
  // A group is accepted as soon as one of its parameters would be, so an empty group is always
  // hidden.
  for (int r = 0; r < src->rowCount(i); ++r)
    if (ParamShown(src->ParIndex(src->index(r, 0, i)))) return true;
  return false;
}

}  // namespace kelmar::ui
