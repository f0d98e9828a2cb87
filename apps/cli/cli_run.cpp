#include "apps/cli/cli_run.h"

#include <algorithm>
#include <chrono>
#include <iostream>
#include <optional>
#include <ostream>

#include "common/exceptions.h"
#include "transport/port_error.h"
#include "session/device_reads.h"
#include "sim/demo.h"

namespace kelmar::cli {

namespace {

// Every exchange is bounded by the channel's time-out and its attempts; an
// operation that reports no progress for much longer than that has hung.
std::chrono::milliseconds IdleLimitFor(int timeoutMs) {
  return std::max<std::chrono::milliseconds>(std::chrono::seconds(60), std::chrono::milliseconds(timeoutMs) * 30);
}

TSessionSettings SessionSettings(const TCliOptions& o) {
  TSessionSettings s;
  s.timeoutMs = o.timeoutMs;
  s.password = o.password;
  s.adjPassword = o.adjPassword;
  s.masterKey = o.masterKey;
  s.logFile = o.logFile;
  s.frontEnd = "CLI";
  s.snapshotsKept = o.snapshotsKept;
  s.checkReopenedPort = false;
  s.demoPort = sim::kDemoPortName;
  s.resolvePort = sim::ResolveDemoPort;
  return s;
}

}  // namespace

TCliRun::TCliRun(const TCliOptions& o, std::ostream& err)
    : err_(err),
      port_(o.port),
      progress_(std::cerr, ProgressWanted(o.json)),
      service_(std::make_unique<TServiceSession>(ui_, SessionSettings(o))),
      idleLimit_(IdleLimitFor(o.timeoutMs)) {
  // Without a journal the command still works, and says so.
  const TJournal& journal = service_->Journal();
  if (!journal.Notice().empty()) err << "kelmar740-cli: " << journal.Notice() << "\n";
  if (!journal.Ok()) err << "kelmar740-cli: " << journal.Error() << "\n";
  // Parameters are named and checked by the same database as in the window.
  service_->LoadDatabase({});
  // A log that cannot be written fails the command before anything is sent.
  if (const std::string problem = service_->OpenPort(o.port); !problem.empty()) throw EUserError(problem);
  guard_ = std::make_unique<TSetupModeGuard>(
      *service_, [this](const std::function<bool()>& done) { return Wait(done); }, Sink());
  guard_->OnLeaveFailed = [&err](const TOpResult& r) { Fail(err, r.text); };
}

TOpResult TCliRun::HoldPort() {
  if (portHold_) return TOpResult::Done();
  // The port stays open and locked from the command's first exchange to its
  // last (the way back to working mode included): another program is refused
  // at once instead of getting in between two exchanges of a fill or a restore.
  portHold_ = std::make_unique<THeldChannel>(*service_);
  auto held = std::make_shared<std::optional<TOpResult>>();
  portHold_->Hold([held](const TOpResult& r) { *held = r; });
  if (!Wait([held] { return held->has_value(); })) return TOpResult::Failed(IdleText());
  TOpResult hold = **held;
  if (!hold.Ok()) {
    NamePort(hold);
    return hold;
  }
  portHold_->SetHeld();
  return hold;
}

TCliRun::~TCliRun() {
  // The guard leaves while the session is whole.
  guard_.reset();
}

void TCliRun::Report(const TProgressInfo& info) {
  // Progress is the sign of life the idle limit watches.
  lastActivity_ = std::chrono::steady_clock::now();
  progress_.Show(info);
}

bool TCliRun::Cancelled() { return guard_ && guard_->Armed() && Stopping(); }

bool TCliRun::Stopping() const { return StopRequested() && !(guard_ && guard_->Leaving()) && !takeStops_; }

bool TCliRun::Aborted(TOpResult& r) const {
  if (!Stopping() || r.err != errOk) return false;
  r = {TErrCode(errAborted), CommonErrText(TErrCode(errAborted))};
  return true;
}

void TCliRun::NamePort(TOpResult& r) const {
  const std::string text = PortErrorInWords(r.err.fCode);
  if (text.empty()) return;
  r.text = (r.err.fData.IsString() && !r.err.fData.AsString().empty() ? r.err.fData.AsString() : port_) + ": " + text;
}

std::string TCliRun::IdleText() const {
  return "Операция прервана: устройство не отвечает дольше " +
         std::to_string(std::chrono::duration_cast<std::chrono::seconds>(idleLimit_).count()) + " с";
}

bool TCliRun::Wait(const std::function<bool()>& done) {
  lastActivity_ = std::chrono::steady_clock::now();
  while (!done()) {
    const auto idle = std::chrono::steady_clock::now() - lastActivity_;
    if (idle >= idleLimit_) {
      progress_.Clear();
      return false;
    }
    ui_.processUntil(done, std::chrono::duration_cast<std::chrono::milliseconds>(idleLimit_ - idle) +
                               std::chrono::milliseconds(1));
  }
  progress_.Clear();
  return true;
}

int Fail(std::ostream& err, const std::string& text) {
  // The program's name first, as usage errors have it: a script's log shows who spoke.
  err << "kelmar740-cli: " << text << "\n";
  return kExitDevice;
}

int FailOnFile(std::ostream& err, const std::string& file, const std::string& text) {
  return Fail(err, text.find(file) != std::string::npos ? text : file + ": " + text);
}

int Usage(std::ostream& err, const std::string& text, const std::string& command) {
  err << "kelmar740-cli: " << text << "\nСправка: kelmar740-cli " << (command.empty() ? "" : command + " ") << "--help\n";
  return kExitUsage;
}

TEnterResult EnterSetupMode(TCliRun& s, const TCliOptions& o) {
  if (const TOpResult held = s.HoldPort(); !held.Ok()) {
    TEnterResult refused;
    static_cast<TOpResult&>(refused) = held;
    return refused;
  }
  TConnectRequest request;  // on the port the session opened, with the options' passwords
  request.over288 = o.over288;
  request.leaveOnFailure = false;  // the guard below does it, and tells when it fails
  const TEnterResult r =
      s.Await<TEnterResult>([&](auto done) { Connect(s.Service(), request, s.Sink(), std::move(done)); });
  // Whatever happens next (a failed identification, a stop request during
  // the entry included), a device that may be in setup mode goes back.
  if (s.Service().MustLeaveSetupMode() && !o.stay) s.Guard().Arm();
  return r;
}

TOpResult ReadConfig(TCliRun& s) {
  return s.Await<TOpResult>([&](auto done) { ReadConfiguration(s.Service(), s.Sink(), std::move(done)); });
}

int LeaveIfNeeded(TCliRun& s) {
  const TOpResult r = s.Guard().Leave();
  return r.Ok() ? kExitOk : Fail(s.Err(), r.text);
}

TWriteOptions WriteOptions(const TCliOptions& o) {
  TWriteOptions w;
  w.snapshot = !o.noSnapshot;
  w.writeAll = o.writeAll;
  w.otherDevice = o.otherDevice;
  return w;
}

}  // namespace kelmar::cli
