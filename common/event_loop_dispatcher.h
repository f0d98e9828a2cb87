// A plain event loop behind IDispatcher, for the command line and the tests:
// a queue of functions and a set of repeating timers, both run by the thread
// that drives the loop (the UI thread).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "common/dispatcher.h"

namespace kelmar {

class TEventLoopDispatcher final : public IDispatcher {
 public:
  // The constructing thread is the UI thread until another thread drives the loop.
  TEventLoopDispatcher();
  ~TEventLoopDispatcher() override;  // begins shutdown; queued functions are dropped
  TEventLoopDispatcher(const TEventLoopDispatcher&) = delete;
  TEventLoopDispatcher& operator=(const TEventLoopDispatcher&) = delete;

  bool isUiThread() const override;
  void post(Fn fn) override;
  // An exception thrown by fn reaches the caller.
  void invokeBlocking(Fn fn) override;
  // ms below 1 counts as 1. Timers may be started and stopped from any thread.
  TimerId startTimer(int ms, Fn fn) override;
  void stopTimer(TimerId id) override;

  // Loop drivers; the calling thread becomes the UI thread.
  // run() returns once quit() has been called (also when that was before run).
  void run();
  void quit();
  void processEventsFor(std::chrono::milliseconds duration);
  // Runs events until done() holds or the timeout passes; answers done().
  // done() is checked after every event and at least every few milliseconds,
  // so it may watch state that other threads change without posting.
  bool processUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

  // From now on invokeBlocking from a worker returns without running its
  // function, and invokers already waiting are released.
  void shutdown();
  bool isShuttingDown() const;
  // Functions queued and not yet run.
  std::size_t pendingCount() const;

 private:
  using Clock = std::chrono::steady_clock;
  struct Timer {
    Clock::duration interval;
    Clock::time_point due;
    std::shared_ptr<Fn> fn;
  };

  void adoptCallingThread();
  // Runs one queued function or due timer, waiting for one until deadline.
  // False when nothing ran (deadline passed, or quit requested and honoured).
  bool processOne(Clock::time_point deadline, bool stopOnQuit);
  // Under the lock: the next thing to run, or an empty function.
  Fn takeReady(Clock::time_point now);
  Clock::time_point nextTimerDue() const;

  mutable std::mutex mutex_;
  std::condition_variable wake_;     // the loop: new function, timer change, quit
  std::condition_variable invoked_;  // blocking invokers: their function ran, or shutdown
  std::deque<Fn> queue_;
  std::map<TimerId, Timer> timers_;
  TimerId nextTimerId_ = 1;
  bool quit_ = false;
  bool shutdown_ = false;
  std::atomic<std::thread::id> uiThread_;
};

}  // namespace kelmar
