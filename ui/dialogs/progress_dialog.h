// TfProgress: the one place an operation's wait is shown, a progress dialog
// that shows the session's progress reports and remembers whether the user
// asked to stop; it owns no operation itself.
#pragma once

#include <QElapsedTimer>
#include <QProgressDialog>

#include <optional>

#include "common/records.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace kelmar::ui {

class TfProgress : public QProgressDialog {
  Q_OBJECT
 public:
  // A step that reaches 100 % stays shown this long before the next step's
  // report or the closing replaces it, so the technician sees it complete;
  // the device does not wait for it.
  static constexpr int kCompleteHoldMs = 200;

  explicit TfProgress(QWidget* owner);

  // Sets up the next showing; a new operation starts not aborted and not done.
  void Prepare(const QString& text, bool marquee, bool allowCancel);
  // Shows the dialog without blocking, unless the operation has already
  // completed (a fast failure can arrive before the dialog is shown).
  void Execute();
  void Complete();
  // A progress report: the text and the bar follow it.
  void ShowProgress(const TProgressInfo& info);
  // The device's progress callback: shows the report, answers whether to stop.
  void OnProgress(const TProgressInfo& info, bool& abort);

  bool Aborted() const { return fAborted; }
  QPushButton* CancelButton() const { return Button1; }
  QString Text() const;

 protected:
  void closeEvent(QCloseEvent* e) override;
  void reject() override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  void SetMarquee(bool on);
  void Abort();
  void Apply(const TProgressInfo& info);
  bool Holding() const;
  void EndHold();

  QLabel* Label1;
  QProgressBar* ProgressBar1;
  QPushButton* Button1;
  bool fAborted = false;
  bool fDone = false;
  QElapsedTimer fFullSince;                // runs while a step is shown at 100 %
  std::optional<TProgressInfo> fPending;  // the newest report held back meanwhile
  bool fCloseAfterHold = false;
  QTimer* fHoldTimer = nullptr;
};

}  // namespace kelmar::ui
