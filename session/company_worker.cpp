/*
 * Runs posted jobs one at a time, in posting order, on a single thread. The destructor sets stop_
 * and clears the queue, so only the job already running finishes before join.
 */
#include "session/company_worker.h"

#include <utility>

namespace kelmar {

TCompanyWorker::TCompanyWorker() : thread_([this] { Loop(); }) {}

TCompanyWorker::~TCompanyWorker() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
    jobs_.clear();
  }
  wake_.notify_one();
  thread_.join();
}

void TCompanyWorker::Post(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
}

void TCompanyWorker::Loop() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
      if (stop_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    // The job runs outside the lock, so Post never waits for it.
    job();
  }
}

}  // namespace kelmar
