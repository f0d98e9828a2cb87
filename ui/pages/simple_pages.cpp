#include "ui/pages/simple_pages.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPushButton>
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

TTerminalPage::TTerminalPage(QWidget* parent) : QWidget(parent) {
  setObjectName("TTerminalPage");
  bTermSend = new QPushButton("Отправить", this);
  bTermSend->setObjectName("bTermSend");
  BottomRow(this)->addWidget(bTermSend);
}

TDisplayTestPage::TDisplayTestPage(QWidget* parent) : QWidget(parent) {
  setObjectName("TDisplayTestPage");
  chWatchCard = new QCheckBox("Следить за приложенной картой", this);
  chWatchCard->setObjectName("chWatchCard");
  BottomRow(this)->addWidget(chWatchCard);
}

}  // namespace kelmar::ui
