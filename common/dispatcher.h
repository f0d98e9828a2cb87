// Hand-over of work to the user-interface thread, and UI timers.
//
// The GUI implements it over the Qt event loop; the command line and the tests
// use TEventLoopDispatcher (common/event_loop_dispatcher.h).
#pragma once

#include <functional>

namespace kelmar {

class IDispatcher {
 public:
  using Fn = std::function<void()>;
  using TimerId = int;

  virtual ~IDispatcher() = default;

  // True on the thread that runs the posted functions (the UI thread).
  virtual bool isUiThread() const = 0;
  // Queues fn to run on the UI thread; returns at once.
  virtual void post(Fn fn) = 0;
  // Runs fn on the UI thread and waits until it has run (directly when called
  // on the UI thread). Once shutdown has begun it returns without running fn,
  // so a worker that is being joined never deadlocks.
  virtual void invokeBlocking(Fn fn) = 0;
  // Calls fn on the UI thread every ms milliseconds until stopped.
  virtual TimerId startTimer(int ms, Fn fn) = 0;
  virtual void stopTimer(TimerId id) = 0;
};

}  // namespace kelmar
