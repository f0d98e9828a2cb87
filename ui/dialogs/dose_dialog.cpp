/*
 * Asks for a dose for one nozzle through a modal dialog that is built once and reused, so the
 * fields keep what was typed between uses. Execute sets up the nozzle and runs the dialog. The
 * button runs TryAccept, which hands the raw field texts to CheckDose and either accepts with the
 * checked result or reports the first problem and keeps the dialog open.
 */
#include "ui/dialogs/dose_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "model/dose_rules.h"

namespace kelmar::ui {

TfDoseDlg::TfDoseDlg(QWidget* owner) : QDialog(owner) {
  setObjectName("TfDoseDlg");
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  eDose = new QLineEdit(this);
  eDose->setObjectName("eDose");
  cbType = new QComboBox(this);
  cbType->setObjectName("cbType");
  // The combo's item order is the unit order: TryAccept turns the current index straight into a
  // TDoseUnit.
  for (const std::string& name : DoseUnitNames()) cbType->addItem(QString::fromStdString(name));
  cbType->setCurrentIndex(kDefaultDoseUnit);
  chFullTank = new QCheckBox("До полного бака", this);
  chFullTank->setObjectName("chFullTank");
  ePrice = new QLineEdit(this);
  ePrice->setObjectName("ePrice");
  eDensity = new QLineEdit(this);
  eDensity->setObjectName("eDensity");
  bOk = new QPushButton("Задать дозу", this);
  bOk->setObjectName("bOk");
  bOk->setDefault(true);

  auto* grid = new QGridLayout;
  grid->addWidget(new QLabel("Доза", this), 0, 0);
  grid->addWidget(eDose, 0, 1);
  grid->addWidget(cbType, 0, 2);
  grid->addWidget(chFullTank, 1, 1, 1, 2);
  grid->addWidget(new QLabel("Цена*", this), 2, 0);
  grid->addWidget(ePrice, 2, 1);
  grid->addWidget(new QLabel("рублей", this), 2, 2);
  grid->addWidget(new QLabel("Плотность*", this), 3, 0);
  grid->addWidget(eDensity, 3, 1);
  grid->addWidget(new QLabel("кг/м<sup>3</sup>", this), 3, 2);
  auto* bottom = new QHBoxLayout;
  auto* note = new QLabel("* опционально", this);
  note->setStyleSheet("color: gray;");
  bottom->addWidget(note);
  bottom->addStretch();
  bottom->addWidget(bOk);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addLayout(bottom);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  connect(bOk, &QPushButton::clicked, this, &TfDoseDlg::TryAccept);
}

// The side number is not used. The message from any earlier run is cleared so that LastMessage
// describes this run only, and info is written only when the dialog ends accepted.
bool TfDoseDlg::Execute(std::int32_t /*side*/, std::int32_t nozzle, TFuelDoseInfo& info) {
  nozzle_ = nozzle;
  lastMessage_.clear();
  setWindowTitle(QString::fromStdString(DoseDialogCaption(nozzle)));
  eDose->setFocus();
  if (exec() != QDialog::Accepted) return false;
  info = result_;
  return true;
}

void TfDoseDlg::TryAccept() {
  TDoseInput in;
  in.nozzle = nozzle_;
  in.unit = static_cast<TDoseUnit>(cbType->currentIndex());
  in.fullTank = chFullTank->isChecked();
  in.dose = eDose->text().toStdString();
  in.price = ePrice->text().toStdString();
  in.density = eDensity->text().toStdString();
  // All conversion and range rules live in CheckDose; the dialog only passes the texts and the
  // choices on.
  const TDoseCheck check = CheckDose(in);
  if (check.Ok()) {
    result_ = check.info;
    accept();
    return;
  }
  // One message at a time, on the field it concerns.
  const TDoseMessage& m = check.messages.front();
  // The message's field index picks the widget to focus: 0 is the unit, 1 the dose, 2 the price
  // and 3 the density.
  QWidget* fields[] = {cbType, eDose, ePrice, eDensity};
  lastMessage_ = QString::fromStdString(m.text);
  QMessageBox::warning(this, "Предупреждение", lastMessage_);
  fields[m.field]->setFocus();
}

}  // namespace kelmar::ui
