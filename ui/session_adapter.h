// TSessionAdapter: the façade of the service session that the window, its
// pages and its dialogs call. The service session (session/) owns the
// connection, the document, the parameter list and the device summary and
// holds every use case; this adapter hands the pages' operations to the
// operation runner (ui/operation_runner: the progress dialog and the
// questions), keeps the window's own state (ui/window_state) and turns
// changes into signals that the window, its pages and its dialogs follow.
// Pages and dialogs reach the device only through Service() and the
// session's operations.
#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <string>

#include "common/proto_type.h"
#include "model/common_info.h"
#include "model/journal.h"
#include "model/main_form_rules.h"
#include "session/device_writes.h"
#include "session/service_session.h"
#include "ui/window_state.h"

class QTimer;
class QWidget;

namespace kelmar {
class TParamList;
class TXmlTree;
}  // namespace kelmar

namespace kelmar::ui {

class TfProgress;
class TOperationRunner;

// Which part of the document has just become what the pages show.
enum class TDocumentPart { Config, Params, Image, Cleared };

class TSessionAdapter : public QObject {
  Q_OBJECT
 public:
  // window: the owner of the progress dialog and of the questions. The log
  // file is this run's exchange log; the port "demo" is the in-process simulator.
  TSessionAdapter(IDispatcher& ui, int timeoutMs, std::string logFile, QWidget* window);
  ~TSessionAdapter() override;

  // The use cases run on it (session/): setup mode, reads, writes, dispensing.
  TServiceSession& Service() { return *svc_; }
  const TJournal& Journal() const { return svc_->Journal(); }
  TJournal& Journal() { return svc_->Journal(); }
  TXmlTree& Document() { return svc_->Document(); }
  TParamList& Params() { return svc_->Params(); }
  // The device summary: kind, whether the configuration is known, the
  // scheme... (the session writes it; the window shows it).
  const TCommonInfo& Info() const { return svc_->Info(); }
  TCmdDevice Kind() const { return svc_->Info().CurDev; }
  // The kind of the device reached through the port (dvNull when none is):
  // an open image of another kind does not change it.
  TCmdDevice ConnectedKind() { return svc_->ConnectedKind(); }
  // The connected device is the built-in simulator.
  bool Demo() const { return svc_->Demo(); }
  bool SetupMode() const { return state_.setupMode; }
  bool ViewMode() const { return state_.viewMode; }
  const TWindowState& State() const { return state_; }
  // An operation on the progress dialog has not completed yet.
  bool Busy() const { return svc_->Busy(); }
  TfProgress* Progress() const;
  const std::string& LogFile() const;
  // What the enable rules make of the current state.
  TFormState Form() const;

  void SetTimeout(int ms) { svc_->SetTimeout(ms); }
  // Empties this run's exchange log, through its logger when one holds it
  // (once no exchange writes to it), then calls cleared.
  void ClearLog(std::function<void()> cleared);

  void SetSetupMode(bool on);
  void SetViewMode(bool on);
  // The summary's kind is the device's (or an image's); the parameter
  // catalogue follows it, then kindChanged tells the pages to rebuild.
  void PrepareForKind();
  // Leaves the enable state to be read again (stateChanged).
  void EnableForm();
  // Forgets what was read: document, summary, values.
  void ClearDeviceData();
  // What the configuration page shows goes, the document stays.
  void ForgetConfig();
  // The document holds a new configuration (or new values): the pages show
  // it (documentChanged), then the window is shaped for the kind it names.
  void ConfigChanged();
  void ParamsChanged();
  // An opened image becomes the document and is shown.
  void InstallDocument(std::unique_ptr<TXmlTree> doc);
  // Gives the parameter list the shape of the configuration in the document.
  void ApplyConfigToParams();

  // The one road of a device operation in the window: op starts a session
  // operation with the progress dialog as its sink; the dialog, with the
  // title, shows until the session is no longer busy.
  void RunOperation(const QString& title, const std::function<void(IProgressSink* sink)>& op, bool marquee = true);
  // A new title for the operation under way (a chain's next step).
  void RetitleProgress(const QString& title, bool marquee);
  // How a write that overwrites the device asks when no snapshot can be made.
  TWriteOptions WriteOptions();
  // How many snapshots of a device are kept (the user's setting).
  void SetSnapshotsKept(int keep) { svc_->SetSnapshotsKept(keep); }
  // Outcomes for the status bar.
  void ReportInfo(const QString& text) { emit finished(true, text); }
  void ReportError(const QString& text) { emit finished(false, text); }
  // The outcome of a write the technician asked for: it keeps its place in
  // the status bar against the messages of the re-read that follows.
  void ReportResult(const QString& text) { emit resultReported(text); }

  // The card watch is ended; then(true) runs once the device is
  // idle (at once when it is), then(false) when it stays busy too long.
  void WhenIdle(std::function<void(bool idle)> then);
  // WhenIdle that tells the user when the device stays busy.
  void WhenReady(std::function<void()> then);

  void EndCardWatch() { emit cardWatchEnds(); }
  void EndFuelPoll() { emit fuelPollEnds(); }

  // Closing the window waits for the device (a poll or a leave).
  void SetClosing(bool on) { state_.closing = on; }
  bool Closing() const { return state_.closing; }
  // A loop that the closing waited for has ended: the window may close now.
  void LoopEnded();
  // The page the window shows; the continuous dispensing poll goes on
  // while the dispensing or the terminal page shows.
  // Showing a page (again) ends the card watch, then emits pageShown.
  void ShowPage(TPage page);
  TPage CurrentPage() const { return state_.page; }
  bool PollPageShown() const { return state_.PollPageShown(); }

 signals:
  void busyChanged(bool busy);
  void setupModeChanged(bool on);
  void viewModeChanged(bool on);
  // The kind, or the configuration that shapes the pages for it, changed.
  void kindChanged(TCmdDevice kind);
  void documentChanged(TDocumentPart part);
  // Something the enable rules read has changed.
  void stateChanged();
  void progress(const TProgressInfo& info);
  // An operation's outcome for the status bar.
  void finished(bool ok, const QString& text);
  void resultReported(const QString& text);
  // A new channel: its log file is being written.
  void portOpened();
  // The loops that keep the device busy end: the card watch whenever the
  // device is needed or the page changes, the dispensing poll on request.
  void cardWatchEnds();
  void fuelPollEnds();
  void readyToClose();
  // The check before an operation found another device on the port, or the
  // device back in working mode, or the port itself went (an adapter pulled
  // out while idle): the window is no longer connected.
  void deviceLost();
  // The window shows the page, perhaps again.
  void pageShown(TPage page);

 private:
  // While connected and idle: the port's device node is still there.
  void WatchPort();

  QWidget* window_;
  std::unique_ptr<TServiceSession> svc_;
  std::unique_ptr<TOperationRunner> runner_;
  TWindowState state_;
  QTimer* portWatch_ = nullptr;
};

}  // namespace kelmar::ui
