// IDispatcher on the Qt GUI thread: posted functions are queued calls,
// blocking hand-overs are built on them so they can be abandoned once
// shutdown has begun, and timers are QTimers living on the GUI thread.
#pragma once

#include <QObject>
#include <QPointer>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>

#include "common/dispatcher.h"
#include "common/ui_hand_over.h"

class QTimer;

namespace kelmar::ui {

class TQtDispatcher final : public QObject, public IDispatcher {
 public:
  // Must be created on the GUI thread.
  explicit TQtDispatcher(QObject* parent = nullptr);
  ~TQtDispatcher() override;

  bool isUiThread() const override;
  void post(Fn fn) override;
  // Waits for fn on the GUI thread; once Shutdown() has been called it
  // returns without running fn, and waiting callers are released.
  void invokeBlocking(Fn fn) override;
  // May be called from any thread; the timer runs on the GUI thread.
  TimerId startTimer(int ms, Fn fn) override;
  void stopTimer(TimerId id) override;

  void Shutdown();

 private:
  void StartOnGui(TimerId id, int ms, std::shared_ptr<Fn> fn);

  std::unique_ptr<TUiHandOver> handOver_;
  std::map<TimerId, QPointer<QTimer>> timers_;  // GUI thread only
  std::mutex stoppedMutex_;
  std::map<TimerId, bool> stoppedEarly_;  // stopped before the GUI thread started it
  std::atomic<TimerId> nextTimerId_{1};
};

}  // namespace kelmar::ui
