// A thread of its own for the company's server: a push or a read may wait
// on the network for seconds, so it runs here, one job after another, never
// on the device's action queue nor on the window's thread. A job delivers
// its result itself (the window posts it back to its own thread).
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace kelmar {

class TCompanyWorker {
 public:
  TCompanyWorker();
  // Waits for the running job (its waits are bounded); jobs not started are dropped.
  ~TCompanyWorker();
  TCompanyWorker(const TCompanyWorker&) = delete;
  TCompanyWorker& operator=(const TCompanyWorker&) = delete;

  void Post(std::function<void()> job);

 private:
  void Loop();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace kelmar
