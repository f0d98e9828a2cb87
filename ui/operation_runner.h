// TOperationRunner: how the window shows a device operation: the progress
// dialog (the operation's sink: its progress and the technician's stop) and
// the questions a write asks on the way (write without a snapshot, the
// restore's plan). The session adapter hands the pages' operations to it.
#pragma once

#include <QString>

#include <functional>

#include "session/device_writes.h"
#include "session/progress_sink.h"

class QWidget;

namespace kelmar {
class TServiceSession;
}

namespace kelmar::ui {

class TfProgress;

class TOperationRunner : private IProgressSink {
 public:
  // window: the owner of the progress dialog and of the questions.
  TOperationRunner(TServiceSession& session, QWidget* window);

  // op starts a session operation with the progress dialog as its sink; the
  // dialog, with the title, shows until the session is no longer busy.
  void Run(const QString& title, const std::function<void(IProgressSink* sink)>& op, bool marquee);
  // A new title for the operation under way (a chain's next step).
  void Retitle(const QString& title, bool marquee);
  // The questions of a write that overwrites the device, asked over the window.
  TWriteOptions WriteOptions();
  // The session is no longer busy: the dialog closes.
  void Completed();
  TfProgress* Progress() const { return progress_; }
  // Where the running operation's progress goes (the adapter's signal, which
  // the dialog follows).
  std::function<void(const TProgressInfo&)> OnProgress;

 private:
  void Report(const TProgressInfo& info) override;
  bool Cancelled() override;

  TServiceSession& session_;
  QWidget* window_;
  TfProgress* progress_;
};

}  // namespace kelmar::ui
