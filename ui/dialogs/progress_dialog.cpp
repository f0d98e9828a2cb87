#include "ui/dialogs/progress_dialog.h"

#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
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
  if (isVisible()) close();
  fAborted = false;
}

void TfProgress::OnProgress(const TProgressInfo& info, bool& abort) {
  ShowProgress(info);
  abort = fAborted;
}

void TfProgress::ShowProgress(const TProgressInfo& info) {
  if (info.Progress != TProgressInfo::kAbortQuery) {
    Label1->setText(QString::fromStdString(info.Text));
    if (info.Progress == -3) {
      SetMarquee(true);
    } else {
      SetMarquee(false);
      ProgressBar1->setValue(std::clamp(info.Progress, 0, 100));
    }
  }
}

QString TfProgress::Text() const { return Label1->text(); }

void TfProgress::SetMarquee(bool on) {
  if (on) ProgressBar1->setRange(0, 0);
  else ProgressBar1->setRange(0, 100);
}

void TfProgress::Abort() {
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
