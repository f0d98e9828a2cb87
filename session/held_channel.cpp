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
  if (!held_) return;
  held_ = false;
  // A session already gone has closed its channel with it.
  if (!SessionGone()) DeviceOf(s_).ReleaseCanal();
}

}  // namespace kelmar
