// TfCheckStatus: polls the state of one side (link check) and lists its
// nozzles with their state. Closes when it loses activation.
#pragma once

#include <QDialog>

#include "model/fuel_side.h"

class QLabel;
class QPushButton;
class QSpinBox;

namespace kelmar::ui {

class TSessionAdapter;
class TNozzleList;
class TNozzleListModel;

class TfCheckStatus : public QDialog {
  Q_OBJECT
 public:
  TfCheckStatus(TSessionAdapter& session, QWidget* owner);
  ~TfCheckStatus() override;

  void Test();
  TFuelSide& Side() { return fSide; }

  QSpinBox* seSide;
  QPushButton* bTest;
  QLabel* pStatus;
  TNozzleList* vstFuelNozzles;

 protected:
  bool event(QEvent* e) override;

 private:
  void ShowPanel(const QColor& back, const QColor& text, const QString& caption);

  TSessionAdapter& session_;
  TFuelSide fSide;
  TNozzleListModel* model_;
};

}  // namespace kelmar::ui
