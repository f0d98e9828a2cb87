#include "ui/dialogs/port_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace kelmar::ui {

TfPort::TfPort(QWidget* owner) : QDialog(owner) {
  setObjectName("TfPort");
  setWindowTitle("Параметры связи");
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  cbPort = new QComboBox(this);
  cbPort->setObjectName("cbPort");
  // Any path may be typed: a /dev/serial/by-id link, a pseudo-terminal.
  cbPort->setEditable(true);
  cbPort->setInsertPolicy(QComboBox::NoInsert);
  cbPort->setMinimumWidth(220);
  ePass = new QLineEdit(this);
  ePass->setObjectName("ePass");
  ePass->setEchoMode(QLineEdit::Password);
  chOverMode = new QCheckBox("Через Орвекс-288", this);
  chOverMode->setObjectName("chOverMode");
  bEnter = new QPushButton("OK", this);
  bEnter->setObjectName("bEnter");
  bEnter->setDefault(true);

  auto* form = new QFormLayout;
  form->addRow("COM-порт", cbPort);
  form->addRow("Пароль (если требуется)", ePass);
  form->addRow(QString(), chOverMode);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(bEnter);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addLayout(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);

  // Enter in the port field is the button's, every time: the field's inline
  // completion would otherwise take the first Enter once it has completed a
  // name (the box hands its keys to its line edit directly).
  cbPort->installEventFilter(this);
  cbPort->lineEdit()->installEventFilter(this);

  connect(bEnter, &QPushButton::clicked, this, [this] {
    accept();
    emit EnterPressed();
  });
}

bool TfPort::eventFilter(QObject* watched, QEvent* e) {
  if ((watched == cbPort || watched == cbPort->lineEdit()) && e->type() == QEvent::KeyPress) {
    const auto* k = static_cast<QKeyEvent*>(e);
    if ((k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) &&
        !(k->modifiers() & ~(Qt::KeypadModifier | Qt::ControlModifier)) && bEnter->isEnabled()) {
      bEnter->click();
      return true;
    }
  }
  return QDialog::eventFilter(watched, e);
}

void TfPort::FillPorts(const std::vector<std::string>& names, const QString& selectedPort) {
  cbPort->clear();
  // The chosen port is an item of its own, first when the system does not
  // list it: whatever the box does with its current item, the field keeps
  // the port the technician typed or stored.
  if (!selectedPort.isEmpty() &&
      std::find(names.begin(), names.end(), selectedPort.toStdString()) == names.end())
    cbPort->addItem(selectedPort);
  for (const auto& n : names) cbPort->addItem(QString::fromStdString(n));
  cbPort->setCurrentIndex(cbPort->findText(selectedPort));
}

void TfPort::PrepareFor(const QString& caption, bool editable) {
  bEnter->setText(caption);
  cbPort->setEnabled(editable);
  ePass->setEnabled(editable);
  chOverMode->setEnabled(editable);
}

QString TfPort::PortName() const { return cbPort->currentText().trimmed(); }
QString TfPort::Password() const { return ePass->text(); }
void TfPort::SetPassword(const QString& text) { ePass->setText(text); }
bool TfPort::OverMode() const { return chOverMode->isChecked(); }
bool TfPort::OverModeEnabled() const { return chOverMode->isEnabled(); }

}  // namespace kelmar::ui
