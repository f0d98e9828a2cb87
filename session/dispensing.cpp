#include "session/dispensing.h"

#include <optional>

#include "device/fuel_actions.h"
#include "codec/orx_codes.h"

namespace kelmar {

void PollSide(TServiceSession& s, TFuelMask mask, std::int32_t side, std::function<void(const TPollResult&)> done) {
  s.Run([&s, mask, side](TCompleteEvent complete) { s.Device().FuelPoll(mask, std::move(complete), side); }, 1,
        nullptr, [&s, mask, side, done = std::move(done)](const TOpResult& r, TAction& a) {
          TPollResult result;
          static_cast<TOpResult&>(result) = r;
          result.mask = mask;
          if (const auto* poll = dynamic_cast<TActionFuelPoll*>(&a)) {
            result.info = poll->Info();
            result.mask = poll->FuelMask();
          }
          if (r.Ok() && result.info.status.err == errOk) s.SideStatus()[side] = result.info.status;
          if (done) done(result);
        });
}

void FuelCommand(TServiceSession& s, TFuelCmd cmd, std::int32_t side, TServiceSession::TDone done) {
  s.Run([&s, cmd, side](TCompleteEvent complete) { s.Device().FuelCmd(cmd, std::move(complete), side); },
        TActionFuelCmd::CommandCode(cmd),
        nullptr, [done = std::move(done)](const TOpResult& r, TAction&) {
          if (done) done(r);
        });
}

void SetSideDose(TServiceSession& s, const TFuelDoseInfo& dose, std::int32_t side, TServiceSession::TDone done) {
  s.Run([&s, dose, side](TCompleteEvent complete) { s.Device().SetDose(dose, std::move(complete), side); },
        orxCmdSetDose, nullptr, [done = std::move(done)](const TOpResult& r, TAction&) {
          if (done) done(r);
        });
}

bool FillRunning(const TFuelStatus& st) {
  return st.curState == fsFuel || st.curState == fsStop || st.nextState == fsFuel || st.nextState == fsStop;
}

std::vector<std::int32_t> RunningFills(TServiceSession& s) {
  std::vector<std::int32_t> sides;
  for (const auto& [side, status] : s.SideStatus())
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
      Finish(TOpResult::Failed(!poll.Ok() ? poll.text : "Не удалось прочитать состояние стороны"));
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
