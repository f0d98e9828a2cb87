// One command-line run with a device: the service session (connection,
// parameter database and catalogue, journal, snapshots) on a plain event
// loop, the progress line, the stop requests of Ctrl-C and SIGTERM, and the
// guard that returns an "Орвекс-740" to working mode on every way out. The
// commands wait here for the session's operations to complete.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>

#include "apps/cli/cli_options.h"
#include "apps/cli/progress_line.h"
#include "apps/cli/stop_signals.h"
#include "common/event_loop_dispatcher.h"
#include "session/held_channel.h"
#include "session/service_session.h"
#include "session/device_writes.h"
#include "session/setup_mode.h"

namespace kelmar::cli {

inline constexpr int kExitOk = 0, kExitDevice = 1, kExitUsage = 2;
// diff answers "differs" with 1: its port, file and device failures are 2, as cmp's.
inline constexpr int kExitDiffTrouble = 2;

class TCliRun : private IProgressSink {
 public:
  // Failures of the way back to working mode are told on err.
  TCliRun(const TCliOptions& o, std::ostream& err);
  ~TCliRun() override;

  TServiceSession& Service() { return *service_; }
  TXmlTree& Document() { return service_->Document(); }
  TParamList& Params() { return service_->Params(); }
  // The line the running action's progress is drawn on (stderr, terminals only).
  TProgressLine& Progress() { return progress_; }
  TSetupModeGuard& Guard() { return *guard_; }
  // What the session's operations report their progress to.
  IProgressSink* Sink() { return this; }
  // Where the command's errors go.
  std::ostream& Err() { return err_; }

  // Starts a session operation and runs the event loop until it has
  // completed: start gets the completion to hand to the operation. An
  // operation that stands still longer than IdleLimit() ends with IdleText().
  // After a stop request no new operation starts and a finished one counts as
  // aborted, unless the command takes stops itself.
  template <class R>
  R Await(const std::function<void(std::function<void(const R&)>)>& start);
  // Runs the event loop until done() holds; false when the operation has
  // made no progress for IdleLimit().
  bool Wait(const std::function<bool()>& done);
  std::chrono::milliseconds IdleLimit() const { return idleLimit_; }
  // The command answers stop requests itself (a fill stops its side first):
  // operations no longer turn them into an abort.
  void TakeStops(bool on) { takeStops_ = on; }
  // "Операция прервана: ..." for an operation that stood still too long.
  std::string IdleText() const;
  // A stop request that ends the running operation.
  bool Stopping() const;
  // The port is this command's from now to the end of the run (another
  // program is refused); its failure named after the port.
  TOpResult HoldPort();

 private:
  void Report(const TProgressInfo& info) override;
  bool Cancelled() override;
  bool Aborted(TOpResult& r) const;
  // A port's failure told after the port's name, without the window's code number.
  void NamePort(TOpResult& r) const;

  std::ostream& err_;
  std::string port_;
  TEventLoopDispatcher ui_;
  TProgressLine progress_;
  std::unique_ptr<TServiceSession> service_;
  // The port is this command's from its first exchange to its last.
  std::unique_ptr<THeldChannel> portHold_;
  std::chrono::milliseconds idleLimit_;
  std::chrono::steady_clock::time_point lastActivity_;
  bool takeStops_ = false;
  std::unique_ptr<TSetupModeGuard> guard_;  // last: leaves while everything above still exists
};

template <class R>
R TCliRun::Await(const std::function<void(std::function<void(const R&)>)>& start) {
  R result;
  if (Stopping()) {
    static_cast<TOpResult&>(result) = {TErrCode(errAborted), CommonErrText(TErrCode(errAborted))};
    return result;
  }
  // Shared with the completion, which may come after a wait given up on.
  auto state = std::make_shared<std::optional<R>>();
  start([state](const R& r) { *state = r; });
  if (Wait([state] { return state->has_value(); })) result = **state;
  else static_cast<TOpResult&>(result) = TOpResult::Failed(IdleText());
  Aborted(result);
  NamePort(result);
  return result;
}

int Fail(std::ostream& err, const std::string& text);
// A failure about the file: the text names it, after the file's name when it does not.
int FailOnFile(std::ostream& err, const std::string& file, const std::string& text);
// A usage error: the text, and the help to read (the command's own when named).
int Usage(std::ostream& err, const std::string& text, const std::string& command = {});
// Holds the port and enters setup mode; a device that may now be in setup mode is then guarded
// back to working mode unless the user asked to stay.
TEnterResult EnterSetupMode(TCliRun& s, const TCliOptions& o);
// Reads the configuration and fits the parameter catalogue to it.
TOpResult ReadConfig(TCliRun& s);
// The end of a command that succeeded: the device goes back to working mode
// now, so that a failure there decides the exit code.
int LeaveIfNeeded(TCliRun& s);
// The options' answer when a snapshot cannot be made: without --no-snapshot
// nothing is written.
TWriteOptions WriteOptions(const TCliOptions& o);

}  // namespace kelmar::cli
