/*
 * Drives the poll through a shared TState that every timer and device callback reaches only by
 * weak pointer, so a completion arriving after the poll is destroyed does nothing. Hold's success
 * runs the first Round. Each Round reads one side, and Polled either schedules the next round
 * after kPace or releases the channel. Settled tells the owner once neither a round nor a hold is
 * pending.
 */
#include "session/dispensing_poll.h"

#include "model/fuel_side.h"
#include "session/held_channel.h"

namespace kelmar {

struct TDispensingPoll::TState : std::enable_shared_from_this<TState> {
  TServiceSession& s;
  TDispensingPoll& owner;
  THeldChannel channel;
  // Reset to kPagePollMask at each start, then replaced by each successful reply's mask, so the
  // next round asks for what the device last reported.
  TFuelMask mask = kPagePollMask;
  TPollFailures failures;
  bool inFlight = false;
  bool holdPending = false;
  bool gone = false;
  IDispatcher::TimerId timer = 0;

  TState(TServiceSession& session, TDispensingPoll& o) : s(session), owner(o), channel(session) {}

  // Requires the channel to be held, so a single request made without holding never loops.
  bool GoOn() const { return channel.Held() && owner.GoOn && owner.GoOn(); }
  bool Busy() const { return inFlight || holdPending; }

  void Settled() {
    if (!Busy() && owner.OnSettled) owner.OnSettled();
  }

  void StopTimer() {
    // Zero means no timer; the session's Ui is not touched once the session has gone.
    if (timer && !channel.SessionGone()) s.Ui().stopTimer(timer);
    timer = 0;
  }

  void Release() {
    StopTimer();
    channel.Release();
  }

  void Next(std::chrono::milliseconds after) {
    StopTimer();
    std::weak_ptr<TState> weak = shared_from_this();
    timer = s.Ui().startTimer(static_cast<int>(after.count()), [weak] {
      const auto self = weak.lock();
      if (!self || self->gone) return;
      // Clears timer before the round so Request does not treat the fired timer as a pending
      // round.
      self->StopTimer();
      self->Continue();
    });
  }

  void Continue() {
    if (!channel.Held() || Busy()) return;
    if (GoOn()) Round();
    else Release();
    Settled();
  }

  void Round() {
    // A missing Side callback counts as -1 and ends the loop before any request.
    const int side = owner.Side ? owner.Side() : -1;
    if (side < 0) {
      Release();
      return;
    }
    inFlight = true;
    std::weak_ptr<TState> weak = shared_from_this();
    PollSide(s, mask, side, [weak](const TPollResult& poll) {
      const auto self = weak.lock();
      if (!self || self->gone) return;
      self->inFlight = false;
      self->Polled(poll);
      self->Settled();
    });
  }

  void Polled(const TPollResult& poll) {
    if (!poll.Ok()) {
      if (owner.OnPoll) owner.OnPoll(poll);
      const bool looping = GoOn();
      // A reply lost on the line: the next round tries again.
      if (looping && !failures.Failed()) {
        Next(kPace);
        return;
      }
      failures.Reset();
      if (!channel.Held()) return;  // a single request: told, nothing to end
      Release();
      // OnEnded is called only for a loop; channelRefused stays false because the channel was
      // held.
      if (looping && owner.OnEnded) owner.OnEnded({poll.text, false});
      return;
    }
    failures.Reset();
    mask = poll.mask;
    if (owner.OnPoll) owner.OnPoll(poll);
    if (mask == 0) {
      // The device reports nothing on the side: no loop to keep.
      const bool looped = channel.Held();
      Release();
      if (looped && owner.OnEnded) owner.OnEnded({});
    } else if (GoOn()) {
      Next(kPace);
    } else {
      Release();
    }
  }

  void Hold() {
    holdPending = true;
    std::weak_ptr<TState> weak = shared_from_this();
    channel.Hold([weak](const TOpResult& r) {
      const auto self = weak.lock();
      if (!self || self->gone) return;
      self->holdPending = false;
      if (!r.Ok()) {
        // The hold failed, so no round was read and nothing is held to release.
        if (self->owner.OnEnded) self->owner.OnEnded({r.text, true});
        self->Settled();
        return;
      }
      self->channel.SetHeld();
      if (self->GoOn()) {
        // A fresh loop starts with the full page mask, not one left by an earlier loop.
        self->mask = kPagePollMask;
        self->Round();
      } else {
        self->Release();
      }
      self->Settled();
    });
  }
};

TDispensingPoll::TDispensingPoll(TServiceSession& s) : state_(std::make_shared<TState>(s, *this)) {}

TDispensingPoll::~TDispensingPoll() {
  // Set first so any callback still queued returns at once, even while it keeps the state alive
  // through a locked pointer.
  state_->gone = true;
  state_->Release();
}

void TDispensingPoll::Start() {
  if (state_->Busy()) return;  // the running loop goes on by itself
  state_->failures.Reset();
  if (state_->channel.Held()) {
    state_->mask = kPagePollMask;
    // Drops a pending timer so the immediate round is not followed by a duplicate.
    state_->StopTimer();
    state_->Round();
    return;
  }
  state_->Hold();
}

void TDispensingPoll::Request() {
  if (state_->Busy()) return;
  // The new state at once, not at the next round.
  if (state_->channel.Held() && state_->timer) {
    state_->Next(std::chrono::milliseconds(0));
    return;
  }
  // Not looping: one round without holding; Polled then sees GoOn false and releases nothing.
  state_->mask = kPagePollMask;
  state_->Round();
}

void TDispensingPoll::Stop() {
  // While busy nothing is done here; the completion releases the channel only if GoOn then returns
  // false.
  if (!state_->Busy()) state_->Release();
}

bool TDispensingPoll::Busy() const { return state_->Busy(); }

bool TDispensingPoll::Holding() const { return state_->channel.Held(); }

}  // namespace kelmar
