#include "apps/cli/cli_session.h"

#include <algorithm>
#include <chrono>
#include <iostream>
#include <ostream>

#include "common/exceptions.h"
#include "device/mode_actions.h"
#include "image/xml_tree.h"
#include "model/param_instances.h"
#include "model/snapshot.h"
#include "protocols/proto.h"
#include "sim/demo.h"

namespace kelmar::cli {

namespace {

// Every exchange is bounded by the channel's time-out and its attempts; an
// operation that reports no progress for much longer than that has hung.
std::chrono::milliseconds IdleLimitFor(int timeoutMs) {
  return std::max<std::chrono::milliseconds>(std::chrono::seconds(60), std::chrono::milliseconds(timeoutMs) * 30);
}

TErrCode Aborted() { return TErrCode(errAborted); }

TConnectionSettings ConnectionSettings(const TCliOptions& o) {
  TConnectionSettings s;
  s.timeoutMs = o.timeoutMs;
  s.password = o.password;
  s.adjPassword = o.adjPassword;
  s.masterKey = o.masterKey;
  s.logFile = o.logFile;
  s.resolvePort = sim::ResolveDemoPort;
  return s;
}

}  // namespace

TSession::TSession(const TCliOptions& o, std::ostream& err)
    : progress_(std::cerr, ProgressWanted(o.json)),
      conn_(&ui_, ConnectionSettings(o)),
      idleLimit_(IdleLimitFor(o.timeoutMs)),
      guard_(*this, err) {
  snapshot_ = std::make_unique<TSnapshotChain>(Device());
  conn_.Open(o.port);
  // A log that cannot be written fails the command before anything is sent.
  if (!o.logFile.empty() && !conn_.Canal()->Log().IsOpened())
    throw EUserError("Не удалось открыть журнал обмена: " + conn_.Canal()->Log().LastOpenError());
  // Progress is the sign of life the idle limit watches, the point where a
  // stop request ends the running action, and what the progress line shows.
  Device().OnProgress = [this](const TProgressInfo& info, bool& abort) {
    lastActivity_ = std::chrono::steady_clock::now();
    progress_.Show(info);
    if (guard_.Armed() && Stopping()) abort = true;
  };
  // Every write to the device is recorded in the user's journal of changes;
  // without a journal the command still works, and says so.
  journal_ = std::make_unique<TJournal>(TJournal::DefaultPath());
  if (!journal_->Notice().empty()) err << "kelmar740-cli: " << journal_->Notice() << "\n";
  if (journal_->Ok()) {
    recorder_ = std::make_unique<TJournalRecorder>(*journal_, "CLI", o.port);
    Device().SetJournal(recorder_.get());
  } else {
    err << "kelmar740-cli: " << journal_->Error() << "\n";
  }
}

TSession::~TSession() = default;

bool TSession::Stopping() const { return StopRequested() && !guard_.Leaving() && !takeStops_; }

void TSession::Pause(std::chrono::milliseconds pause) {
  ui_.processUntil([] { return StopRequested(); }, pause);
}

std::string TSession::IdleText() const {
  return "Операция прервана: устройство не отвечает дольше " +
         std::to_string(std::chrono::duration_cast<std::chrono::seconds>(idleLimit_).count()) + " с";
}

bool TSession::Wait(const std::function<bool()>& done) {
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

TChainResult TSession::Run(const std::function<void(TCompleteEvent)>& start, int cmdCode) {
  if (Stopping()) {
    TChainResult stopped;
    stopped.err = Aborted();
    stopped.text = CommonErrText(stopped.err);
    return stopped;
  }
  // Shared with the completion: a chain given up on may still complete later,
  // while the guard runs the loop on the way out.
  struct TState {
    TChainResult result;
    bool done = false;
  };
  auto state = std::make_shared<TState>();
  start([state, cmdCode](TAction& a, const TErrCode& e) {
    TChainResult& result = state->result;
    result.err = e;
    result.text = a.ErrToStr(e, cmdCode);
    if (auto* info = dynamic_cast<TActionReadDevInfo*>(&a)) {
      result.id = info->DevID();
      result.kind = info->DevType();
      result.programVariant = info->PrVar();
    }
    state->done = true;
  });
  TChainResult result;
  if (Wait([&] { return state->done; })) {
    result = state->result;
  } else {
    result.err = TErrCode::Text(IdleText());
    result.text = result.err.GetErrText();
  }
  if (Stopping() && result.err == errOk) {
    result.err = Aborted();
    result.text = CommonErrText(result.err);
  }
  return result;
}

int Fail(std::ostream& err, const std::string& text) {
  // The program's name first, as usage errors have it: a script's log shows who spoke.
  err << "kelmar740-cli: " << text << "\n";
  return kExitDevice;
}

int Usage(std::ostream& err, const std::string& text) {
  err << "kelmar740-cli: " << text << "\nСправка: kelmar740-cli --help\n";
  return kExitUsage;
}

TChainResult EnterSetupMode(TSession& s, const TCliOptions& o) {
  const TChainResult r =
      s.Run([&](TCompleteEvent done) { s.Device().EnterSetupMode(std::move(done), o.over288); });
  // Whatever happens next (a failed identification, a stop request during
  // the entry included), a device that may be in setup mode goes back.
  if (s.Device().MustLeaveSetupMode() && !o.stay) s.Guard().Arm();
  return r;
}

TChainResult ReadConfig(TSession& s) {
  TChainResult r = s.Run([&](TCompleteEvent done) { s.Device().ReadConfig(std::move(done)); }, 1);
  if (r.err == errOk) ApplyConfigToParamList(s.Document(), s.Params());
  return r;
}

TChainResult TakeSnapshot(TSession& s, const TCliOptions& o) {
  if (o.noSnapshot) return {errOk, {}};
  // Shared with the completion, which may come after a wait given up on.
  struct State {
    TChainResult r;
    bool done = false;
  };
  auto state = std::make_shared<State>();
  s.Snapshot().SetKeep(o.snapshotsKept);
  s.Snapshot().Start([&s, state](const TErrCode& e, const std::string& text, const std::filesystem::path& file) {
    state->r.err = e;
    state->r.text = text;
    if (e == errOk) s.SetNextSnapshot(file.string());
    state->done = true;
  });
  TChainResult r = s.Wait([&] { return state->done; }) ? state->r : TChainResult{errAborted, s.IdleText()};
  if (r.err != errOk) r.text += "\nЗаписать без снимка: --no-snapshot";
  return r;
}

int LeaveIfNeeded(TSession& s) { return s.Guard().Leave(); }

}  // namespace kelmar::cli
