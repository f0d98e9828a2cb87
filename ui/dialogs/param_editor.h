// TfParEditor: edits the values of one parameter, as one value for the whole
// device or per element in a table, with the parameter's description. It
// changes only the parameter's current values; the page writes them.
#pragma once

#include <QDialog>
#include <QStyledItemDelegate>
#include <QTextBrowser>

#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

namespace kelmar {
class TParam;
class TParamList;
}  // namespace kelmar

namespace kelmar::ui {

class TParamValuesModel;

// Descriptions may come from the network: nothing is loaded for them (no
// images, no style sheets, no search paths); links open only on a click.
class TSafeTextBrowser : public QTextBrowser {
  Q_OBJECT
 public:
  explicit TSafeTextBrowser(QWidget* parent);
  QVariant loadResource(int type, const QUrl& name) override;
};

// What the editor needs to know of the window around it.
struct TEditorContext {
  bool connected = false;   // a device answers (not an opened image)
  bool viewMode = false;
  bool configRead = false;
  std::vector<int> nozzlesPerSide;
};

// A cell editor of the same kind as the single-value editor.
class TParamCellDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  TParamCellDelegate(TParamList& list, QObject* parent) : QStyledItemDelegate(parent), fList(list) {}
  void SetParam(int parIndex) { fPar = parIndex; }
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

 signals:
  void MoveRow(int delta);
  void Refused(const QString& text);

 protected:
  bool eventFilter(QObject* editor, QEvent* event) override;

 private:
  TParamList& fList;
  int fPar = -1;
};

class TfParEditor : public QDialog {
  Q_OBJECT
 public:
  TfParEditor(QWidget* owner, TParamList& list);

  // Edits the parameter; true when "Записать в устройство" was chosen (the
  // current values then hold the edits). Anything else restores the device values.
  bool Execute(int parIndex, const TEditorContext& context = {});
  // Prepares the dialog as Execute does, without showing it (tests, tour).
  void Prepare(int parIndex, const TEditorContext& context);

  QLabel* Label1;
  QLabel* Label2;
  QComboBox* cbValue;
  QLineEdit* meValue;
  QCheckBox* chCommonValue;
  QLineEdit* froEdit;
  QTableView* vstValues;
  TSafeTextBrowser* hvDesc;
  QLabel* lReadOnly;
  QLabel* lInvalid;
  QPushButton* bWrite;
  QPushButton* bCancel;
  QPushButton* bNow;  // "Текущее время": fills the clock's field with the time now and writes it
  // The table of elements, for tests and the tour.
  QAbstractItemModel* Values() const;

 private:
  void SetupValueEditor(TParam& p);
  void ApplySingleValue();
  // The field takes the value every element holds (empty when they differ);
  // answers whether there is one.
  bool ShowCommonValue(TParam& p);
  void UpdateWriteButton();
  bool eventFilter(QObject* watched, QEvent* event) override;
  void UpdateCommonMode();
  void SetCurCtrlEnabled(bool enabled);
  // What the read-only field shows for the single value.
  QString ShownValueText() const;
  QWidget* CurCtrl() const;
  bool SingleValueEditable() const;

  TParamList& fList;
  TParamValuesModel* values_;
  TParamCellDelegate* delegate_;
  int fPar = -1;
  bool fLoading = false;
  bool fValuePresent = false;
  TEditorContext fContext;
};

}  // namespace kelmar::ui
