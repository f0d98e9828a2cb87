// TfCompare: the differences between the open image and the connected
// device, one row per value, shown before anything is written.
#pragma once

#include <QDialog>

#include <vector>

#include "model/image_compare.h"

class QLabel;
class QTableWidget;

namespace kelmar::ui {

class TfCompare : public QDialog {
  Q_OBJECT
 public:
  explicit TfCompare(QWidget* owner);

  void Fill(const QString& caption, const std::vector<TImageDifference>& diffs);

  QLabel* lCaption;
  QTableWidget* tDiffs;
};

}  // namespace kelmar::ui
