/*
 * Hands functions to the UI thread through the dispatcher and blocks the caller on a shared
 * condition variable until the call is done or cancelled. Each call is listed as pending so that
 * CancelAll can mark it, and the posted function checks that mark before it runs.
 */
#include "common/ui_hand_over.h"

#include <algorithm>

namespace kelmar {

bool TUiHandOver::Run(const std::function<void()>& fn) {
  if (ui_.isUiThread()) {
    fn();
    return true;
  }
  auto call = std::make_shared<Call>();
  call->fn = fn;
  {
    std::lock_guard lock(st_->mutex);
    if (st_->cancelled) return false;
    st_->pending.push_back(call);
  }
  ui_.post([st = st_, call] {
    {
      std::lock_guard lock(st->mutex);
      if (call->cancelled) return;
      call->running = true;
    }
    call->fn();
    {
      std::lock_guard lock(st->mutex);
      call->done = true;
    }
    st->cv.notify_all();
  });
  std::unique_lock lock(st_->mutex);
  // A call that has started is waited for even after cancellation, because fn may use the caller's
  // stack. A cancelled call that has not started returns false at once, and its posted function
  // later skips it.
  st_->cv.wait(lock, [&] { return call->done || (call->cancelled && !call->running); });
  std::erase(st_->pending, call);
  return call->done;
}

void TUiHandOver::CancelAll() {
  {
    std::lock_guard lock(st_->mutex);
    st_->cancelled = true;
    for (auto& c : st_->pending) c->cancelled = true;
  }
  st_->cv.notify_all();
}

bool TUiHandOver::Cancelled() const {
  std::lock_guard lock(st_->mutex);
  return st_->cancelled;
}

}  // namespace kelmar
