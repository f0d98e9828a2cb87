// The nozzle list of a side (dispensing page, link-and-status dialog): a
// view over a TFuelSide with the nozzle pictures, their tooltips, the active
// row in bold and, while the dispenser is free, the row under the mouse
// underlined. It takes the focus: the arrows choose a nozzle, Enter acts as
// a click on it.
#pragma once

#include <QAbstractTableModel>
#include <QIcon>
#include <QTreeView>

#include <vector>

namespace kelmar {
class TFuelSide;
}

namespace kelmar::ui {

// Picture 0 active nozzle, 1 no link, 2 emergency dispensing, 3 nozzle lifted.
const std::vector<QIcon>& NozzlePictures();

class TNozzleListModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  // doseTip: the first column tells that a click sets a dose.
  TNozzleListModel(TFuelSide& side, bool doseTip, QObject* parent);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

  // The side's nozzles were added or removed.
  void Reload();
  void RowChanged(int row);
  void AllChanged();
  void SetHotRow(int row);
  int HotRow() const { return hotRow_; }
  bool FreeForDose() const;

 private:
  TFuelSide& side_;
  bool doseTip_;
  int rows_ = 0;
  int hotRow_ = -1;
};

class TNozzleList : public QTreeView {
  Q_OBJECT
 public:
  TNozzleList(TNozzleListModel* model, const std::vector<int>& widths, QWidget* parent);
  TNozzleListModel* Model() const { return model_; }

 signals:
  void NozzleClicked(int row);

 protected:
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void leaveEvent(QEvent* e) override;

 private:
  void Hover(int row);
  TNozzleListModel* model_;
};

}  // namespace kelmar::ui
