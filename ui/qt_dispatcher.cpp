/*
 * Implements the dispatcher on the Qt GUI thread. post queues a call on this object, while
 * invokeBlocking and Shutdown go through a TUiHandOver. Timers are QTimers keyed by ids.
 * startTimer may run on any thread and passes creation to the GUI thread. A stop that arrives
 * before creation is recorded in stoppedEarly_, which StartOnGui checks under the mutex.
 */
#include "ui/qt_dispatcher.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <algorithm>

namespace kelmar::ui {

TQtDispatcher::TQtDispatcher(QObject* parent)
    : QObject(parent), handOver_(std::make_unique<TUiHandOver>(*this)) {}

TQtDispatcher::~TQtDispatcher() {
  // Waiting callers are released before the timers go.
  Shutdown();
  for (auto& [id, timer] : timers_) delete timer.data();
}

bool TQtDispatcher::isUiThread() const { return QThread::currentThread() == thread(); }

void TQtDispatcher::post(Fn fn) {
  // Queued on this object: dropped with it, never run after it is gone.
  QMetaObject::invokeMethod(this, std::move(fn), Qt::QueuedConnection);
}

void TQtDispatcher::invokeBlocking(Fn fn) { handOver_->Run(fn); }

void TQtDispatcher::Shutdown() { handOver_->CancelAll(); }

IDispatcher::TimerId TQtDispatcher::startTimer(int ms, Fn fn) {
  // The id is taken atomically, so it can be returned before the timer exists.
  const TimerId id = nextTimerId_++;
  auto shared = std::make_shared<Fn>(std::move(fn));
  if (isUiThread()) {
    StartOnGui(id, ms, std::move(shared));
  } else {
    post([this, id, ms, shared] { StartOnGui(id, ms, shared); });
  }
  return id;
}

void TQtDispatcher::StartOnGui(TimerId id, int ms, std::shared_ptr<Fn> fn) {
  {
    std::lock_guard lock(stoppedMutex_);
    // A non-zero erase means the stop came first: the timer is never created.
    if (stoppedEarly_.erase(id)) return;
  }
  auto* timer = new QTimer(this);
  // An interval of zero or below becomes 1 ms.
  timer->setInterval(std::max(ms, 1));
  connect(timer, &QTimer::timeout, this, [fn] { (*fn)(); });
  timer->start();
  timers_[id] = timer;
}

void TQtDispatcher::stopTimer(TimerId id) {
  if (!isUiThread()) {
    // Re-posted so that timers_ is touched only on the GUI thread.
    post([this, id] { stopTimer(id); });
    return;
  }
  const auto it = timers_.find(id);
  if (it == timers_.end()) {
    // Started from a worker and not yet created: it must never start.
    std::lock_guard lock(stoppedMutex_);
    stoppedEarly_[id] = true;
    return;
  }
  if (it->second) {
    it->second->stop();
    // deleteLater lets a timer be stopped from inside its own timeout.
    it->second->deleteLater();
  }
  timers_.erase(it);
}

}  // namespace kelmar::ui
