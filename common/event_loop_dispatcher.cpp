/*
 * Runs a single-threaded event loop guarded by one mutex. post, invokeBlocking and startTimer add
 * work under the lock and signal wake_. The driving thread's processOne takes the front queued
 * function, or else the earliest due timer, and runs it with the lock released, so queued
 * functions go before timers. invokeBlocking shares a TBlockingCall record with the wrapper it
 * queues, and the waiting worker and the loop agree through invoked_ and that record's state on
 * whether the function ran. The UI thread is whichever thread last drove the loop.
 */
#include "common/event_loop_dispatcher.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace kelmar {

namespace {

// How often processUntil looks at its condition when no event arrives.
constexpr std::chrono::milliseconds kConditionPollSlice{5};
// Caps one wait in processOne, since run passes time_point::max() as the deadline.
constexpr std::chrono::hours kLongestWait{1};

// One blocking call, shared by the invoker and the queued function.
struct TBlockingCall {
  // Waiting until the loop takes the wrapper, Running while fn runs, Done after. An invoker that
  // leaves on shutdown sets Cancelled, so the wrapper then skips fn.
  enum class TState { Waiting, Running, Done, Cancelled };
  TState state = TState::Waiting;
  std::exception_ptr error;
};

}  // namespace

TEventLoopDispatcher::TEventLoopDispatcher() : uiThread_(std::this_thread::get_id()) {}

TEventLoopDispatcher::~TEventLoopDispatcher() { shutdown(); }

bool TEventLoopDispatcher::isUiThread() const {
  return uiThread_.load() == std::this_thread::get_id();
}

void TEventLoopDispatcher::post(Fn fn) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(fn));
  }
  wake_.notify_one();
}

void TEventLoopDispatcher::invokeBlocking(Fn fn) {
  if (isUiThread()) {
    fn();
    return;
  }
  using TState = TBlockingCall::TState;
  auto call = std::make_shared<TBlockingCall>();
  std::unique_lock lock(mutex_);
  // After shutdown, a worker returns at once without queuing anything.
  if (shutdown_) return;
  queue_.push_back([this, call, fn = std::move(fn)] {
    {
      std::lock_guard guard(mutex_);
      // Checked under the lock, so a cancelled call never touches fn, whose captures may point
      // into the departed invoker's stack.
      if (call->state == TState::Cancelled) return;  // the invoker has left
      call->state = TState::Running;
    }
    try {
      fn();
    } catch (...) {
      call->error = std::current_exception();
    }
    {
      std::lock_guard guard(mutex_);
      call->state = TState::Done;
    }
    invoked_.notify_all();
  });
  wake_.notify_one();
  // A function already running may use the invoker's stack: wait for it even on shutdown.
  invoked_.wait(lock, [&] {
    return call->state == TState::Done || (shutdown_ && call->state == TState::Waiting);
  });
  // Set under the lock, so a wrapper the loop takes later sees Cancelled and returns.
  if (call->state != TState::Done) {
    call->state = TState::Cancelled;
    return;
  }
  lock.unlock();
  // Rethrown after unlocking, so the caller's handler does not run with mutex_ held.
  if (call->error) std::rethrow_exception(call->error);
}

IDispatcher::TimerId TEventLoopDispatcher::startTimer(int ms, Fn fn) {
  // An ms of 0 or less becomes 1 ms, so a timer is never due again the moment it runs.
  const Clock::duration interval = std::chrono::milliseconds(std::max(ms, 1));
  TimerId id;
  {
    std::lock_guard lock(mutex_);
    id = nextTimerId_++;
    // The shared_ptr lets the job takeReady returns keep fn alive, even if stopTimer erases the
    // entry while it runs.
    timers_[id] = Timer{interval, Clock::now() + interval, std::make_shared<Fn>(std::move(fn))};
  }
  wake_.notify_one();
  return id;
}

void TEventLoopDispatcher::stopTimer(TimerId id) {
  std::lock_guard lock(mutex_);
  timers_.erase(id);
}

void TEventLoopDispatcher::run() {
  adoptCallingThread();
  while (processOne(Clock::time_point::max(), true)) {
  }
  std::lock_guard lock(mutex_);
  // Reset so a later run waits again. A quit() before run makes run return at once.
  quit_ = false;
}

void TEventLoopDispatcher::quit() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  wake_.notify_all();
}

void TEventLoopDispatcher::processEventsFor(std::chrono::milliseconds duration) {
  adoptCallingThread();
  const auto deadline = Clock::now() + duration;
  while (processOne(deadline, false)) {
  }
}

bool TEventLoopDispatcher::processUntil(const std::function<bool()>& done,
                                        std::chrono::milliseconds timeout) {
  adoptCallingThread();
  const auto deadline = Clock::now() + timeout;
  while (!done()) {
    const auto now = Clock::now();
    if (now >= deadline) return false;
    // Each wait lasts at most 5 ms, so done() is checked again even when no event comes.
    processOne(std::min(deadline, now + kConditionPollSlice), false);
  }
  return true;
}

void TEventLoopDispatcher::shutdown() {
  {
    std::lock_guard lock(mutex_);
    shutdown_ = true;
  }
  invoked_.notify_all();
  wake_.notify_all();
}

bool TEventLoopDispatcher::isShuttingDown() const {
  std::lock_guard lock(mutex_);
  return shutdown_;
}

std::size_t TEventLoopDispatcher::pendingCount() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

void TEventLoopDispatcher::adoptCallingThread() { uiThread_ = std::this_thread::get_id(); }

bool TEventLoopDispatcher::processOne(Clock::time_point deadline, bool stopOnQuit) {
  Fn job;
  {
    std::unique_lock lock(mutex_);
    for (;;) {
      // Checked before taking work, so functions still queued stay queued after quit.
      if (stopOnQuit && quit_) return false;
      const auto now = Clock::now();
      job = takeReady(now);
      if (job) break;
      if (now >= deadline) return false;
      // Bounded so a far deadline never overflows the wait.
      const auto wakeAt = std::min({deadline, nextTimerDue(), now + kLongestWait});
      wake_.wait_until(lock, wakeAt);
    }
  }
  // Run outside the lock, since the job may post, start timers, or be a blocking wrapper that
  // locks mutex_ itself.
  job();
  return true;
}

IDispatcher::Fn TEventLoopDispatcher::takeReady(Clock::time_point now) {
  if (!queue_.empty()) {
    Fn job = std::move(queue_.front());
    queue_.pop_front();
    return job;
  }
  // A linear scan for the earliest due time. On a tie the lowest id wins, as min_element keeps the
  // first minimum in map order.
  auto due = std::min_element(timers_.begin(), timers_.end(), [](const auto& a, const auto& b) {
    return a.second.due < b.second.due;
  });
  if (due == timers_.end() || due->second.due > now) return {};
  Timer& timer = due->second;
  timer.due += timer.interval;
  // Example: interval 10 ms, due at 100, now 135. due becomes 110, still not after 135, so it is
  // set to 145. The timer runs once for all the missed ticks.
  if (timer.due <= now) timer.due = now + timer.interval;  // a late loop skips missed ticks
  return [fn = timer.fn] { (*fn)(); };
}

TEventLoopDispatcher::Clock::time_point TEventLoopDispatcher::nextTimerDue() const {
  auto next = Clock::time_point::max();
  for (const auto& [id, timer] : timers_) next = std::min(next, timer.due);
  return next;
}

}  // namespace kelmar
