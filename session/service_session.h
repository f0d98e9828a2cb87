// TServiceSession: one technician's session with one device, shared by the
// desktop program and the command line. It owns the connection (channel,
// device object, image document), the parameter database and list, the
// device summary, the journal of changes and the snapshot chain, knows
// whether an operation is running, and checks that the device on a port
// opened anew is still the one identified. Every operation goes one road:
// Run. The use cases (setup mode, reads, device writes, dispensing, images)
// are built on it in their own units of session/; the front ends only
// present them. The device, the connection and the raw road are reached
// through session/session_internal.h, which only those units (and tests'
// fixtures) include.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "common/dispatcher.h"
#include "common/proto_type.h"
#include "codec/orx_signature.h"
#include "common/records.h"
#include "device/fuel_info.h"
#include "model/common_info.h"
#include "model/journal.h"
#include "model/snapshot.h"
#include "parsinfo/update_manager.h"
#include "session/op_result.h"
#include "session/progress_sink.h"

namespace kelmar {

class TAction;
class TCompareImageChain;
class TConnection;
class TDev740;
class TParamList;
class TParsInfoManager;
class TSaveImageChain;
class TSessionInternal;
class TSnapshotChain;
class TXmlTree;

// What a command that needs the device says when it stays busy.
inline constexpr const char* kDeviceBusyText = "Устройство занято: дождитесь окончания обмена";

struct TSessionSettings {
  int timeoutMs = 1000;
  std::uint32_t password = 0;     // administrator
  std::uint32_t adjPassword = 0;  // adjustment
  TMasterKey masterKey = TMasterKey::Default();
  std::string logFile;   // this run's exchange log; empty: none
  std::string frontEnd;  // who writes, as the journal names it ("GUI", "CLI")
  int snapshotsKept = kSnapshotsKept;
  // Before an operation on a port opened anew, the device is checked to be
  // the one identified (a window stays open for hours; a command's steps
  // follow each other at once and need no check).
  bool checkReopenedPort = true;
  // The program's built-in simulator: the port name that stands for it (empty:
  // none) and how that name becomes a port (empty: names are paths).
  std::string demoPort;
  std::function<std::string(const std::string& name, std::shared_ptr<void>& holder)> resolvePort;
};

// Where the parameter database comes from (the window's options; the command
// line takes the defaults).
struct TDatabaseSource {
  std::filesystem::path file;  // empty: the usual place
  bool delayedLoad = false;
  TCheckDateStore checkDates;
  std::string updateUrl;  // empty: the built-in address
};

class TServiceSession {
 public:
  using TDone = std::function<void(const TOpResult&)>;
  // What a finished action holds, read on the device's hand-over (the action
  // is gone by the time the result is delivered).
  using TActionRead = std::function<void(const TOpResult&, TAction&)>;
  using TActionStart = std::function<void(std::function<void(TAction& sender, const TErrCode& err)> complete)>;

  TServiceSession(IDispatcher& ui, TSessionSettings settings);
  ~TServiceSession();
  TServiceSession(const TServiceSession&) = delete;
  TServiceSession& operator=(const TServiceSession&) = delete;

  IDispatcher& Ui() { return ui_; }
  // Expires when the session goes: an object that may outlive it (a page's
  // loop, destroyed after the window let the session go) asks before it
  // touches the session.
  std::weak_ptr<const void> Lifetime() const { return alive_; }
  TXmlTree& Document();
  TParamList& Params() { return *params_; }
  // The device summary: kind, whether the configuration is known, the
  // scheme. Only the session writes it, from what was read or opened; the
  // pages show it.
  const TCommonInfo& Info() const { return info_; }
  const TSessionSettings& Settings() const { return settings_; }

  // The journal of changes; what went wrong opening it is in its Notice()
  // and Error() (the program works without it).
  const TJournal& Journal() const { return *journal_; }
  TJournal& Journal() { return *journal_; }
  void SetSnapshotsKept(int keep) { settings_.snapshotsKept = keep; }

  // The passwords the next exchanges go with (the connection dialog's, "Ввод паролей").
  void SetPassword(std::uint32_t password);
  void SetAdjPassword(std::uint32_t password);

  // A result in the words of the device's current protocol.
  std::string ErrText(const TErrCode& err, TErrWording wording) const;
  // Where the snapshots of the connected device are kept.
  std::filesystem::path SnapshotFolderOfDevice();

  // The parameter database the parameter list names and checks values by:
  // the newer of the built-in one and the downloaded file.
  TParsInfoManager& LoadDatabase(const TDatabaseSource& source);
  TParsInfoManager* Database() { return database_.get(); }

  // A new channel on the port in the protocol; the text of why nothing may
  // be sent (the exchange log cannot be written), empty when it may.
  std::string OpenPort(const std::string& port, TProtoType proto = pr20);
  // The same port's channel closed and reused, another port opened anew; in
  // protocol "2.0" either way.
  void UsePort(const std::string& port);
  const std::string& Port() const;
  bool Demo() const;
  // The port is the built-in demo device's: its journal entries and snapshots are kept apart.
  bool IsDemoPort(const std::string& port) const;
  // The port's device node has gone (an adapter pulled out), or is another
  // node under the same name: the text to tell, empty while the device's own
  // is there. Only for a connected device on a real port.
  std::string PortGone();
  void SetTimeout(int ms);

  // The last entry may have switched the device into setup mode (see
  // TDev740::MustLeaveSetupMode): it must be left as a "740" is.
  bool MustLeaveSetupMode();
  // A device answered the entry into setup mode and has not left it.
  bool Connected() const { return connected_; }
  void SetConnected(bool on);
  // The kind of the device reached through the port; dvNull when none is.
  TCmdDevice ConnectedKind();

  // A test fill from its dose to its end, whichever program gave the
  // commands; recorded in the journal when the side is finished.
  struct TFillUnderWay {
    TFuelDoseInfo dose;
    bool started = false;
    bool stopGiven = false;
    std::optional<TFuelInfo> last;  // the last status read
  };

  // An operation with a progress sink has not completed yet.
  bool Busy() const { return busy_ > 0; }
  std::function<void(bool busy)> OnBusyChanged;
  // The device check found another device or a restarted one (posted, not
  // from inside a completion).
  std::function<void()> OnDeviceLost;
  // A new channel: its exchange log is being written.
  std::function<void()> OnPortOpened;
  // A delivered result's code threw: its text (without a handler, to the
  // standard error, as a completion's throw is).
  std::function<void(const std::string& text)> OnWarning;

  // then(true) once no action waits or runs (at once when none does);
  // then(false) when the device stays busy too long (a poll, a keep-alive).
  void WhenIdle(std::function<void(bool idle)> then);
  // No action waits or runs.
  bool DeviceIdle();
  // The exchange log is open on the channel (an action may be writing it).
  bool ExchangeLogOpen();
  // Empties this run's exchange log: through its logger once the device is
  // idle, else the file itself; then cleared().
  void ClearExchangeLog(std::function<void()> cleared);
  // Makes doc the image document the device's actions work on; the summary
  // is the configuration it holds.
  void InstallDocument(std::unique_ptr<TXmlTree> doc);
  // Forgets what was read: document, summary, values.
  void ForgetDeviceData();
  // Forgets the summary of the configuration; the document stays.
  void ForgetConfiguration();
  // After an image was viewed: the summary names the connected device's kind
  // again (nothing when none is connected).
  void ReturnToConnectedKind();
  // WhenIdle that fails with kDeviceBusyText when the device stays busy.
  void WhenReady(TDone then);
  // fn on the session's thread after ms milliseconds.
  void After(int ms, std::function<void()> fn);

 private:
  // The use-case units reach the device, the connection and the raw road
  // through it (session/session_internal.h).
  friend class TSessionInternal;

  TConnection& Connection() { return *conn_; }
  TDev740& Device();
  TCommonInfo& MutableInfo() { return info_; }
  // The summary of the configuration the document now holds (read or opened).
  void SummarizeDocument();
  TSnapshotChain& Snapshots() { return *snapshot_; }
  // The next write's journal entry links this snapshot (empty: none).
  void LinkNextSnapshot(const std::string& file);
  // The image chains of this device and document, kept as long as a
  // completion may come.
  TSaveImageChain& SaveChain();
  TCompareImageChain& CompareChain();

  std::map<std::int32_t, TFillUnderWay>& FillsUnderWay() { return fills_; }
  // The fill of a side as ended (ended: how, in words) into the journal.

  // The last status each side reported through the session; cleared with a new connection.
  std::map<std::int32_t, TFuelStatus>& SideStatus() { return sideStatus_; }

  // The one road of a device operation: start(completion) runs the device's
  // work (after the device check on a port opened anew); read, when given,
  // reads the finished action on the device's hand-over; done gets the result
  // in words on the next turn of the event loop (see Later). With a sink the
  // session is busy until done runs and the sink shows the progress and
  // carries the user's stop.
  void Run(TActionStart start, TErrWording wording, IProgressSink* sink, TDone done, TActionRead read = nullptr);
  // The same road for a chain of actions with a completion of its own: start
  // gets finish, which the chain calls once with its result; done comes on
  // the next turn. exchanges false: the chain may not talk to the device (a
  // save of what was read), no check.
  void RunChain(std::function<void(TDone finish)> start, IProgressSink* sink, TDone done, bool exchanges = true);
  // The one deferral: fn runs on the next turn of the event loop, never
  // inside a completion the device's worker waits on. Until it has run the
  // session starts nothing on the device (no keep-alive ping; the device does
  // not count as idle), so what fn touches no action uses. A throw from fn
  // ends in OnWarning. Nothing runs once the session has gone.
  void Later(std::function<void()> fn);
  // The result of an operation started with sink (whose outer sink comes
  // back) on the next turn.
  void Deliver(IProgressSink* sink, IProgressSink* outer, TDone done, const TOpResult& r);

  // The device has just answered (a snapshot read it): the operations that
  // start runs skip the device check.
  void AfterDeviceAnswered(const std::function<void()>& start);
  void SetBusy(int delta);
  bool CheckDue();
  void CheckedStart(std::function<void()> start, TActionRead refused);
  void CheckIdle();

  IDispatcher& ui_;
  std::shared_ptr<const int> alive_ = std::make_shared<const int>(0);
  TSessionSettings settings_;
  // Before the connection: its device records into them until it is gone.
  std::unique_ptr<TJournal> journal_;
  std::unique_ptr<TJournalRecorder> recorder_;
  std::unique_ptr<TSnapshotChain> snapshot_;
  std::unique_ptr<TConnection> conn_;
  std::unique_ptr<TParamList> params_;
  std::unique_ptr<TParsInfoManager> database_;
  std::unique_ptr<TSaveImageChain> saveChain_;
  std::unique_ptr<TCompareImageChain> compareChain_;
  TCommonInfo info_;
  std::map<std::int32_t, TFuelStatus> sideStatus_;
  std::map<std::int32_t, TFillUnderWay> fills_;
  IProgressSink* sink_ = nullptr;
  int busy_ = 0;
  int deliveries_ = 0;  // results posted by Later, not yet run
  bool connected_ = false;
  std::string connectedNode_;  // the port node the device was found on
  bool deviceHeard_ = false;  // the operation starting now follows one that checked the device
  IDispatcher::TimerId idleTimer_ = 0;
  std::int64_t idleDeadlineMs_ = 0;
  std::vector<std::function<void(bool)>> idleWaiters_;
};

}  // namespace kelmar
