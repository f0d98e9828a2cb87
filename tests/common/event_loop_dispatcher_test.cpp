#include "common/event_loop_dispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace kelmar {
namespace {

using namespace std::chrono_literals;

// Bound for waiting on an event that must come; generous for sanitizer builds.
constexpr auto kEventBound = 10s;

TEST(EventLoopDispatcher, PostedFunctionsRunInOrderOnTheUiThread) {
  TEventLoopDispatcher d;
  const auto ui = std::this_thread::get_id();
  std::vector<int> order;
  bool allOnUi = true;
  std::thread worker([&] {
    EXPECT_FALSE(d.isUiThread());
    for (int i = 0; i < 100; ++i) {
      d.post([&, i] {
        allOnUi = allOnUi && std::this_thread::get_id() == ui;
        order.push_back(i);
      });
    }
  });
  ASSERT_TRUE(d.processUntil([&] { return order.size() == 100; }, kEventBound));
  worker.join();
  EXPECT_TRUE(d.isUiThread());
  EXPECT_TRUE(allOnUi);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(order[i], i);
}

TEST(EventLoopDispatcher, InvokeBlockingRunsOnTheUiThreadAndWaits) {
  TEventLoopDispatcher d;
  const auto ui = std::this_thread::get_id();

  int direct = 0;
  d.invokeBlocking([&] { direct = 1; });  // on the UI thread: at once, no loop needed
  EXPECT_EQ(direct, 1);

  std::thread::id ranOn;
  int value = 0;
  int seenAfterReturn = -1;
  std::atomic<bool> workerDone{false};
  std::string thrown;
  std::thread worker([&] {
    d.invokeBlocking([&] {
      ranOn = std::this_thread::get_id();
      value = 42;
    });
    seenAfterReturn = value;  // only right when the call waited for the function
    try {
      d.invokeBlocking([] { throw std::runtime_error("boom"); });
    } catch (const std::runtime_error& e) {
      thrown = e.what();
    }
    workerDone = true;
  });
  ASSERT_TRUE(d.processUntil([&] { return workerDone.load(); }, kEventBound));
  worker.join();
  EXPECT_EQ(ranOn, ui);
  EXPECT_EQ(seenAfterReturn, 42);
  EXPECT_EQ(thrown, "boom");
}

TEST(EventLoopDispatcher, InvokeBlockingAfterShutdownReturnsWithoutRunning) {
  TEventLoopDispatcher d;
  d.shutdown();
  EXPECT_TRUE(d.isShuttingDown());
  bool ran = false;
  std::thread worker([&] { d.invokeBlocking([&] { ran = true; }); });
  worker.join();  // would hang if the call waited for a loop that never comes
  EXPECT_EQ(d.pendingCount(), 0u);
  d.processEventsFor(0ms);
  EXPECT_FALSE(ran);
}

// The UI thread begins shutdown and joins a worker that already waits in
// invokeBlocking: the worker is released and its function never runs.
TEST(EventLoopDispatcher, ShutdownReleasesAWaitingInvoker) {
  TEventLoopDispatcher d;
  bool ran = false;
  std::atomic<bool> returned{false};
  std::thread worker([&] {
    d.invokeBlocking([&] { ran = true; });
    returned = true;
  });
  const auto deadline = std::chrono::steady_clock::now() + kEventBound;
  while (d.pendingCount() == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  ASSERT_EQ(d.pendingCount(), 1u);
  EXPECT_FALSE(returned);
  d.shutdown();
  worker.join();
  EXPECT_TRUE(returned);
  d.processEventsFor(0ms);  // the stale call is dropped, not run late
  EXPECT_FALSE(ran);
  EXPECT_EQ(d.pendingCount(), 0u);
}

TEST(EventLoopDispatcher, TimersRepeatOnTheUiThreadAndStop) {
  TEventLoopDispatcher d;
  const auto ui = std::this_thread::get_id();
  int a = 0;
  bool aOnUi = true;
  IDispatcher::TimerId idA = 0;
  std::thread starter([&] {  // started from a worker, still run on the UI thread
    idA = d.startTimer(2, [&] {
      aOnUi = aOnUi && std::this_thread::get_id() == ui;
      ++a;
    });
  });
  starter.join();
  ASSERT_TRUE(d.processUntil([&] { return a >= 3; }, kEventBound));
  EXPECT_TRUE(aOnUi);

  d.stopTimer(idA);
  const int aAtStop = a;
  int b = 0;
  const auto idB = d.startTimer(2, [&] { ++b; });
  EXPECT_NE(idB, idA);
  ASSERT_TRUE(d.processUntil([&] { return b >= 5; }, kEventBound));
  EXPECT_EQ(a, aAtStop);  // B ticked five times; a stopped A would have too
  d.stopTimer(idB);

  int once = 0;
  IDispatcher::TimerId self = 0;
  self = d.startTimer(1, [&] {
    ++once;
    d.stopTimer(self);  // stopping from its own tick
  });
  int c = 0;
  d.startTimer(3, [&] { ++c; });
  ASSERT_TRUE(d.processUntil([&] { return c >= 3; }, kEventBound));
  EXPECT_EQ(once, 1);
}

TEST(EventLoopDispatcher, RunReturnsAfterQuit) {
  TEventLoopDispatcher d;
  int ran = 0;
  std::thread worker([&] {
    d.post([&] { ++ran; });
    d.post([&] { d.quit(); });  // quit from inside the loop
  });
  d.run();
  worker.join();
  EXPECT_EQ(ran, 1);

  std::thread quitter([&] { d.quit(); });  // quit from another thread, maybe before run
  quitter.join();
  d.run();
  SUCCEED();  // reaching here means run() returned
}

TEST(EventLoopDispatcher, ProcessUntilHonoursItsBound) {
  TEventLoopDispatcher d;
  EXPECT_FALSE(d.processUntil([] { return false; }, 20ms));

  // A condition changed by another thread without posting is still noticed.
  std::atomic<bool> flag{false};
  std::thread worker([&] { flag = true; });
  EXPECT_TRUE(d.processUntil([&] { return flag.load(); }, kEventBound));
  worker.join();
}

}  // namespace
}  // namespace kelmar
