/*
 * Shows the differences between the open image and the device in a read-only, row-selected table
 * with four text columns. Fill replaces the caption and every row at once.
 */
#include "ui/dialogs/compare_dialog.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QPushButton>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

namespace kelmar::ui {

TfCompare::TfCompare(QWidget* owner) : QDialog(owner) {
  setObjectName("TfCompare");
  setWindowTitle("Сравнение образа с устройством");
  lCaption = new QLabel(this);
  // The table starts with no rows; Fill sets its rows.
  tDiffs = new QTableWidget(0, 4, this);
  tDiffs->setObjectName("tDiffs");
  tDiffs->setHorizontalHeaderLabels({"Параметр", "Регистр", "В образе", "В устройстве"});
  tDiffs->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tDiffs->setSelectionBehavior(QAbstractItemView::SelectRows);
  tDiffs->verticalHeader()->hide();
  tDiffs->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  buttons->button(QDialogButtonBox::Close)->setText("Закрыть");
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(lCaption);
  layout->addWidget(tDiffs, 1);
  layout->addWidget(buttons);
  resize(640, 400);
}

// Sets the row count to the number of differences and fills each row with name, register, image
// value and device value. An empty vector leaves only the caption and headers.
void TfCompare::Fill(const QString& caption, const std::vector<TImageDifference>& diffs) {
  lCaption->setText(caption);
  tDiffs->setRowCount(static_cast<int>(diffs.size()));
  for (int r = 0; r < static_cast<int>(diffs.size()); ++r) {
    const TImageDifference& d = diffs[static_cast<std::size_t>(r)];
    const std::string cells[] = {d.what, d.addr, d.image, d.device};
    for (int c = 0; c < 4; ++c) tDiffs->setItem(r, c, new QTableWidgetItem(QString::fromStdString(cells[c])));
  }
  // After fitting the columns to their contents, the first column is set to stretch again so that
  // it takes the remaining width.
  tDiffs->resizeColumnsToContents();
  tDiffs->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
}

}  // namespace kelmar::ui
