#include "session/dispensing.h"

#include <optional>

#include "device/fuel_actions.h"
#include "codec/orx_codes.h"
#include "common/text_case.h"
#include "session/change_record.h"
#include "session/device_reads.h"
#include "session/session_internal.h"

namespace kelmar {

namespace {

// What the session knows of a fill under way on the side: each step of
// either program's commands passes here, so both record the same fills.
void NoteDose(TServiceSession& s, std::int32_t side, const TFuelDoseInfo& dose) {
  TSessionInternal::FillsUnderWay(s)[side] = TServiceSession::TFillUnderWay{dose, false, false, std::nullopt};
}

void NotePoll(TServiceSession& s, std::int32_t side, const TFuelInfo& info) {
  const auto it = TSessionInternal::FillsUnderWay(s).find(side);
  if (it == TSessionInternal::FillsUnderWay(s).end()) return;
  it->second.last = info;
  if (info.status.curState == fsFuel || info.status.curState == fsStop) it->second.started = true;
}

void NoteCommand(TServiceSession& s, std::int32_t side, TFuelCmd cmd) {
  auto& fills = TSessionInternal::FillsUnderWay(s);
  const auto it = fills.find(side);
  if (it == fills.end()) return;
  if (cmd == fcStart) it->second.started = true;
  if (cmd == fcStop) it->second.stopGiven = true;
  if (cmd != fcFinish) return;
  // A dose that never started is no fill.
  const TServiceSession::TFillUnderWay fill = it->second;
  fills.erase(it);
  if (fill.started) RecordTestFill(s, side, fill, fill.stopGiven ? kFillStopped : kFillDone);
}

// What the fill is recorded with when the last status read no longer tells
// it (a restarted device reads 0).
void NoteLastKnown(TServiceSession& s, std::int32_t side, const TFuelInfo& info) {
  const auto it = TSessionInternal::FillsUnderWay(s).find(side);
  if (it != TSessionInternal::FillsUnderWay(s).end()) it->second.last = info;
}

// A fill that ended without its finish (the side did not come free) is recorded with why.
void NoteFailure(TServiceSession& s, std::int32_t side, const std::string& why) {
  auto& fills = TSessionInternal::FillsUnderWay(s);
  const auto it = fills.find(side);
  if (it == fills.end()) return;
  const TServiceSession::TFillUnderWay fill = it->second;
  fills.erase(it);
  if (fill.started) RecordTestFill(s, side, fill, why);
}

}  // namespace

bool ReplyLostOrDamaged(const TOpResult& r) {
  return r.err == errNoAnswer || r.err == errBadAnswer || r.err == errParse;
}

namespace {

// 1 сторона, 2 стороны, 5 сторон; 21 сторона.
std::string Counted(std::int64_t n, const char* one, const char* few, const char* many) {
  return std::to_string(n) + " " + PluralWord(n, one, few, many);
}

// The count a register read gave; none when the device does not tell it.
std::optional<std::int64_t> CountOf(const TOpResult& r, const TParRec& par) {
  if (!r.Ok() || par.Value.data.empty()) return std::nullopt;
  try {
    return par.Value.AsInt64();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

std::string SideCountText(std::int64_t sides) {
  return "У устройства " + Counted(sides, "сторона", "стороны", "сторон");
}

void CheckSideExists(TServiceSession& s, std::int32_t side, std::int32_t nozzle, TServiceSession::TDone done) {
  TParRec sides;
  sides.Reg = orxRegFromCode(128);
  ReadRegister(s, sides, nullptr, [&s, side, nozzle, done](const TOpResult& r, const TParRec& par) {
    // A device that refuses the read does not tell its sides; a line failure ends it.
    if (!r.Ok() && r.err != errDevice) return done(r);
    const std::optional<std::int64_t> count = CountOf(r, par);
    if (!count) return done(TOpResult::Done());
    if (side < 1 || side > *count) return done(TOpResult::Failed(SideCountText(*count)));
    if (nozzle <= 0) return done(TOpResult::Done());
    TParRec nozzles;
    nozzles.Reg = orxRegFromStr("106.-7." + std::to_string(side));
    ReadRegister(s, nozzles, nullptr, [side, nozzle, done](const TOpResult& r2, const TParRec& par2) {
      if (!r2.Ok() && r2.err != errDevice) return done(r2);
      const std::optional<std::int64_t> n = CountOf(r2, par2);
      if (!n || nozzle <= *n) return done(TOpResult::Done());
      done(TOpResult::Failed("На стороне " + std::to_string(side) + " " + Counted(*n, "рукав", "рукава", "рукавов")));
    });
  });
}

void PollSide(TServiceSession& s, TFuelMask mask, std::int32_t side, std::function<void(const TPollResult&)> done) {
  auto result = std::make_shared<TPollResult>();
  result->mask = mask;
  RunAction(
      s, [&s, mask, side](auto complete) { DeviceOf(s).FuelPoll(mask, std::move(complete), side); }, TErrWording::Read,
      nullptr,
      [&s, side, result, done = std::move(done)](const TOpResult& r) {
        static_cast<TOpResult&>(*result) = r;
        if (r.Ok() && result->info.status.err == errOk) {
          TSessionInternal::SideStatus(s)[side] = result->info.status;
          NotePoll(s, side, result->info);
        }
        if (done) done(*result);
      },
      [result](const TOpResult&, TAction& a) {
        if (const auto* poll = dynamic_cast<TActionFuelPoll*>(&a)) {
          result->info = poll->Info();
          result->mask = poll->FuelMask();
        }
      });
}

namespace {

void SendFuelCommand(TServiceSession& s, TFuelCmd cmd, std::int32_t side, TServiceSession::TDone done) {
  RunAction(s, [&s, cmd, side](auto complete) { DeviceOf(s).FuelCmd(cmd, std::move(complete), side); },
        WordingOfCommand(TActionFuelCmd::CommandCode(cmd)),
        nullptr, [&s, cmd, side, done = std::move(done)](const TOpResult& r) {
          // A start whose reply was lost or damaged may have reached the
          // side: the fill counts as started, so that its end is recorded.
          if (r.Ok() || (cmd == fcStart && ReplyLostOrDamaged(r))) NoteCommand(s, side, cmd);
          if (done) done(r);
        });
}

}  // namespace

void FuelCommand(TServiceSession& s, TFuelCmd cmd, std::int32_t side, TServiceSession::TDone done, bool portLetGo) {
  const auto& known = TSessionInternal::SideStatus(s);
  const auto left = known.find(side);
  if (!portLetGo || left == known.end()) return SendFuelCommand(s, cmd, side, std::move(done));
  PollSide(s, FuelBit(fmStatus), side, [&s, cmd, side, was = left->second, done = std::move(done)](const TPollResult& now) {
    if (!now.Ok()) {
      if (done) done(now);
      return;
    }
    if (now.info.status.err == errOk && SideChangedOutside(was, now.info.status)) {
      if (done) done(TOpResult::Failed(kSideChangedOutside));
      return;
    }
    SendFuelCommand(s, cmd, side, done);
  });
}

void SetSideDose(TServiceSession& s, const TFuelDoseInfo& dose, std::int32_t side, TServiceSession::TDone done) {
  RunAction(s, [&s, dose, side](auto complete) { DeviceOf(s).SetDose(dose, std::move(complete), side); },
        WordingOfCommand(orxCmdSetDose), nullptr, [&s, dose, side, done = std::move(done)](const TOpResult& r) {
          if (r.Ok() || ReplyLostOrDamaged(r)) NoteDose(s, side, dose);
          if (done) done(r);
        });
}

bool FillRunning(const TFuelStatus& st) {
  return st.curState == fsFuel || st.curState == fsStop || st.nextState == fsFuel || st.nextState == fsStop;
}

std::vector<std::int32_t> RunningFills(TServiceSession& s) {
  std::vector<std::int32_t> sides;
  for (const auto& [side, status] : TSessionInternal::SideStatus(s))
    if (FillRunning(status)) sides.push_back(side);
  return sides;
}

// ---- the test fill ------------------------------------------------------------------------

struct TTestFill::TState : std::enable_shared_from_this<TTestFill::TState> {
  TServiceSession& s;
  std::int32_t side;
  std::function<void(const TFuelInfo&)>* onStatus;
  std::function<void(const TFillResult&)> done;
  TFillPhase phase = TFillPhase::Dosed;
  bool stopAsked = false;
  bool finished = false;
  bool startSent = false;  // the start may have reached the side
  bool doseUncertain = false;  // the dose's reply was lost: the side tells whether it came
  TFuelDoseInfo dose;
  int lineFaults = 0;      // exchanges lost or damaged one after another
  int restartsAtStart = 0;
  std::optional<std::string> rescue;  // why the side is being stopped and finished
  std::optional<std::chrono::steady_clock::time_point> stopDeadline;
  TFillResult result;

  TState(TServiceSession& session, std::int32_t sd, std::function<void(const TFuelInfo&)>* status)
      : s(session), side(sd), onStatus(status), restartsAtStart(DeviceRestarts()) {}

  int DeviceRestarts() {
    const TCanal* canal = ConnectionOf(s).Canal();
    return canal ? canal->DeviceRestarts() : 0;
  }

  void Finish(const TOpResult& r) {
    if (finished) return;
    finished = true;
    static_cast<TOpResult&>(result) = r;
    if (!r.Ok()) NoteFailure(s, side, r.text);
    result.interrupted = stopAsked && !rescue;
    // Moved out first: the completion may end the fill that holds it.
    if (auto then = std::move(done)) then(result);
  }

  std::string Volume() const {
    const TFuelData& v = result.info.volume;
    if (v.err != errOk || result.info.status.err != errOk) return {};
    return orxNumberOrStringText(TorxValue::Currency(v.value)) + " л";
  }
  std::string Dispensed() const { return Volume().empty() ? std::string() : ", отпущено " + Volume(); }
  std::string LastRead() const {
    return Volume().empty() ? std::string() : " (последний прочитанный объём " + Volume() + ")";
  }

  void SendDose() {
    auto self = shared_from_this();
    SetSideDose(s, dose, side, [self](const TOpResult& r) {
      if (r.Ok()) {
        self->Step();
        return;
      }
      if (ReplyLostOrDamaged(r)) {
        self->doseUncertain = true;
        if (self->TryAgain(r)) return;
      }
      self->Fail(r.text);
    });
  }

  // Something went wrong: the side is stopped and finished first (a dose
  // left armed is cancelled the same way), so that no pump is left running
  // unwatched, and the end says what the side holds once the start may have
  // reached it.
  void Fail(const std::string& why) {
    if (finished) return;
    if (rescue) {
      if (!startSent) Finish(TOpResult::Failed(*rescue));
      else Finish(TOpResult::Failed(*rescue + ": сторону остановить не удалось: проверьте колонку" + LastRead()));
      return;
    }
    rescue = why;
    stopAsked = true;
    result.stopGiven = false;
    lineFaults = 0;
    stopDeadline = std::chrono::steady_clock::now() + kRescueBound;
    Step();
  }

  // A lost or damaged exchange is asked again, as other operations do, up to
  // a bound; a lost port or a stop is not, nor a refusal unless asked
  // (a command the line repeated after a damaged reply is refused by a side
  // that took the first).
  bool TryAgain(const TOpResult& r, bool command = false) {
    const bool again = ReplyLostOrDamaged(r) || (command && r.err.fCode <= 0 && r.err != errAborted);
    // A status read has been asked again by the protocol already; a command has not.
    if (!again || ++lineFaults > (command ? kLineRetries : kPollRetries)) return false;
    auto self = shared_from_this();
    s.After(static_cast<int>(kPollPause.count()), [self] { self->Step(); });
    return true;
  }

  void Step() {
    if (finished) return;
    if (stopDeadline && std::chrono::steady_clock::now() >= *stopDeadline) {
      if (rescue) Fail(*rescue);
      else Finish(TOpResult::Failed(kStopUnconfirmed));
      return;
    }
    auto self = shared_from_this();
    PollSide(s, kFullFuelMask, side, [self](const TPollResult& poll) { self->AfterPoll(poll); });
  }

  void AfterPoll(const TPollResult& poll) {
    if (finished) return;
    if (!poll.Ok() || poll.info.status.err != errOk) {
      TOpResult failed = poll;
      if (poll.Ok()) failed = TOpResult{TErrCode(errBadAnswer), "Не удалось прочитать состояние стороны"};
      // While the side is being stopped after a failure, a line that still
      // fails ends it: the technician must go and look.
      if (!rescue && TryAgain(failed)) return;
      Fail(failed.text);
      return;
    }
    lineFaults = 0;
    if (DeviceRestarts() != restartsAtStart && startSent && !rescue) {
      // The device forgot the fill with its restart; the side is free or
      // will be, and the volume read before is all that is known.
      NoteLastKnown(s, side, result.info);
      Finish(TOpResult::Failed("Устройство перезапустилось во время налива: налив прекращён" + Dispensed()));
      return;
    }
    result.info = poll.info;
    if (onStatus && *onStatus) (*onStatus)(poll.info);
    if (finished) return;
    if (doseUncertain && phase == TFillPhase::Dosed && !stopAsked) {
      // A free side did not get the dose whose reply was lost: it goes again.
      if (poll.info.status.IsFullReset()) {
        SendDose();
        return;
      }
      doseUncertain = false;
    }
    const TFillStep step = NextFillStep(phase, poll.info.status, stopAsked, result.stopGiven);
    phase = step.phase;
    if (step.freedOutside) {
      Finish(TOpResult::Failed("Сторона освобождена вне программы до конца налива" + Dispensed()));
      return;
    }
    if (phase == TFillPhase::Done) {
      if (rescue && startSent)
        Finish(TOpResult::Failed(*rescue + ": налив мог начаться: сторона остановлена" + Dispensed()));
      else if (rescue)
        Finish(TOpResult::Failed(*rescue));
      else
        Finish(TOpResult::Done());
      return;
    }
    auto self = shared_from_this();
    if (!step.command) {
      // The side moves at its own pace: no busy loop on a fast line.
      s.After(static_cast<int>(kPollPause.count()), [self] { self->Step(); });
      return;
    }
    const TFuelCmd cmd = *step.command;
    if (cmd == fcStop) result.stopGiven = true;
    if (cmd == fcStart) startSent = true;
    FuelCommand(s, cmd, side, [self, cmd](const TOpResult& r) {
      if (r.Ok()) {
        self->lineFaults = 0;
        self->Step();
        return;
      }
      // The command may or may not have been taken: the side's state
      // decides, and the step is given again when it was not.
      if (cmd == fcStart) self->phase = TFillPhase::Dosed;
      if (cmd == fcStop) self->result.stopGiven = false;
      if (cmd == fcFinish) self->phase = TFillPhase::Filling;
      if (self->TryAgain(r, true)) return;
      self->Fail(r.text);
    });
  }
};

TTestFill::TTestFill(TServiceSession& s, std::int32_t side) : state_(std::make_shared<TState>(s, side, &OnStatus)) {}

TTestFill::~TTestFill() { Abandon(); }

void TTestFill::Start(const TFuelDoseInfo& dose, std::function<void(const TFillResult&)> done) {
  state_->done = std::move(done);
  state_->dose = dose;
  state_->SendDose();
}

void TTestFill::StopOnly(std::function<void(const TFillResult&)> done) {
  state_->done = std::move(done);
  state_->phase = TFillPhase::Filling;
  Stop();
  state_->Step();
}

void TTestFill::Stop() {
  if (state_->stopAsked) return;
  state_->stopAsked = true;
  state_->stopDeadline = std::chrono::steady_clock::now() + kStopBound;
}

void TTestFill::Abandon() {
  // A fill given up on is still recorded, with the last volume read.
  if (!state_->finished) NoteFailure(state_->s, state_->side, kStopUnconfirmed);
  state_->finished = true;
  state_->onStatus = nullptr;
  state_->done = nullptr;
}

bool TTestFill::Finished() const { return state_->finished; }

void StopRunningFills(TServiceSession& s, TServiceSession::TDone done) {
  const std::vector<std::int32_t> sides = RunningFills(s);
  if (sides.empty()) {
    done(TOpResult::Done());
    return;
  }
  // One side after another; the first failure ends the round with its text.
  auto next = std::make_shared<std::function<void(std::size_t)>>();
  *next = [&s, sides, next, done](std::size_t i) {
    if (i == sides.size()) {
      done(TOpResult::Done());
      *next = nullptr;  // ends the cycle of the shared function
      return;
    }
    auto fill = std::make_shared<TTestFill>(s, sides[i]);
    fill->StopOnly([fill, next, done, i](const TFillResult& r) mutable {
      auto go = *next;
      if (!r.Ok()) {
        *next = nullptr;
        done(r);
      } else {
        go(i + 1);
      }
      // Not from inside its own completion.
      fill.reset();
    });
  };
  (*next)(0);
}

}  // namespace kelmar
