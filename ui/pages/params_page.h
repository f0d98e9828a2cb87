// The parameters page: the grouped parameter tree (vstParams) with its
// filter, "Скрывать неподдерживаемые", instance menus, copy commands and
// "Считать все"; a double-click opens the value editor and writes what was
// changed.
#pragma once

#include <QTreeView>
#include <QWidget>

#include <functional>
#include <string>

#include "common/err_code.h"

class QCheckBox;
class QLineEdit;
class QMenu;
class QPushButton;

namespace kelmar {
class TParamList;
}

namespace kelmar::ui {

class TSessionAdapter;
enum class TDocumentPart;
class TfParEditor;
class TParamTreeModel;
class TParamFilterModel;

// The tree: Ctrl+C and Ctrl+Insert copy "code name" of a parameter row and
// nothing of a group row (a view would otherwise copy the current cell).
class TParamTree : public QTreeView {
  Q_OBJECT
 public:
  using QTreeView::QTreeView;
  std::function<void()> onCopy;
  std::function<void()> onEdit;     // Enter or F2
  std::function<void()> onMenuKey;  // the context-menu key

 protected:
  void keyPressEvent(QKeyEvent* e) override;
};

// The item style sheet of a view (its class name given): grid lines, and
// the selected, selected-unfocused and disabled states each readable.
QString ItemViewStyleSheet(const QString& view);

class TParamsPage : public QWidget {
  Q_OBJECT
 public:
  TParamsPage(TSessionAdapter& session, QWidget* parent);

  // A new device kind: groups in the order of their first parameter, all expanded.
  void RebuildTree();
  void RefreshValues();
  // Reads every parameter; then (the save-image chain) learns whether they are known.
  void StartReadParams(std::function<void(bool)> then = {});
  void StartWriteParam(int parIndex);
  // Opens the editor for a parameter and writes its changes when asked to.
  void EditParam(int parIndex);
  void ApplyHideUnsupported();

  // The copy commands on the current row: code + name, value, whole row.
  QString RowText(bool code, bool name, bool value) const;
  void CopyCodeAndName();
  // The instance menu of a group row, as it would pop up.
  QMenu* BuildInstanceMenu(const QModelIndex& groupRow);

  TParamTree* vstParams;
  QLineEdit* eFilter;
  QCheckBox* chHideUnusedParams;
  QPushButton* bReadAll;
  QAction* pmiJira;
  TfParEditor* Editor() const { return editor_; }
  QMenu* RowMenu() const { return pmTree_; }
  TParamTreeModel* Model() const { return model_; }
  TParamFilterModel* Filter() const { return filter_; }

 private:
  void ShowContextMenu(const QPoint& at);
  void OnRowClicked(const QModelIndex& proxyIndex);
  // The instance menu on a group row, the row menu on a parameter row.
  void MenuKey();
  int CurrentParIndex() const;
  // The values a read (or an opened image) left in the document, shown.
  void ShowDocument(TDocumentPart part);

  TSessionAdapter& fSession;
  TParamList& fList;
  TParamTreeModel* model_;
  TParamFilterModel* filter_;
  TfParEditor* editor_;
  QMenu* pmTree_;
};

}  // namespace kelmar::ui
