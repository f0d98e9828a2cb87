#include "session/dispensing.h"

#include <optional>

#include "device/fuel_actions.h"
#include "codec/orx_codes.h"
#include "session/change_record.h"
#include "session/session_internal.h"

namespace kelmar {

namespace {

inline constexpr const char* kFillDone = "Налив завершён";
inline constexpr const char* kFillStopped = "Налив остановлен";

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

void FuelCommand(TServiceSession& s, TFuelCmd cmd, std::int32_t side, TServiceSession::TDone done) {
  RunAction(s, [&s, cmd, side](auto complete) { DeviceOf(s).FuelCmd(cmd, std::move(complete), side); },
        WordingOfCommand(TActionFuelCmd::CommandCode(cmd)),
        nullptr, [&s, cmd, side, done = std::move(done)](const TOpResult& r) {
          if (r.Ok()) NoteCommand(s, side, cmd);
          if (done) done(r);
        });
}

void SetSideDose(TServiceSession& s, const TFuelDoseInfo& dose, std::int32_t side, TServiceSession::TDone done) {
  RunAction(s, [&s, dose, side](auto complete) { DeviceOf(s).SetDose(dose, std::move(complete), side); },
        WordingOfCommand(orxCmdSetDose), nullptr, [&s, dose, side, done = std::move(done)](const TOpResult& r) {
          if (r.Ok()) NoteDose(s, side, dose);
          if (done) done(r);
        });
}

std::string LostDuringFillText(const std::string& why, const TFuelInfo& last) {
  std::string text = why + ". Состояние стороны неизвестно";
  if (last.volume.err == errOk && last.status.err == errOk)
    text += ", последний прочитанный объём " + orxNumberOrStringText(TorxValue::Currency(last.volume.value)) + " л";
  return text + ". Проверьте колонку";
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
  std::optional<std::chrono::steady_clock::time_point> stopDeadline;
  TFillResult result;

  TState(TServiceSession& session, std::int32_t sd, std::function<void(const TFuelInfo&)>* status)
      : s(session), side(sd), onStatus(status) {}

  void Finish(const TOpResult& r) {
    if (finished) return;
    finished = true;
    static_cast<TOpResult&>(result) = r;
    if (!r.Ok()) NoteFailure(s, side, r.text);
    result.interrupted = stopAsked;
    // Moved out first: the completion may end the fill that holds it.
    if (auto then = std::move(done)) then(result);
  }

  void Step() {
    if (finished) return;
    if (stopDeadline && std::chrono::steady_clock::now() >= *stopDeadline) {
      Finish(TOpResult::Failed(kStopUnconfirmed));
      return;
    }
    auto self = shared_from_this();
    PollSide(s, kFullFuelMask, side, [self](const TPollResult& poll) { self->AfterPoll(poll); });
  }

  void AfterPoll(const TPollResult& poll) {
    if (finished) return;
    if (!poll.Ok() || poll.info.status.err != errOk) {
      const std::string why = !poll.Ok() ? poll.text : "Не удалось прочитать состояние стороны";
      // Once the side may be pumping, its state is unknown: the technician
      // must look at the dispenser.
      Finish(TOpResult::Failed(phase == TFillPhase::Dosed ? why : LostDuringFillText(why, result.info)));
      return;
    }
    result.info = poll.info;
    if (onStatus && *onStatus) (*onStatus)(poll.info);
    if (finished) return;
    const TFillStep step = NextFillStep(phase, poll.info.status, stopAsked, result.stopGiven);
    phase = step.phase;
    if (phase == TFillPhase::Done) {
      Finish(TOpResult::Done());
      return;
    }
    auto self = shared_from_this();
    if (!step.command) {
      // The side moves at its own pace: no busy loop on a fast line.
      s.After(static_cast<int>(kPollPause.count()), [self] { self->Step(); });
      return;
    }
    if (*step.command == fcStop) result.stopGiven = true;
    FuelCommand(s, *step.command, side, [self](const TOpResult& r) {
      if (!r.Ok()) self->Finish(r);
      else self->Step();
    });
  }
};

TTestFill::TTestFill(TServiceSession& s, std::int32_t side) : state_(std::make_shared<TState>(s, side, &OnStatus)) {}

TTestFill::~TTestFill() { Abandon(); }

void TTestFill::Start(const TFuelDoseInfo& dose, std::function<void(const TFillResult&)> done) {
  state_->done = std::move(done);
  auto state = state_;
  SetSideDose(state->s, dose, state->side, [state](const TOpResult& r) {
    if (!r.Ok()) state->Finish(r);
    else state->Step();
  });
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
