// One command-line session with a device: its connection (channel, device
// object, image document; for the port "demo" the in-process simulator) and
// parameter catalogue. Chains run on a plain event loop.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>

#include "apps/cli/cli_options.h"
#include "apps/cli/progress_line.h"
#include "apps/cli/setup_guard.h"
#include "common/event_loop_dispatcher.h"
#include "device/connection.h"
#include "model/journal.h"
#include "model/snapshot.h"
#include "parsinfo/param_list.h"

namespace kelmar::cli {

inline constexpr int kExitOk = 0, kExitDevice = 1, kExitUsage = 2;

// What a finished chain left behind.
struct TChainResult {
  TErrCode err = errNotProcessed;
  std::string text;
  std::int64_t id = 0;
  TCmdDevice kind = dvNull;
  std::int32_t programVariant = -1;
};

class TSession {
 public:
  // Failures of the way back to working mode are told on err.
  TSession(const TCliOptions& o, std::ostream& err);
  ~TSession();

  TDev740& Device() { return conn_.Device(); }
  TXmlTree& Document() { return conn_.Document(); }
  TParamList& Params() { return params_; }
  // The line the running action's progress is drawn on (stderr, terminals only).
  TProgressLine& Progress() { return progress_; }
  TSetupGuard& Guard() { return guard_; }

  // Starts a chain and runs the event loop until it has completed. cmdCode
  // picks the wording of a device error (1 read, 2 write, -1 mode switch).
  // After a stop request no new chain starts and a finished one counts as
  // aborted; only the guard's way back to working mode still runs.
  TChainResult Run(const std::function<void(TCompleteEvent)>& start, int cmdCode = -1);
  // Runs the event loop until done() holds; false when the operation has
  // made no progress for IdleLimit().
  bool Wait(const std::function<bool()>& done);
  std::chrono::milliseconds IdleLimit() const { return idleLimit_; }
  // Runs the event loop for the pause (paces a polling loop).
  void Pause(std::chrono::milliseconds pause);
  // The command answers stop requests itself (a fill stops its side first):
  // Run no longer turns them into an abort.
  void TakeStops(bool on) { takeStops_ = on; }
  // "Операция прервана: ..." for an operation that stood still too long.
  std::string IdleText() const;
  // The journal entry of the next write links this snapshot.
  TSnapshotChain& Snapshot() { return *snapshot_; }
  void SetNextSnapshot(const std::string& file) {
    if (recorder_) recorder_->SetNextSnapshot(file, &snapshot_->Document());
  }

 private:
  bool Stopping() const;

  TEventLoopDispatcher ui_;
  TProgressLine progress_;
  // Before the connection: its device records into them until it is gone.
  std::unique_ptr<TJournal> journal_;
  std::unique_ptr<TJournalRecorder> recorder_;
  // Before the connection: its reads fill the snapshot's document until the
  // device is gone.
  std::unique_ptr<TSnapshotChain> snapshot_;
  TConnection conn_;
  TParamList params_;
  std::chrono::milliseconds idleLimit_;
  std::chrono::steady_clock::time_point lastActivity_;
  bool takeStops_ = false;
  TSetupGuard guard_;  // last: leaves while everything above still exists
};

int Fail(std::ostream& err, const std::string& text);
int Usage(std::ostream& err, const std::string& text);
// Enters setup mode; a "740" is then guarded back to working mode unless the
// user asked to stay.
TChainResult EnterSetupMode(TSession& s, const TCliOptions& o);
// Reads the configuration and fits the parameter catalogue to it.
TChainResult ReadConfig(TSession& s);
// Before a write that overwrites the device's configuration or parameters:
// what the device holds now is saved as a snapshot and linked from the
// write's journal entry. Unless the user said --no-snapshot, a snapshot that
// cannot be made stops the command before anything is written.
TChainResult TakeSnapshot(TSession& s, const TCliOptions& o);
// The end of a command that succeeded: the device goes back to working mode
// now, so that a failure there decides the exit code.
int LeaveIfNeeded(TSession& s);

}  // namespace kelmar::cli
