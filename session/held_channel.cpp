/*
 * Implements holding and releasing over the session's device, and RunHeldChain, which makes a hold
 * the chain's first step and a release its final completion.
 */
#include "session/held_channel.h"

#include "session/session_internal.h"

namespace kelmar {

void THeldChannel::Hold(TServiceSession::TDone done) {
  RunAction(
      s_, [&s = s_](auto complete) { DeviceOf(s).HoldCanal(std::move(complete)); }, TErrWording::Read, nullptr,
      [done = std::move(done)](const TOpResult& r) {
        if (done) done(r);
      });
}

void THeldChannel::Release() {
  // Release can be called repeatedly; a channel that was never held sends nothing.
  if (!held_) return;
  held_ = false;
  // A session already gone has closed its channel with it.
  if (!SessionGone()) DeviceOf(s_).ReleaseCanal();
}

void RunHeldChain(TServiceSession& s, std::function<void(TServiceSession::TDone finish)> start, IProgressSink* sink,
                  TServiceSession::TDone done, bool exchanges) {
  if (!exchanges) {
    RunChain(s, std::move(start), sink, std::move(done), false);
    return;
  }
  // Shared so the channel outlives both lambdas until the chain ends.
  auto hold = std::make_shared<THeldChannel>(s);
  RunChain(
      s,
      [hold, start = std::move(start)](TServiceSession::TDone finish) {
        hold->Hold([hold, start, finish](const TOpResult& r) {
          // A failed hold ends the chain through finish; the release then does nothing because
          // held_ is still false.
          if (!r.Ok()) return finish(r);
          hold->SetHeld();
          start(finish);
        });
      },
      sink,
      [hold, done = std::move(done)](const TOpResult& r) {
        hold->Release();
        if (done) done(r);
      });
}

}  // namespace kelmar
