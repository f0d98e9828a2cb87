// Runs a function on the user-interface thread and waits for it, from any
// other thread; can be cancelled so that a thread being joined by the UI
// thread is never left waiting for it.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "common/dispatcher.h"

namespace kelmar {

class TUiHandOver {
 public:
  explicit TUiHandOver(IDispatcher& ui) : ui_(ui), st_(std::make_shared<State>()) {}
  ~TUiHandOver() { CancelAll(); }
  TUiHandOver(const TUiHandOver&) = delete;
  TUiHandOver& operator=(const TUiHandOver&) = delete;

  // Runs fn on the UI thread (directly when already there) and waits until it
  // has run. False, without running it, once cancelled.
  bool Run(const std::function<void()>& fn);
  // Releases every waiting caller and refuses further hand-overs. A function
  // already running is waited for by its caller: it may use the caller's stack.
  void CancelAll();
  bool Cancelled() const;

 private:
  struct Call {
    std::function<void()> fn;
    bool running = false, done = false, cancelled = false;
  };
  // Shared with the posted functions, which may run after this object is gone.
  struct State {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<std::shared_ptr<Call>> pending;
    bool cancelled = false;
  };
  IDispatcher& ui_;
  std::shared_ptr<State> st_;
};

}  // namespace kelmar
