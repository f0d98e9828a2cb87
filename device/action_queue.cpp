/*
 * Runs actions one at a time on a worker thread and delivers their progress and completion on the
 * UI thread through TUiHandOver. Push appends an action and wakes the worker. Run takes the front
 * action, replaces its callbacks with wrappers, executes it, delivers the completion, and frees
 * the action before marking the queue idle. PostWhenReleased holds back UI functions posted during
 * a completion until the action is freed. The destructor stops the worker and cancels hand-overs
 * so that the worker cannot block on the UI thread.
 */
#include "device/action_queue.h"

#include <cstdio>

namespace kelmar {

TActionQueue::TActionQueue(IDispatcher& ui, std::function<void(const std::string&)> onWarning)
    : ui_(ui), handOver_(ui), onWarning_(std::move(onWarning)) {
  if (!onWarning_) {
    onWarning_ = [](const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); };
  }
  worker_ = std::thread([this] { Run(); });
}

TActionQueue::~TActionQueue() {
  {
    std::lock_guard lock(mutex_);
    terminating_ = true;
  }
  // A worker waiting for a hand-over would wait for this very thread.
  handOver_.CancelAll();
  wake_.notify_all();
  worker_.join();
  queue_.clear();  // freed without their callbacks
}

void TActionQueue::Push(std::unique_ptr<TAction> action) {
  {
    std::lock_guard lock(mutex_);
    // A ping is queued only when nothing else is waiting, so keep-alives never pile up behind
    // other work.
    if (dynamic_cast<TActionPing*>(action.get()) && !queue_.empty()) return;  // dropped
    queue_.push_back(std::move(action));
  }
  wake_.notify_all();
}

bool TActionQueue::IsEmpty() const {
  std::lock_guard lock(mutex_);
  return queue_.empty();
}

bool TActionQueue::IsIdle() const {
  std::lock_guard lock(mutex_);
  return queue_.empty() && !running_;
}

void TActionQueue::Run() {
  while (true) {
    std::unique_ptr<TAction> action;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return terminating_ || !queue_.empty(); });
      // Termination wins over queued actions, which the destructor then frees without running
      // them.
      if (terminating_) return;
      action = std::move(queue_.front());
      queue_.pop_front();
      running_ = true;
    }
    // Completion and progress are delivered on the user-interface thread.
    TCompleteEvent complete = std::move(action->OnComplete);
    action->OnComplete = nullptr;
    TProgressEvent progress = std::move(action->OnProgress);
    if (progress) {
      // progress is captured by reference, and it lives for this loop iteration, which outlasts
      // Execute. info and abort are copied so that the UI thread works on locals.
      action->OnProgress = [this, &progress](const TProgressInfo& info, bool& abort) {
        TProgressInfo copy = info;
        bool flag = abort;
        // Once hand-overs are cancelled, progress is not called and flag keeps its value;
        // terminating_ then sets abort.
        handOver_.Run([&] { progress(copy, flag); });
        std::lock_guard lock(mutex_);
        // While the queue is being destroyed the running action stops early.
        abort = flag || terminating_;
      };
    }
    const TErrCode err = action->Execute();
    bool deliver = false;
    {
      std::lock_guard lock(mutex_);
      // No completion is delivered once termination has begun.
      deliver = complete && !terminating_;
    }
    if (deliver) {
      {
        std::lock_guard lock(mutex_);
        completing_ = true;
      }
      handOver_.Run([&] {
        try {
          complete(*action, err);
        } catch (const std::exception& e) {
          // An exception from the completion callback is reported as a warning and does not stop
          // the worker.
          onWarning_(std::string("<TActionQueue.DoActionComplete> ") + e.what());
        }
      });
    }
    action.reset();  // its protocol reference goes before the queue counts as idle
    std::vector<IDispatcher::Fn> later;
    {
      std::lock_guard lock(mutex_);
      completing_ = false;
      running_ = false;
      // While terminating, the deferred functions stay unposted.
      if (!terminating_) later.swap(afterRelease_);
    }
    for (auto& fn : later) ui_.post(std::move(fn));
  }
}

void TActionQueue::PostWhenReleased(IDispatcher::Fn fn) {
  {
    std::lock_guard lock(mutex_);
    // During a completion the action still exists, so the function is held and posted by Run after
    // the action is released.
    if (completing_) {
      afterRelease_.push_back(std::move(fn));
      return;
    }
  }
  ui_.post(std::move(fn));
}

}  // namespace kelmar
