// TActionQueue: one worker thread that runs actions one at a time in the
// order they were pushed, and hands their progress and completion over to the
// user-interface thread, waiting until each hand-over has run.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/dispatcher.h"
#include "common/ui_hand_over.h"
#include "device/action.h"

namespace kelmar {

class TActionQueue {
 public:
  // Warnings (a completion callback that threw) go to onWarning, called on
  // the user-interface thread; by default to standard error.
  explicit TActionQueue(IDispatcher& ui, std::function<void(const std::string&)> onWarning = {});
  // Finishes the running action (its completion is not delivered) and frees
  // the waiting ones without calling their callbacks.
  ~TActionQueue();
  TActionQueue(const TActionQueue&) = delete;
  TActionQueue& operator=(const TActionQueue&) = delete;

  // A keep-alive ping is dropped when other actions are waiting.
  void Push(std::unique_ptr<TAction> action);
  bool IsEmpty() const;
  // Nothing waiting and nothing running (a completion being delivered counts
  // as running).
  bool IsIdle() const;
  // From inside a completion (on the user-interface thread): fn is posted to
  // that thread once the worker has let the action go. Elsewhere: posted now.
  void PostWhenReleased(IDispatcher::Fn fn);

 private:
  void Run();

  IDispatcher& ui_;
  TUiHandOver handOver_;  // cancelled when the queue is destroyed
  std::function<void(const std::string&)> onWarning_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::unique_ptr<TAction>> queue_;
  bool terminating_ = false;
  bool running_ = false;
  bool completing_ = false;  // a completion is being handed over
  std::vector<IDispatcher::Fn> afterRelease_;
  std::thread worker_;
};

}  // namespace kelmar
