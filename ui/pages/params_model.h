// The Qt item model of the parameters tree: group rows over parameter rows,
// three columns, texts and colours from model/param_view. It keeps the
// group row's chosen instance caption and adds no rules of its own.
#pragma once

#include <QAbstractItemModel>
#include <QSortFilterProxyModel>

#include <string>
#include <vector>

namespace kelmar {
class TParamList;
}

namespace kelmar::ui {

class TParamTreeModel : public QAbstractItemModel {
  Q_OBJECT
 public:
  enum { ColCode, ColName, ColValue, ColCount };
  explicit TParamTreeModel(TParamList& list, QObject* parent = nullptr);

  // Groups in the order of their first parameter.
  void Rebuild();
  // Values changed: repaint every row.
  void Refresh();
  void RefreshParam(int parIndex);

  bool IsGroup(const QModelIndex& index) const;
  // The parameter's index in the list; -1 for a group row.
  int ParIndex(const QModelIndex& index) const;
  // The group number of a group row.
  int GroupOf(const QModelIndex& index) const;
  void SetGroupData(int groupRow, const QString& caption);
  QModelIndex IndexOfParam(int parIndex, int column = 0) const;

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  struct TGroupRow {
    int group = 0;
    QString data;          // the chosen instance
    std::vector<int> pars;  // indexes into the list
  };
  static constexpr quintptr kGroupId = ~quintptr(0);

  TParamList& fList;
  std::vector<TGroupRow> fGroups;
};

// Filter text and "hide unsupported" combined; a group shows while one of
// its parameters does.
class TParamFilterModel : public QSortFilterProxyModel {
  Q_OBJECT
 public:
  TParamFilterModel(TParamList& list, QObject* parent);
  void SetFilterText(const QString& text);
  void SetHideUnsupported(bool hide);

 protected:
  bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

 private:
  bool ParamShown(int parIndex) const;
  TParamList& fList;
  std::string fText;
  bool fHide = true;
};

}  // namespace kelmar::ui
