#include "ui/pages/fuel_page.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <utility>

#include "session/dispensing.h"
#include "session/dispensing_poll.h"
#include "image/xml_tree.h"
#include "model/dose_rules.h"
#include "model/fill_rules.h"
#include "codec/orx_codes.h"
#include "ui/dialogs/dose_dialog.h"
#include "ui/session_adapter.h"
#include "ui/widgets/field_keys.h"
#include "ui/settings.h"
#include "ui/widgets/my_paint_box.h"
#include "ui/widgets/nozzle_list.h"

namespace kelmar::ui {

// The fill progress, drawn behind the labels of one value panel: what was
// filled so far since it was shown, in sky blue from the left.
class TFillBar : public QWidget {
 public:
  explicit TFillBar(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }
  void Clear() {
    ratio_ = 0;
    update();
  }
  void Fill(int ratio) {
    ratio_ = std::max(ratio_, ratio);
    update();
  }
  int Ratio() const { return ratio_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Button));
    const int w = static_cast<int>((static_cast<qint64>(width()) * ratio_ + 5000) / 10000);
    p.fillRect(QRect(0, 0, w, height()), QColor(166, 202, 240));
  }

 private:
  int ratio_ = 0;
};

namespace {

// The continuous poll's rounds: a few a second is what a person can follow
// (and what the exchange log can show); a command never waits for a round.

QLabel* ValueLabel(QWidget* parent, const char* name, int pointSize, Qt::Alignment align) {
  auto* l = new QLabel(parent);
  l->setObjectName(name);
  QFont f = l->font();
  f.setPointSize(pointSize);
  f.setBold(true);
  l->setFont(f);
  l->setAlignment(align | Qt::AlignVCenter);
  return l;
}

QToolButton* CommandButton(QWidget* parent, const char* name, const QString& caption) {
  auto* b = new QToolButton(parent);
  b->setObjectName(name);
  b->setText(caption);
  b->setToolButtonStyle(Qt::ToolButtonTextOnly);
  b->setEnabled(false);
  return b;
}

// The four commands in two equal columns: each button as wide as the widest
// caption needs, whatever its own caption.
void EqualWidths(QGridLayout* grid, std::initializer_list<QToolButton*> buttons) {
  int widest = 0;
  for (QToolButton* b : buttons) widest = std::max(widest, b->sizeHint().width());
  for (QToolButton* b : buttons) {
    b->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    b->setMinimumWidth(widest);
  }
  grid->setColumnStretch(0, 1);
  grid->setColumnStretch(1, 1);
}

}  // namespace

TFuelPage::TFuelPage(TSessionAdapter& session, TfDoseDlg& doseDlg, QWidget* parent)
    : QWidget(parent), session_(session), doseDlg_(doseDlg), fFuel([this](TFuelSide*, TFuelNozzle* n) {
        if (n) model_->RowChanged(n->Index());
        else model_->AllChanged();
      }) {
  setObjectName("TFuelPage");

  // Left column: side, nozzles, hint or toolbar, status request.
  cbFuelSide = new QComboBox(this);
  cbFuelSide->setObjectName("cbFuelSide");
  model_ = new TNozzleListModel(fFuel, true, this);
  vstFuelNozzles = new TNozzleList(model_, {88, 30, 20, 20, 20}, this);
  vstFuelNozzles->setObjectName("vstFuelNozzles");
  ShowFocusByFrame(vstFuelNozzles);
  KeepColumnWidths(vstFuelNozzles->header(), "FuelNozzles");
  vstFuelNozzles->setMinimumWidth(88 + 30 + 20 * 3 + 2 * vstFuelNozzles->frameWidth() + 4);
  vstFuelNozzles->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Expanding);
  lDoseHint = new QLabel(this);
  lDoseHint->setObjectName("lDoseHint");
  lDoseHint->setAlignment(Qt::AlignCenter);
  lDoseHint->setWordWrap(true);
  ToolBarFuel = new QWidget(this);
  ToolBarFuel->setObjectName("ToolBarFuel");
  tbStart = CommandButton(ToolBarFuel, "tbStart", "Старт");
  tbStop = CommandButton(ToolBarFuel, "tbStop", "Стоп");
  tbRefill = CommandButton(ToolBarFuel, "tbRefill", "Долив");
  tbFinish = CommandButton(ToolBarFuel, "tbFinish", "    Завершить     ");
  auto* tools = new QGridLayout(ToolBarFuel);
  tools->setContentsMargins(0, 0, 0, 0);
  tools->addWidget(tbStart, 0, 0);
  tools->addWidget(tbStop, 0, 1);
  tools->addWidget(tbRefill, 1, 0);
  tools->addWidget(tbFinish, 1, 1);
  EqualWidths(tools, {tbStart, tbStop, tbRefill, tbFinish});
  // The hint and the commands take turns in one place of the size of the
  // larger: the list above them neither narrows nor shortens when they swap.
  hintOrTools_ = new QStackedWidget(this);
  hintOrTools_->addWidget(lDoseHint);
  hintOrTools_->addWidget(ToolBarFuel);
  sbStatus = new QPushButton("Запрос статуса", this);
  sbStatus->setObjectName("sbStatus");
  sbStatus->setFlat(true);
  // Hidden while polling, its place kept: the commands above it must not
  // move under the technician's pointer when the poll starts or stops.
  {
    QSizePolicy keep = sbStatus->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    sbStatus->setSizePolicy(keep);
  }
  auto* left = new QVBoxLayout;
  left->addWidget(cbFuelSide);
  left->addWidget(vstFuelNozzles, 1);
  left->addWidget(hintOrTools_);
  left->addWidget(sbStatus);

  // Right part: poll box, block picture, the three value panels, state, progress.
  chFuelPoll = new QCheckBox("Непрерывный опрос", this);
  chFuelPoll->setObjectName("chFuelPoll");
  pbBlock = new TMyPaintBox(this);
  pbBlock->setObjectName("pbBlock");
  pbBlock->SetImages({QIcon(":/icons/block_internal.svg").pixmap(67, 92),
                      QIcon(":/icons/block_external.svg").pixmap(67, 92)});
  lBlock = new QLabel(this);
  lBlock->setObjectName("lBlock");
  lBlock->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  {
    QFont f = lBlock->font();
    f.setBold(true);
    lBlock->setFont(f);
    // Its line is kept while empty: the panels below must not move when a
    // block comes or goes.
    lBlock->setMinimumHeight(QFontMetrics(f).height());
  }
  auto* values = new QGridLayout;
  const auto row = [&](int r, const QString& caption, const char* panel, const char* intName, const char* fracName,
                       QFrame*& p, QLabel*& li, QLabel*& lf) {
    auto* c = new QLabel(caption, this);
    QFont f = c->font();
    f.setPointSize(14);
    c->setFont(f);
    p = new QFrame(this);
    p->setObjectName(panel);
    p->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    p->setMinimumSize(220, 46);
    li = ValueLabel(p, intName, 22, Qt::AlignRight);
    lf = ValueLabel(p, fracName, 14, Qt::AlignLeft);
    auto* h = new QHBoxLayout(p);
    h->setContentsMargins(4, 0, 2, 0);
    h->setSpacing(0);
    h->addWidget(li, 1);
    h->addWidget(lf, 0, Qt::AlignBottom);
    values->addWidget(c, r, 0);
    values->addWidget(p, r, 1);
  };
  row(0, "Сумма, руб.", "pSum", "lSum", "lSumF", pSum, lSum, lSumF);
  row(1, "Объем, л", "pVolume", "lVolume", "lVolumeF", pVolume, lVolume, lVolumeF);
  row(2, "Масса, кг", "pMass", "lMass", "lMassF", pMass, lMass, lMassF);
  pStatus = new QLabel(this);
  pStatus->setObjectName("pStatus");
  pStatus->setAlignment(Qt::AlignCenter);
  pStatus->setMinimumHeight(36);
  pStatus->setAutoFillBackground(true);
  pStatus->setFrameStyle(QFrame::Panel | QFrame::Raised);
  {
    QFont f = pStatus->font();
    f.setBold(true);
    f.setPointSize(12);
    pStatus->setFont(f);
  }
  lDose = new QLabel(this);
  lDose->setObjectName("lDose");
  {
    QFont f = lDose->font();
    f.setBold(true);
    lDose->setFont(f);
    // Its line is kept while empty: the status below must not move.
    lDose->setMinimumHeight(QFontMetrics(f).height());
  }
  lPollStopped = new QLabel(this);
  lPollStopped->setObjectName("lPollStopped");
  lPollStopped->setWordWrap(true);
  lPollStopped->setStyleSheet("color: #c00000;");
  // Two lines kept for it, shown or not, so the window's least size holds it.
  lPollStopped->setMinimumHeight(2 * lPollStopped->fontMetrics().lineSpacing());
  lPollStopped->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  {
    QSizePolicy keep(QSizePolicy::Ignored, QSizePolicy::Fixed);
    keep.setRetainSizeWhenHidden(true);
    lPollStopped->setSizePolicy(keep);
  }
  lPollStopped->hide();
  imFuelProgress = new TFillBar(pVolume);
  imFuelProgress->setObjectName("imFuelProgress");
  imFuelProgress->hide();

  auto* top = new QHBoxLayout;
  top->addWidget(chFuelPoll, 0, Qt::AlignTop);
  top->addStretch();
  auto* block = new QVBoxLayout;
  block->setSpacing(2);
  block->addWidget(pbBlock, 0, Qt::AlignHCenter);
  block->addWidget(lBlock);
  top->addLayout(block);
  auto* right = new QVBoxLayout;
  right->addLayout(top);
  right->addLayout(values);
  right->addWidget(lDose);
  right->addWidget(pStatus);
  right->addWidget(lPollStopped);
  right->addStretch(1);
  auto* layout = new QHBoxLayout(this);
  layout->addLayout(left);
  layout->addSpacing(12);
  layout->addLayout(right, 1);

  poll_ = std::make_unique<TDispensingPoll>(session_.Service());
  poll_->Side = [this] { return SideNum(); };
  // The loop goes on while ticked and while the dispensing or the terminal
  // page shows; a closing window waits for it to settle.
  poll_->GoOn = [this] { return chFuelPoll->isChecked() && session_.PollPageShown() && !session_.Closing(); };
  poll_->OnPoll = [this](const TPollResult& poll) { OnPoll(poll); };
  poll_->OnEnded = [this](const TDispensingPoll::TEnd& end) { OnLoopEnded(end); };
  poll_->OnSettled = [this] { CloseIfWaiting(); };

  frac_.Reset();
  WidenFractions();
  EnablePanel(false);
  lDoseHint->setText("Нет активных сторон");

  for (QFrame* p : {pSum, pVolume, pMass}) p->installEventFilter(this);
  sbStatus->installEventFilter(this);

  connect(cbFuelSide, &QComboBox::currentIndexChanged, this, [this] { SideChanged(); });
  connect(sbStatus, &QPushButton::clicked, this, [this] { StatusRequest(); });
  connect(chFuelPoll, &QCheckBox::toggled, this, [this](bool on) { PollToggled(on); });
  // The poll loop would keep the device busy: it ends when the device is
  // needed for a mode switch, and when the device allows no dispensing.
  connect(&session_, &TSessionAdapter::fuelPollEnds, chFuelPoll, [this] { chFuelPoll->setChecked(false); });
  connect(&session_, &TSessionAdapter::kindChanged, chFuelPoll, [this] {
    if (!session_.Info().AllowFuelling) chFuelPoll->setChecked(false);
  });
  connect(&session_, &TSessionAdapter::stateChanged, this, [this] { setEnabled(!session_.ViewMode()); });
  connect(&session_, &TSessionAdapter::pageShown, this, [this](TPage page) {
    if (page == TPage::Fuel) PreparePage();
  });
  connect(tbRefill, &QToolButton::clicked, this, [this] { Command(fcRefill, tbRefill); });
  connect(tbStart, &QToolButton::clicked, this, [this] { Command(fcStart, tbStart); });
  connect(tbStop, &QToolButton::clicked, this, [this] { Command(fcStop, tbStop); });
  connect(tbFinish, &QToolButton::clicked, this, [this] { Command(fcFinish, tbFinish); });
  connect(vstFuelNozzles, &TNozzleList::NozzleClicked, this, [this](int r) { NozzleClicked(r); });
}

bool TFuelPage::eventFilter(QObject* o, QEvent* e) {
  // A flat button draws no focus: it shows its frame while it has the focus.
  if (o == sbStatus && (e->type() == QEvent::FocusIn || e->type() == QEvent::FocusOut))
    sbStatus->setFlat(e->type() == QEvent::FocusOut);
  // The progress covers its panel's client area less a pixel on each side.
  if (e->type() == QEvent::Resize && o == imFuelProgress->parent())
    imFuelProgress->setGeometry(static_cast<QFrame*>(o)->contentsRect().adjusted(1, 1, -1, -1));
  return QWidget::eventFilter(o, e);
}

TFuelPage::~TFuelPage() = default;

bool TFuelPage::PollRunning() const { return poll_->Busy(); }

bool TFuelPage::PollLoopRunning() const { return chFuelPoll->isChecked() && PollRunning(); }

int TFuelPage::FillRatio() const { return imFuelProgress->isVisible() ? imFuelProgress->Ratio() : -1; }

QWidget* TFuelPage::ProgressPanel() const { return imFuelProgress->parentWidget(); }

bool TFuelPage::Showing() const { return session_.CurrentPage() == TPage::Fuel; }

int TFuelPage::SideNum() const {
  return cbFuelSide->currentIndex() < 0 ? -1 : cbFuelSide->currentData().toInt();
}

// ---- preparing ----------------------------------------------------------------------

void TFuelPage::PreparePage() {
  const QString remembered = cbFuelSide->currentText();
  {
    const QSignalBlocker block(cbFuelSide);
    cbFuelSide->clear();
    for (const TDoseSide& s : DoseSides(session_.Document()))
      cbFuelSide->addItem(QString::fromStdString(s.caption), s.num);
  }
  const bool any = cbFuelSide->count() > 0;
  lDoseHint->setText(any ? "Для задания дозы\nвыберите рукав" : QString::fromUtf8(kNoActiveSides.data(),
                                                                                 kNoActiveSides.size()));
  EnablePanel(any);
  {
    const QSignalBlocker block(cbFuelSide);
    const int i = cbFuelSide->findText(remembered);
    cbFuelSide->setCurrentIndex(i >= 0 ? i : (any ? 0 : -1));
  }
  SideChanged();
  if (chFuelPoll->isChecked()) poll_->Start();
}

void TFuelPage::EnablePanel(bool on) {
  chFuelPoll->setEnabled(on);
  for (QLabel* l : {lSum, lVolume, lMass, lSumF, lVolumeF, lMassF}) l->clear();
  pStatus->clear();
  QPalette idle = pStatus->palette();
  idle.setColor(QPalette::Window, QColor(192, 192, 192));
  idle.setColor(QPalette::WindowText, Qt::white);
  pStatus->setPalette(idle);
  ShowBlock(-1);
  if (!on) {
    for (QToolButton* b : {tbStart, tbStop, tbRefill, tbFinish}) b->setEnabled(false);
    chFuelPoll->setChecked(false);
  }
  sbStatus->setEnabled(on);
  sbStatus->setVisible(!chFuelPoll->isChecked());
}

void TFuelPage::SideChanged() {
  statusKnown_ = false;
  doseRowPending_ = -1;
  lDose->clear();
  const int side = SideNum();
  const pugi::xml_node node = side < 0 ? pugi::xml_node() : session_.Document().Side(side);
  if (!node) {
    fFuel.Clear();
    model_->Reload();
    EnablePanel(false);
    return;
  }
  vstFuelNozzles->setUpdatesEnabled(false);
  fFuel.Clear();
  for (int k : DoseNozzles(session_.Document(), side)) fFuel.Add(k);
  model_->Reload();
  vstFuelNozzles->setUpdatesEnabled(true);
}

// ---- polling ---------------------------------------------------------------------------

void TFuelPage::StatusRequest() { poll_->Request(); }

void TFuelPage::PollToggled(bool on) {
  sbStatus->setVisible(!on);
  if (on) {
    lPollStopped->hide();
    if (Showing()) poll_->Start();
  } else {
    poll_->Stop();
  }
}

bool TFuelPage::CloseIfWaiting() {
  if (!session_.Closing()) return false;
  poll_->Stop();
  session_.LoopEnded();
  return true;
}

void TFuelPage::OnPoll(const TPollResult& poll) {
  if (!poll.Ok()) {
    session_.ReportError(QString::fromStdString(poll.text));
    return;
  }
  fFuel.ApplyInfo(poll.info, true);
  ShowValues(poll.info);
  UpdateButtons(poll.info.status);
  if (session_.Closing()) return;
  statusKnown_ = poll.info.status.err == errOk;
  if (const int row = std::exchange(doseRowPending_, -1); row >= 0 && statusKnown_)
    QTimer::singleShot(0, this, [this, row] { NozzleClicked(row); });
}

void TFuelPage::OnLoopEnded(const TDispensingPoll::TEnd& end) {
  // (A failed round has told its text already.)
  if (end.channelRefused) {
    session_.ReportError(QString::fromStdString(end.why));
  } else if (!end.why.empty()) {
    lPollStopped->setText("Непрерывный опрос остановлен: " + QString::fromStdString(end.why));
    lPollStopped->setToolTip(lPollStopped->text());
    lPollStopped->show();
  }
  // The box says that the loop has ended.
  chFuelPoll->setChecked(false);
}

// ---- showing ---------------------------------------------------------------------------

void TFuelPage::ShowBlock(int index) {
  pbBlock->SetImageIndex(index);
  static const char* const kCaptions[] = {"ВНУТР.", "ВНЕШН."};
  static const char* const kColours[] = {"#8a6a00", "#7c1d08"};
  lBlock->setText(index < 0 ? QString() : kCaptions[index]);
  lBlock->setStyleSheet(index < 0 ? QString() : QString("color: %1;").arg(kColours[index]));
}

void TFuelPage::WidenFractions() {
  for (QLabel* l : {lSumF, lVolumeF, lMassF})
    l->setFixedWidth(l->fontMetrics().horizontalAdvance(QString(frac_.Digits(), '0')) + 2);
}

void TFuelPage::ShowValues(const TFuelInfo& info) {
  const int before = frac_.Digits();
  const std::pair<const TFuelData*, std::pair<QLabel*, QLabel*>> rows[] = {
      {&info.sum, {lSum, lSumF}}, {&info.volume, {lVolume, lVolumeF}}, {&info.mass, {lMass, lMassF}}};
  for (const auto& [data, labels] : rows) {
    const TFuelFraction::TText t = frac_.Split(*data);
    labels.first->setText(QString::fromStdString(t.integer));
    labels.second->setText(QString::fromStdString(t.fraction));
  }
  if (frac_.Digits() != before) WidenFractions();

  const TBlockState block = info.status.blockState;
  ShowBlock(block == bsInternal ? 0 : block == bsExternal ? 1 : -1);

  TRgb font;
  const std::optional<TRgb> back = info.status.GetColor(font);
  QPalette p = pStatus->palette();
  p.setColor(QPalette::Window, back ? QColor(back->r, back->g, back->b) : QApplication::palette().color(QPalette::Button));
  p.setColor(QPalette::WindowText, QColor(font.r, font.g, font.b));
  pStatus->setPalette(p);
  pStatus->setText(QString::fromStdString(info.status.StatusName()));

  const TFillProgress fill = FillProgress(info, fDose);
  if (!fill.visible) {
    imFuelProgress->hide();
    return;
  }
  if (imFuelProgress->isHidden()) {
    imFuelProgress->Clear();
    imFuelProgress->show();
    imFuelProgress->lower();
  }
  if (fill.ratio) imFuelProgress->Fill(*fill.ratio);
}

void TFuelPage::UpdateButtons(const TFuelStatus& status) {
  const TFuelButtons b = FuelButtons(status);
  QWidget* had = QApplication::focusWidget();
  const bool inTools = had && ToolBarFuel->isAncestorOf(had);
  hintOrTools_->setCurrentWidget(b.toolbarVisible ? ToolBarFuel : static_cast<QWidget*>(lDoseHint));
  const std::pair<QToolButton*, std::optional<bool>> buttons[] = {
      {tbStart, b.start}, {tbStop, b.stop}, {tbRefill, b.refill}, {tbFinish, b.finish}};
  for (const auto& [button, on] : buttons)
    if (on) button->setEnabled(*on);
  // A command that hid or disabled its own button ("Завершить") leaves the
  // focus on the nozzles, where the next fill starts, not on nothing.
  if (inTools && (!had->isVisible() || !had->isEnabled())) vstFuelNozzles->setFocus(Qt::OtherFocusReason);
}

// ---- commands and dose -------------------------------------------------------------------

void TFuelPage::Command(TFuelCmd cmd, QToolButton* button) {
  const int side = SideNum();
  if (!button->isEnabled() || side < 0) return;
  // Without the continuous poll the port was let go since the last status:
  // the session checks that the side is still where it was left.
  FuelCommand(session_.Service(), cmd, side, [this, cmd](const TOpResult& r) {
    // A finished fill leaves no dose on the side.
    if (r.Ok() && cmd == fcFinish) lDose->clear();
    OnCommandComplete(r);
  }, !poll_->Holding());
}

void TFuelPage::OnCommandComplete(const TOpResult& result) {
  if (result.Ok()) session_.ReportInfo("Команда подана");
  else session_.ReportError(QString::fromStdString(result.text));
  // The new state at once, not at the next round.
  if (!chFuelPoll->isChecked() || poll_->Holding()) StatusRequest();
}

void TFuelPage::PlaceProgress() {
  QFrame* panel = nullptr;
  switch (DosePanel(fDose)) {
    case fpSum: panel = pSum; break;
    case fpVolume: panel = pVolume; break;
    case fpMass: panel = pMass; break;
    case fpNone: return;
  }
  const bool shown = imFuelProgress->isVisible();
  imFuelProgress->setParent(panel);
  imFuelProgress->setGeometry(panel->contentsRect().adjusted(1, 1, -1, -1));
  imFuelProgress->lower();
  imFuelProgress->setVisible(shown);
}

void TFuelPage::NozzleClicked(int row) {
  if (row < 0 || row >= fFuel.Count()) return;
  // Whether a dose may be set is the side's state: asked for first when unknown.
  if (!statusKnown_) {
    if (SideNum() < 0) return;
    doseRowPending_ = row;
    if (!PollRunning()) StatusRequest();
    return;
  }
  if (!CanSetDose(fFuel.Info().status, fFuel.Items(row))) return;
  const int side = SideNum();
  if (side < 0) {
    EnablePanel(false);
    return;
  }
  if (!doseDlg_.Execute(side, fFuel.Items(row).Num(), fDose)) return;
  PlaceProgress();
  SetSideDose(session_.Service(), fDose, side, [this](const TOpResult& r) {
    if (r.Ok()) lDose->setText(QString::fromStdString(DoseText(fDose)));
    OnCommandComplete(r);
  });
}

}  // namespace kelmar::ui
