// What a window relies on before it replaces the channel or waits for an
// operation: every operation ends in its completion, and the device tells
// when its worker is idle.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "support/device_fixture.h"
#include "device/driver.h"

namespace kelmar {
namespace {

using namespace std::chrono_literals;
using TStart = std::function<void(TDev740&, TCompleteEvent)>;

// Without a protocol every operation still completes, with the reason.
TEST(DeviceWithoutProtocol, EveryOperationCompletes) {
  const std::vector<std::pair<std::string, TStart>> ops = {
      {"ReadConfig", [](TDev740& d, TCompleteEvent c) { d.ReadConfig(std::move(c)); }},
      {"WriteConfig", [](TDev740& d, TCompleteEvent c) { d.WriteConfig(std::move(c)); }},
      {"ReadParams", [](TDev740& d, TCompleteEvent c) { d.ReadParams(std::move(c)); }},
      {"WriteParam", [](TDev740& d, TCompleteEvent c) { d.WriteParam({}, std::move(c)); }},
      {"TerminalCmd", [](TDev740& d, TCompleteEvent c) { d.TerminalCmd("C1 R52", std::move(c)); }},
      {"WriteImage", [](TDev740& d, TCompleteEvent c) { d.WriteImage(std::move(c), {}); }},
      {"LeaveSetupMode", [](TDev740& d, TCompleteEvent c) { d.LeaveSetupMode(std::move(c)); }},
      {"FuelCmd", [](TDev740& d, TCompleteEvent c) { d.FuelCmd(fcStart, std::move(c), 1); }},
  };
  TEventLoopDispatcher ui;
  TDev740 dev(&ui);
  for (const auto& [name, start] : ops) {
    SCOPED_TRACE(name);
    int calls = 0;
    std::string text;
    start(dev, [&](TAction& a, const TErrCode& e) {
      ++calls;
      text = a.ErrToStr(e, 1);
    });
    EXPECT_EQ(calls, 0) << "delivered later, on the UI thread, like a queued result";
    ASSERT_TRUE(ui.processUntil([&] { return calls > 0; }, 5s));
    ui.processEventsFor(10ms);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(text, "Не задан протокол");
  }
  EXPECT_TRUE(dev.IsIdle());
}

// Idle means nothing waiting and nothing running: a running action counts.
TEST_F(DeviceChain, IdleOnlyWhenNothingRunsOrWaits) {
  sim::TDeviceOptions o;
  Start(o);
  EXPECT_TRUE(Dev().IsIdle());
  bool finished = false;
  bool idleInCompletion = true;
  Dev().EnterSetupMode([&](TAction&, const TErrCode&) {
    idleInCompletion = Dev().IsIdle();
    finished = true;
  }, false);
  EXPECT_FALSE(Dev().IsIdle());
  ASSERT_TRUE(ui_.processUntil([&] { return finished; }, 60s));
  EXPECT_FALSE(idleInCompletion) << "the worker is still delivering the completion";
  EXPECT_TRUE(ui_.processUntil([&] { return Dev().IsIdle(); }, 5s));
}

}  // namespace
}  // namespace kelmar
