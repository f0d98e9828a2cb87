#include "ui/pages/simple_pages.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace kelmar::ui {

namespace {

// A page whose content is still to come, with its controls at the bottom.
QHBoxLayout* BottomRow(QWidget* page) {
  auto* layout = new QVBoxLayout(page);
  layout->addStretch(1);
  auto* row = new QHBoxLayout;
  row->addStretch();
  layout->addLayout(row);
  return row;
}

}  // namespace

TFuelPage::TFuelPage(QWidget* parent) : QWidget(parent) {
  setObjectName("TFuelPage");
  chFuelPoll = new QCheckBox("Непрерывный опрос", this);
  chFuelPoll->setObjectName("chFuelPoll");
  BottomRow(this)->addWidget(chFuelPoll);
}

}  // namespace kelmar::ui
