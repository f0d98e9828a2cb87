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
  void Connect(double fillRate = 0.5, int timeoutMs = testing::kAnsweredTimeoutMs) {
    sim::TDeviceOptions o;
    o.nozzleMode = 1;
    o.fillRate = fillRate;
    Start(o, timeoutMs);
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

// The fill's journal entries, newest first.
std::vector<TJournalFill> FillsJournaled(TServiceSession& s) {
  std::vector<TJournalFill> fills;
  for (const TJournalEntry& e : s.Journal().List({}))
    if (e.fill) fills.push_back(*e.fill);
  return fills;
}

// The start's reply is damaged (and the line's repeat of it refused by the
// side that took the first): the side's state decides, the fill runs its
// course, and it is journaled with its volume.
TEST_F(Dispensing, AFillWhoseStartReplyIsDamagedIsWatchedToItsEnd) {
  Connect(0.5, testing::kSomeSilenceTimeoutMs);
  TTestFill fill(S(), 1);
  bool damaged = false;
  fill.OnStatus = [&](const TFuelInfo& info) {
    if (!damaged && info.status.curState == fsReady && info.status.nextState == fsNone) {
      damaged = true;
      sim::TLineFaults f;
      f.corruptNext = 1;  // the reply to the start
      line_->SetFaults(f);
    }
  };
  const TFillResult r = Await<TFillResult>([&](auto done) { fill.Start(Litres("2"), std::move(done)); });
  ASSERT_TRUE(damaged);
  ASSERT_TRUE(r.Ok()) << r.text;
  EXPECT_GE(r.info.volume.value.ToDouble(), 2.0);
  EXPECT_EQ(Sim().FuelSide(1).cur, sim::sfReset) << "the side was left running";
  const std::vector<TJournalFill> fills = FillsJournaled(S());
  ASSERT_EQ(fills.size(), 1u);
  ASSERT_TRUE(fills[0].volume.has_value());
  EXPECT_GE(*fills[0].volume, 2.0);
}

// The line goes dead once the side fills: the fill tries to stop and finish
// the side, and says it could not, with the last volume read; the fill is
// journaled all the same.
TEST_F(Dispensing, AFillThatLosesTheLineSaysTheSideMayStillRun) {
  Connect(0.02, testing::kSilenceTimeoutMs);
  TTestFill fill(S(), 1);
  bool cut = false;
  fill.OnStatus = [&](const TFuelInfo& info) {
    if (!cut && info.status.curState == fsFuel && info.volume.value.ToDouble() > 0) {
      cut = true;
      sim::TLineFaults f;
      f.silent = true;
      line_->SetFaults(f);
    }
  };
  const TFillResult r = Await<TFillResult>([&](auto done) { fill.Start(Litres("50"), std::move(done)); });
  ASSERT_TRUE(cut);
  ASSERT_FALSE(r.Ok());
  EXPECT_NE(r.text.find("сторону остановить не удалось: проверьте колонку"), std::string::npos) << r.text;
  EXPECT_NE(r.text.find("последний прочитанный объём"), std::string::npos) << r.text;
  const std::vector<TJournalFill> fills = FillsJournaled(S());
  ASSERT_EQ(fills.size(), 1u);
  EXPECT_TRUE(fills[0].volume.has_value());
}

// The device restarts mid-fill: the side is free and its fill forgotten; the
// fill ends at once and says so, and is journaled with the volume read before.
TEST_F(Dispensing, ADeviceRestartEndsTheFill) {
  Connect(0.05);
  TTestFill fill(S(), 1);
  bool restarted = false;
  fill.OnStatus = [&](const TFuelInfo& info) {
    if (!restarted && info.status.curState == fsFuel && info.volume.value.ToDouble() > 0.2) {
      restarted = true;
      Sim().Restart();
    }
  };
  const auto started = std::chrono::steady_clock::now();
  const TFillResult r = Await<TFillResult>([&](auto done) { fill.Start(Litres("50"), std::move(done)); });
  ASSERT_TRUE(restarted);
  ASSERT_FALSE(r.Ok());
  EXPECT_EQ(r.text.rfind("Устройство перезапустилось во время налива", 0), 0u) << r.text;
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
  const std::vector<TJournalFill> fills = FillsJournaled(S());
  ASSERT_EQ(fills.size(), 1u);
  ASSERT_TRUE(fills[0].volume.has_value());
  EXPECT_GT(*fills[0].volume, 0.2);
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
