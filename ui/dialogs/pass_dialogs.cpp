/*
 * Builds the two password dialogs from shared helpers: DigitsField makes a masked, digits-only
 * field, FixedDialog sets the name, caption and a title bar with just a close button, and
 * RoomForTitle widens the fixed-size layout so the caption fits. TfPass keeps its change button
 * enabled only while both fields hold the same text. Execute clears the fields before each modal
 * run, so Pass and NewText read what was typed in that run. TfMultiPass only lays out two digit
 * fields and accepts or rejects.
 */
#include "ui/dialogs/pass_dialogs.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "model/connection_rules.h"

namespace kelmar::ui {

namespace {

// The pattern allows empty text, so a blank field is valid; with maxLength 6 the field holds at
// most six digits. The validator is parented to the field, so it is deleted with it.
QLineEdit* DigitsField(QWidget* parent, int maxLength, const QString& name) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(name);
  e->setMaxLength(maxLength);
  e->setEchoMode(QLineEdit::Password);
  e->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), e));
  return e;
}

void FixedDialog(QDialog* d, const QString& name, const QString& caption) {
  d->setObjectName(name);
  d->setWindowTitle(caption);
  // The flags are replaced, not added to, so no minimize, maximize or help buttons appear.
  d->setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
}

// A fixed-size dialog is as wide as its fields; the title bar (its caption
// in the title font, the icon and the close button) must fit it whole.
void RoomForTitle(QVBoxLayout* layout, const QDialog* d) {
  QFont title = d->font();
  title.setBold(true);
  constexpr int kTitleButtons = 96;
  // The caption is measured in the dialog's font made bold, plus a fixed 96 px allowance; a
  // caption 200 px wide gives a 296 px spacer.
  const int width = QFontMetrics(title).horizontalAdvance(d->windowTitle()) + kTitleButtons;
  // Zero height and a fixed width: the spacer sets the dialog's minimum width without adding
  // height.
  layout->addSpacerItem(new QSpacerItem(width, 0, QSizePolicy::Fixed, QSizePolicy::Minimum));
}

}  // namespace

TfPass::TfPass(QWidget* owner) : QDialog(owner) {
  FixedDialog(this, "TfPass", "Смена пароля администратора");
  Edit1 = DigitsField(this, 6, "Edit1");
  Edit2 = DigitsField(this, 6, "Edit2");
  auto* note = new QLabel("* Для сброса пароля оставьте поля пустыми", this);
  note->setObjectName("Label3");
  auto* cancel = new QPushButton("Отмена", this);
  cancel->setObjectName("Button1");
  Button2 = new QPushButton("Изменить", this);
  Button2->setObjectName("Button2");
  // Enter in the fields changes the password (when they agree); never a silent cancel.
  Button2->setDefault(true);
  // With autoDefault off, Tab focus on Cancel does not make it the default, so Enter still goes to
  // Button2.
  cancel->setAutoDefault(false);
  auto* grid = new QGridLayout;
  grid->addWidget(new QLabel("Новый пароль", this), 0, 0);
  grid->addWidget(new QLabel("Подтверждение", this), 0, 1);
  grid->addWidget(Edit1, 1, 0);
  grid->addWidget(Edit2, 1, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(cancel);
  buttons->addWidget(Button2);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addWidget(note);
  layout->addLayout(buttons);
  RoomForTitle(layout, this);
  // The dialog takes its layout's size hint and cannot be resized, so the spacer above decides the
  // width.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  connect(Edit1, &QLineEdit::textChanged, this, [this] { UpdateButton(); });
  connect(Edit2, &QLineEdit::textChanged, this, [this] { UpdateButton(); });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  // A click accepts only when the two texts match; otherwise the dialog stays open.
  connect(Button2, &QPushButton::clicked, this, [this] {
    if (Edit1->text() == Edit2->text()) accept();
  });
}

bool TfPass::Execute() {
  Edit1->clear();
  Edit2->clear();
  // Two cleared fields are equal, so the button starts enabled: empty fields are the reset case
  // the note offers.
  UpdateButton();
  return exec() == QDialog::Accepted;
}

std::int64_t TfPass::Pass() const {
  // The dialog does no parsing itself; NewAdminPassword turns the two texts into the result.
  return NewAdminPassword(Edit1->text().toStdString(), Edit2->text().toStdString());
}

// Only Edit1 is returned, with no check against Edit2.
QString TfPass::NewText() const { return Edit1->text(); }

void TfPass::UpdateButton() { Button2->setEnabled(Edit1->text() == Edit2->text()); }

// Fields take up to ten digits, and OK accepts whatever they hold; callers read eAdmin and eUst
// directly.
TfMultiPass::TfMultiPass(QWidget* owner) : QDialog(owner) {
  FixedDialog(this, "TfMultiPass", "Пароли");
  eAdmin = DigitsField(this, 10, "eAdmin");
  eUst = DigitsField(this, 10, "eUst");
  auto* cancel = new QPushButton("Отмена", this);
  bOk = new QPushButton("OK", this);
  bOk->setObjectName("bOk");
  bOk->setDefault(true);
  auto* grid = new QGridLayout;
  grid->addWidget(new QLabel("Пароль администратора", this), 0, 0);
  grid->addWidget(eAdmin, 0, 1);
  grid->addWidget(new QLabel("Пароль юстировки", this), 1, 0);
  grid->addWidget(eUst, 1, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(cancel);
  buttons->addWidget(bOk);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addLayout(buttons);
  RoomForTitle(layout, this);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(bOk, &QPushButton::clicked, this, &QDialog::accept);
}

}  // namespace kelmar::ui
