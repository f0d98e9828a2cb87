// TfDoseDlg: the dose of one nozzle (amount and unit, full tank, optional
// price and density). The fields keep their contents between uses; the
// checks are model/dose_rules'.
#pragma once

#include <QDialog>

#include <cstdint>

#include "common/records.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace kelmar::ui {

class TfDoseDlg : public QDialog {
  Q_OBJECT
 public:
  explicit TfDoseDlg(QWidget* owner);

  // Shows the dialog modally for the nozzle; on "Задать дозу" with valid
  // fields fills info and returns true.
  bool Execute(std::int32_t side, std::int32_t nozzle, TFuelDoseInfo& info);
  // The message of the last refused try ("" when none), for tests and the tour.
  QString LastMessage() const { return lastMessage_; }

  QLineEdit* eDose;
  QComboBox* cbType;
  QCheckBox* chFullTank;
  QLineEdit* ePrice;
  QLineEdit* eDensity;
  QPushButton* bOk;

 private:
  void TryAccept();

  std::int32_t nozzle_ = 0;
  TFuelDoseInfo result_;
  QString lastMessage_;
};

}  // namespace kelmar::ui
