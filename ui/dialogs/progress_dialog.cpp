#include "ui/dialogs/progress_dialog.h"

#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace kelmar::ui {

TfProgress::TfProgress(QWidget* owner) : QProgressDialog(owner) {
  setWindowTitle("Пожалуйста, подождите...");
  setObjectName("TfProgress");
  // Window-modal rather than disabling the main window: disabling a window
  // disables its child dialogs too, and "Отмена" would be dead.
  setWindowModality(Qt::WindowModal);
  setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
  // Shown and closed by the operation only: never on a timer of its own, and
  // never hidden by the bar reaching its end.
  setAutoReset(false);
  setAutoClose(false);
  reset();
  Label1 = new QLabel(this);
  Label1->setWordWrap(true);
  Label1->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  setLabel(Label1);
  ProgressBar1 = new QProgressBar(this);
  ProgressBar1->setRange(0, 100);
  ProgressBar1->setTextVisible(false);
  setBar(ProgressBar1);
  Button1 = new QPushButton("Отмена", this);
  setCancelButton(Button1);
  // The text over the bar and the button centred under it, as this dialog
  // has always looked; the base's own placing is not used (see resizeEvent).
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Label1);
  layout->addWidget(ProgressBar1);
  layout->addWidget(Button1, 0, Qt::AlignHCenter);
  setFixedSize(340, 120);
  // Cancel asks the running action to stop; the dialog stays until it has.
  disconnect(this, SIGNAL(canceled()), this, SLOT(cancel()));  // made by name in the base
  connect(this, &QProgressDialog::canceled, this, [this] { Abort(); });
}

void TfProgress::Prepare(const QString& text, bool marquee, bool allowCancel) {
  Label1->setText(text);
  SetMarquee(marquee);
  ProgressBar1->setValue(0);
  Button1->setVisible(allowCancel);
  fAborted = false;
  fDone = false;
  fFullSince.invalidate();
  fPending.reset();
  fCloseAfterHold = false;
  if (fHoldTimer) fHoldTimer->stop();
}

void TfProgress::Execute() {
  if (fDone) return;
  fAborted = false;
  Button1->setEnabled(true);
  if (parentWidget()) {
    const QRect owner = parentWidget()->frameGeometry();
    move(owner.center() - rect().center());
  }
  show();
}

void TfProgress::Complete() {
  fDone = true;
  fAborted = false;
  if (!isVisible()) return;
  if (Holding()) {
    fCloseAfterHold = true;
    return;
  }
  close();
}

void TfProgress::OnProgress(const TProgressInfo& info, bool& abort) {
  ShowProgress(info);
  abort = fAborted;
}

void TfProgress::ShowProgress(const TProgressInfo& info) {
  if (info.Progress == TProgressInfo::kAbortQuery) return;
  if (Holding() && info.Progress != 100) {
    fPending = info;
    return;
  }
  Apply(info);
}

void TfProgress::Apply(const TProgressInfo& info) {
  Label1->setText(QString::fromStdString(info.Text));
  if (info.Progress == -3) {
    SetMarquee(true);
    return;
  }
  SetMarquee(false);
  ProgressBar1->setValue(std::clamp(info.Progress, 0, 100));
  if (info.Progress == 100 && !fFullSince.isValid()) {
    fFullSince.start();
    if (!fHoldTimer) {
      fHoldTimer = new QTimer(this);
      fHoldTimer->setSingleShot(true);
      connect(fHoldTimer, &QTimer::timeout, this, &TfProgress::EndHold);
    }
    fHoldTimer->start(kCompleteHoldMs);
  }
}

bool TfProgress::Holding() const { return fFullSince.isValid() && fFullSince.elapsed() < kCompleteHoldMs; }

void TfProgress::EndHold() {
  if (Holding()) {
    fHoldTimer->start(static_cast<int>(kCompleteHoldMs - fFullSince.elapsed()));
    return;
  }
  fFullSince.invalidate();
  if (fPending) {
    const TProgressInfo next = *fPending;
    fPending.reset();
    Apply(next);
  }
  if (fCloseAfterHold) {
    fCloseAfterHold = false;
    if (isVisible()) close();
  }
}

QString TfProgress::Text() const { return Label1->text(); }

void TfProgress::SetMarquee(bool on) {
  if (on) ProgressBar1->setRange(0, 0);
  else ProgressBar1->setRange(0, 100);
}

void TfProgress::Abort() {
  // Closing the dialog of a finished operation (after its 100 % moment) stops nothing.
  if (fDone) return;
  fAborted = true;
  Button1->setEnabled(false);
}

// Closing in any way (the close box, Esc, a caller) stops the operation.
void TfProgress::closeEvent(QCloseEvent* e) {
  Abort();
  QProgressDialog::closeEvent(e);
}

void TfProgress::resizeEvent(QResizeEvent* e) { QDialog::resizeEvent(e); }

void TfProgress::reject() {
  Abort();
  QProgressDialog::reject();
}

}  // namespace kelmar::ui
