#include "ui/pages/config_page.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kelmar::ui {

TfrConfig::TfrConfig(QWidget* parent) : QWidget(parent) {
  setObjectName("TfrConfig");
  editor = new QWidget(this);
  editor->setObjectName("configEditor");
  editor->setAutoFillBackground(true);
  QPalette p = editor->palette();
  p.setColor(QPalette::Window, Qt::darkGray);
  editor->setPalette(p);
  lScheme = new QLabel("Схема работы", this);
  cbScheme = new QComboBox(this);
  cbScheme->setObjectName("cbScheme");
  cbScheme->addItems({"Искра, RS-232", "2.0, RS-232", "2.0, RS-485", "Орвекс, RS-232"});
  bReadConfig = new QPushButton("Считать конфигурацию", this);
  bReadConfig->setObjectName("bReadConfig");
  bWriteConfig = new QPushButton("Записать конфигурацию", this);
  bWriteConfig->setObjectName("bWriteConfig");
  auto* row = new QHBoxLayout;
  row->addWidget(lScheme);
  row->addWidget(cbScheme);
  row->addStretch();
  row->addWidget(bReadConfig);
  row->addWidget(bWriteConfig);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(editor, 1);
  layout->addLayout(row);
}

void TfrConfig::Clear() { fInfo.Clear(); }

}  // namespace kelmar::ui
