/*
 * Polls one side, chosen by number, through the session and shows the result two ways: a coloured
 * status panel and a nozzle list backed by fSide through a list model. Test starts the poll, and
 * its callback rebuilds fSide and reloads the model before painting the panel. A legend explains
 * the nozzle pictures. The dialog hides itself, without closing, when it loses activation, and
 * re-centres on its screen each time it is shown.
 */
#include "ui/dialogs/check_status_dialog.h"

#include <QApplication>

#include <algorithm>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QVBoxLayout>

#include "session/dispensing.h"
#include "ui/session_adapter.h"
#include "ui/settings.h"
#include "ui/widgets/nozzle_list.h"

namespace kelmar::ui {

TfCheckStatus::TfCheckStatus(TSessionAdapter& session, QWidget* owner) : QDialog(owner), session_(session) {
  setObjectName("TfCheckStatus");
  setWindowTitle("Проверка связи и статуса");
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  seSide = new QSpinBox(this);
  seSide->setObjectName("seSide");
  // Side numbers run from 1 to 13.
  seSide->setRange(1, 13);
  seSide->setValue(1);
  bTest = new QPushButton("Тест", this);
  bTest->setObjectName("bTest");
  pStatus = new QLabel(this);
  pStatus->setObjectName("pStatus");
  pStatus->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  pStatus->setAlignment(Qt::AlignCenter);
  pStatus->setAutoFillBackground(true);
  pStatus->setMinimumHeight(30);
  pStatus->setWordWrap(true);
  {
    QFont f = pStatus->font();
    f.setBold(true);
    pStatus->setFont(f);
  }
  model_ = new TNozzleListModel(fSide, false, this);
  vstFuelNozzles = new TNozzleList(model_, {157, 30, 20, 20, 20}, this);
  KeepColumnWidths(vstFuelNozzles->header(), "CheckStatusNozzles");
  vstFuelNozzles->setObjectName("vstFuelNozzles");
  // The minimum width is the sum of the five column widths (157 + 30 + 20 + 20 + 20 = 247) plus 8
  // for the frame.
  vstFuelNozzles->setMinimumSize(157 + 30 + 60 + 8, 140);

  auto* top = new QHBoxLayout;
  top->addWidget(new QLabel("Номер стороны", this));
  top->addWidget(seSide);
  top->addStretch();
  top->addWidget(bTest);
  auto* legend = new QGridLayout;
  // Each pair is an index into NozzlePictures and its caption, and the order here is the order
  // shown.
  const std::pair<int, const char*> items[] = {
      {0, "- Активный рукав"}, {3, "- Кран снят"}, {2, "- Аварийный отпуск"}, {1, "- Нет связи с ТРК"}};
  int i = 0;
  for (const auto& [picture, text] : items) {
    auto* icon = new QLabel(this);
    icon->setPixmap(NozzlePictures()[static_cast<std::size_t>(picture)].pixmap(16, 16));
    // Two legend entries per row: entry i goes to row i / 2, with its picture in column (i % 2) ×
    // 2 and its text in the next column. For example, i = 3 lands in row 1, columns 2 and 3.
    legend->addWidget(icon, i / 2, (i % 2) * 2);
    legend->addWidget(new QLabel(text, this), i / 2, (i % 2) * 2 + 1);
    ++i;
  }
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(pStatus);
  layout->addWidget(vstFuelNozzles, 1);
  layout->addLayout(legend);
  layout->setSizeConstraint(QLayout::SetFixedSize);

  connect(bTest, &QPushButton::clicked, this, &TfCheckStatus::Test);
}

// Empties the side and reloads the model while both still exist: fSide is destroyed before the
// QDialog base deletes the model as a child widget.
TfCheckStatus::~TfCheckStatus() {
  fSide.Clear();
  model_->Reload();
}

// Paints the panel through its palette, which works because autoFillBackground is on. The tooltip
// repeats the caption, since a long caption can wrap.
void TfCheckStatus::ShowPanel(const QColor& back, const QColor& text, const QString& caption) {
  QPalette p = pStatus->palette();
  p.setColor(QPalette::Window, back);
  p.setColor(QPalette::WindowText, text);
  pStatus->setPalette(p);
  pStatus->setText(caption);
  pStatus->setToolTip(caption);
}

// The poll reports through the callback. Each outcome first clears fSide, so a failed poll leaves
// an empty list rather than the previous side's nozzles.
void TfCheckStatus::Test() {
  PollSide(
      session_.Service(), kCheckStatusMask, seSide->value(),
      [this](const TPollResult& poll) {
        fSide.Clear();
        const QColor face = QApplication::palette().color(QPalette::Button);
        // On a poll failure the list is reloaded empty and the error text is shown in red on the
        // normal button colour.
        if (!poll.Ok()) {
          model_->Reload();
          ShowPanel(face, Qt::red, QString::fromStdString(poll.text));
          return;
        }
        const TFuelInfo& info = poll.info;
        if (info.IsAllErr()) {
          model_->Reload();
          ShowPanel(face, Qt::red, "Устройство не поддерживает налив");
          return;
        }
        // Nozzle numbers end at 255; a wild count must not flood the list.
        for (int n = 1; n <= std::min(info.NozzleCount, 255); ++n) fSide.Add(n);
        fSide.ApplyInfo(info, false);
        model_->Reload();
        TRgb font;
        // GetColor fills font and may return a background. With no background, the panel keeps the
        // button colour but still uses the returned text colour.
        const std::optional<TRgb> back = info.status.GetColor(font);
        ShowPanel(back ? QColor(back->r, back->g, back->b) : face, QColor(font.r, font.g, font.b),
                  QString::fromStdString(info.status.StatusName()));
      });
}

bool TfCheckStatus::event(QEvent* e) {
  // A click on another window closes the dialog.
  if (e->type() == QEvent::WindowDeactivate && isVisible()) hide();
  if (e->type() == QEvent::Show) {
    // Each show centres the dialog on the available area of its current screen. If no screen is
    // known, the position is left as it is.
    if (const QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());
  }
  return QDialog::event(e);
}

}  // namespace kelmar::ui
