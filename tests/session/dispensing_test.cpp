// The test fill as both programs run it, and the fills stopped on the way
// out: a dispenser is never left pumping a test dose with nobody there.
#include <gtest/gtest.h>

#include "model/dose_rules.h"
#include "session/dispensing.h"
#include "session/setup_mode.h"
#include "tests/session/session_fixture.h"

namespace kelmar {
namespace {

class Dispensing : public SessionTest {
 protected:
  void Connect(double fillRate = 0.5) {
    sim::TDeviceOptions o;
    o.nozzleMode = 1;
    o.fillRate = fillRate;
    Start(o);
    const TEnterResult r =
        Await<TEnterResult>([&](auto done) { EnterSetupMode(S(), false, true, nullptr, std::move(done)); });
    ASSERT_TRUE(r.Ok()) << r.text;
  }
  static TFuelDoseInfo Litres(const char* dose) {
    TDoseInput in;
    in.nozzle = 1;
    in.dose = dose;
    const TDoseCheck check = CheckDose(in);
    EXPECT_TRUE(check.Ok());
    return check.info;
  }
  TPollResult Poll(int side = 1) {
    return Await<TPollResult>([&](auto done) { PollSide(S(), kFullFuelMask, side, std::move(done)); });
  }
  // Polls until the side settles in the state (each poll moves the simulated side on).
  bool PollUntil(TFuelState state) {
    for (int i = 0; i < 200; ++i)
      if (Poll().info.status.curState == state) return true;
    return false;
  }
};

TEST_F(Dispensing, TestFillRunsItsCourse) {
  Connect();
  TTestFill fill(S(), 1);
  std::vector<TFuelState> seen;
  fill.OnStatus = [&](const TFuelInfo& info) {
    if (seen.empty() || seen.back() != info.status.curState) seen.push_back(info.status.curState);
  };
  const TFillResult r = Await<TFillResult>([&](auto done) { fill.Start(Litres("2"), std::move(done)); });
  ASSERT_TRUE(r.Ok()) << r.text;
  EXPECT_FALSE(r.stopGiven);
  EXPECT_FALSE(r.interrupted);
  EXPECT_GE(r.info.volume.value.ToDouble(), 2.0);
  EXPECT_NE(std::find(seen.begin(), seen.end(), fsFuel), seen.end());
  EXPECT_TRUE(r.info.status.IsFullReset());
  EXPECT_TRUE(RunningFills(S()).empty());
}

// The user's stop mid-fill: the side is stopped and finished, and the fill
// says it was interrupted with what was dispensed.
TEST_F(Dispensing, StopMidFillStopsAndFinishes) {
  Connect(0.1);
  TTestFill fill(S(), 1);
  fill.OnStatus = [&](const TFuelInfo& info) {
    if (info.status.curState == fsFuel) fill.Stop();
  };
  const TFillResult r = Await<TFillResult>([&](auto done) { fill.Start(Litres("100"), std::move(done)); });
  ASSERT_TRUE(r.Ok()) << r.text;
  EXPECT_TRUE(r.interrupted);
  EXPECT_TRUE(r.stopGiven);
  EXPECT_LT(r.info.volume.value.ToDouble(), 100.0);
  EXPECT_TRUE(Poll().info.status.IsFullReset());
}

// A fill started outside a test fill (the window's buttons) and left running
// is found by its last status and stopped and finished before the session ends.
TEST_F(Dispensing, RunningFillsAreStoppedOnTheWayOut) {
  Connect(0.05);
  ASSERT_TRUE(Await<TOpResult>([&](auto done) { SetSideDose(S(), Litres("100"), 1, std::move(done)); }).Ok());
  ASSERT_TRUE(PollUntil(fsReady));
  ASSERT_TRUE(Await<TOpResult>([&](auto done) { FuelCommand(S(), fcStart, 1, std::move(done)); }).Ok());
  ASSERT_TRUE(PollUntil(fsFuel));
  EXPECT_EQ(RunningFills(S()), (std::vector<std::int32_t>{1}));
  const TOpResult r = Await<TOpResult>([&](auto done) { StopRunningFills(S(), std::move(done)); });
  ASSERT_TRUE(r.Ok()) << r.text;
  const TPollResult after = Poll();
  EXPECT_TRUE(after.info.status.IsFullReset());
  EXPECT_LT(after.info.volume.value.ToDouble(), 100.0);
  EXPECT_TRUE(RunningFills(S()).empty());
}

// Nothing runs: nothing is sent.
TEST_F(Dispensing, NoRunningFillNothingSent) {
  Connect();
  ASSERT_TRUE(Poll().Ok());
  const int seen = Sim().RequestsSeen();
  EXPECT_TRUE(Await<TOpResult>([&](auto done) { StopRunningFills(S(), std::move(done)); }).Ok());
  EXPECT_EQ(Sim().RequestsSeen(), seen);
}

}  // namespace
}  // namespace kelmar
