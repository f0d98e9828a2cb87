#include "ui/dialogs/progress_dialog.h"

#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace kelmar::ui {

TfProgress::TfProgress(QWidget* owner) : QDialog(owner) {
  setWindowTitle("Пожалуйста, подождите...");
  setObjectName("TfProgress");
  // Window-modal rather than disabling the main window: disabling a window
  // disables its child dialogs too, and "Отмена" would be dead.
  setWindowModality(Qt::WindowModal);
  setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
  Label1 = new QLabel(this);
  Label1->setWordWrap(true);
  ProgressBar1 = new QProgressBar(this);
  ProgressBar1->setRange(0, 100);
  ProgressBar1->setTextVisible(false);
  Button1 = new QPushButton("Отмена", this);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Label1);
  layout->addWidget(ProgressBar1);
  layout->addWidget(Button1, 0, Qt::AlignHCenter);
  setFixedSize(340, 120);
  connect(Button1, &QPushButton::clicked, this, [this] { Abort(); });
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
  QDialog::closeEvent(e);
}

void TfProgress::reject() {
  Abort();
  QDialog::reject();
}

}  // namespace kelmar::ui
