// TDeviceSession: the window's one door to the device. It owns the
// connection (channel, device, image document), the parameter list, the
// device summary and the progress dialog, keeps the connection state, and
// turns device completions into signals that the window, its pages and its
// dialogs follow. Nobody else touches a channel, a protocol or a port.
#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <string>

#include "device/connection.h"
#include "model/journal.h"
#include "model/snapshot.h"
#include "model/common_info.h"
#include "model/main_form_rules.h"

class QTimer;
class QWidget;

namespace kelmar {
class TParamList;
}

namespace kelmar::ui {

class TfProgress;

// What a command that needs the device says when it stays busy.
inline constexpr const char* kDeviceBusyText = "Устройство занято: дождитесь окончания обмена";

// Which part of the document has just become what the pages show.
enum class TDocumentPart { Config, Params, Image, Cleared };

class TDeviceSession : public QObject {
  Q_OBJECT
 public:
  // window: the owner of the progress dialog. The log file is this run's
  // exchange log; port names resolve "demo" to the in-process simulator.
  TDeviceSession(IDispatcher& ui, int timeoutMs, std::string logFile, QWidget* window);
  ~TDeviceSession() override;

  TConnection& Connection() { return *conn_; }
  // The user's journal of changes; what went wrong opening it is in its
  // Notice() and Error() (the program works without it).
  const TJournal& Journal() const { return *journal_; }
  TDev740& Device() { return conn_->Device(); }
  TXmlTree& Document() { return conn_->Document(); }
  TParamList& Params() { return *params_; }
  // The device summary: kind, whether the configuration is known, the scheme...
  TCommonInfo& Info() { return fInfo; }
  TCmdDevice Kind() const { return fInfo.CurDev; }
  // The kind of the device reached through the port (dvNull when none is):
  // an open image of another kind does not change it.
  TCmdDevice ConnectedKind();
  // The connected device is the built-in simulator.
  bool Demo() const;
  bool SetupMode() const { return fSetupMode; }
  bool ViewMode() const { return fViewMode; }
  // An operation on the progress dialog (RunOperation, RunChain or the
  // steps of a chain) has not completed yet.
  bool Busy() const { return fBusy; }
  TfProgress* Progress() const { return progress_; }
  const std::string& LogFile() const { return conn_->Settings().logFile; }
  // What the enable rules make of the current state.
  // (A "R2VzM" summary is marked read on the way: it has no configuration.)
  TFormState Form();

  // A new channel on the port in protocol "2.0" (or another kind).
  // False (and told) when the exchange log cannot be written: nothing may be sent then.
  bool OpenPort(const std::string& port, TProtoType proto = pr20);
  // The same port's channel closed and reused, another port opened anew;
  // in protocol "2.0" either way.
  void UsePort(const std::string& port);
  void SetTimeout(int ms);
  // Empties this run's exchange log, through its logger when one holds it
  // (once no exchange writes to it), then calls cleared.
  void ClearLog(std::function<void()> cleared);

  void SetSetupMode(bool on);
  void SetViewMode(bool on);
  // The summary's kind is the device's (or an image's); the parameter
  // catalogue follows it, then kindChanged tells the pages to rebuild.
  void PrepareForDevice();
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

  // The one road of a device operation: the progress dialog with the title,
  // start(completion), and on completion the dialog closes and done runs.
  // On a port opened anew the device is checked first (CheckDevice); another
  // device or a restarted one ends the operation with that error instead of
  // starting it.
  // start may so run later than the call: it holds what it uses by value.
  void RunOperation(const QString& title, const std::function<void(TCompleteEvent)>& start, TCompleteEvent done,
                    bool marquee = true);
  // The same road for a chain with a completion of its own: start gets
  // finish, which that completion calls first.
  void RunChain(const QString& title, const std::function<void(std::function<void()> finish)>& start,
                bool marquee = true);
  // For chains that start their own actions: start runs once the device on
  // a port opened anew has passed the check (when exchanges will follow),
  // refused gets the failed check.
  void CheckedStart(bool exchanges, std::function<void()> start, TCompleteEvent refused);
  // Its steps, for chains that start their own actions: the dialog is
  // prepared before the start and shown after it (unless it already ended).
  void BeginProgress(const QString& title, bool marquee);
  void ShowProgress();
  void CloseProgress();
  // Before a write that overwrites what the device holds (its configuration,
  // an image): the device's configuration and parameters are saved as a
  // snapshot on the progress dialog and linked from the write's journal
  // entry, then write runs. Without a snapshot the user decides whether to
  // write all the same.
  void WithSnapshot(std::function<void()> write);
  // How many snapshots of a device are kept (the user's setting).
  void SetSnapshotsKept(int keep) { snapshotsKept_ = keep; }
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
  void SetClosing(bool on) { fClosing = on; }
  bool Closing() const { return fClosing; }
  // A loop that the closing waited for has ended: the window may close now.
  void LoopEnded();
  // The page the window shows; the continuous dispensing poll goes on
  // while the dispensing or the terminal page shows.
  // Showing a page (again) ends the card watch, then emits pageShown.
  void ShowPage(TPage page);
  TPage CurrentPage() const { return fPage; }
  bool PollPageShown() const { return fPage == TPage::Fuel || fPage == TPage::Terminal; }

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
  void SetBusy(bool on);
  bool CheckDue();
  // While connected and idle: the port's device node is still there.
  void WatchPort();
  void CheckIdle();

  IDispatcher& ui_;
  // Before the connection: its device records into them until it is gone.
  std::unique_ptr<TJournal> journal_;
  std::unique_ptr<TJournalRecorder> recorder_;
  // Before the connection too: the device's reads fill its document.
  std::unique_ptr<TSnapshotChain> snapshot_;
  int snapshotsKept_ = kSnapshotsKept;
  std::unique_ptr<TConnection> conn_;
  std::unique_ptr<TParamList> params_;
  TfProgress* progress_ = nullptr;
  TCommonInfo fInfo;
  bool fSetupMode = true;  // true at creation so the first setters make a full transition
  bool fViewMode = true;
  bool fBusy = false;
  bool fClosing = false;
  bool fDeviceHeard = false;  // the operation starting now follows one that checked the device
  TPage fPage = TPage::Config;
  QTimer* idleTimer_ = nullptr;
  QTimer* portWatch_ = nullptr;
  qint64 idleDeadline_ = 0;
  std::vector<std::function<void(bool)>> idleWaiters_;
};

}  // namespace kelmar::ui
