// The steps of a whole test fill, by the state pair a side reports.
#include <gtest/gtest.h>

#include "model/fill_rules.h"

namespace kelmar {
namespace {

// Sets only the current and next states. Every other field of the status keeps its default, so
// blockState and err stay at their defaults unless a test sets them.
TFuelStatus Pair(TFuelState cur, TFuelState next) {
  TFuelStatus s;
  s.curState = cur;
  s.nextState = next;
  return s;
}

// One poll of the fill loop. phase is where the fill stands, status is the pair the side reported,
// stopAsked means an interrupt was requested and stopGiven means a stop was already sent. The last
// two fields are the expected phase and the command to send, or nullopt for none.
struct StepCase {
  const char* what;
  TFillPhase phase;
  TFuelStatus status;
  bool stopAsked, stopGiven;
  TFillPhase nextPhase;
  std::optional<TFuelCmd> command;
};

class FillSteps : public ::testing::TestWithParam<StepCase> {};

// Each row calls NextFillStep once. The loop is expected to send a command only on the poll where
// the row names one, which keeps rows with the same pair from repeating a stop or finish.
TEST_P(FillSteps, GiveTheRightCommandOnce) {
  const StepCase& c = GetParam();
  const TFillStep step = NextFillStep(c.phase, c.status, c.stopAsked, c.stopGiven);
  EXPECT_EQ(step.phase, c.nextPhase) << c.what;
  EXPECT_EQ(step.command, c.command) << c.what;
}

// The rows cover the normal path Dosed → Starting → Filling → Finishing → Done, then interrupts in
// each phase, then the recovery of a start whose reply was lost. In that last group the phase
// comes from the side's reported pair alone.
INSTANTIATE_TEST_SUITE_P(
    Table, FillSteps,
    ::testing::Values(
        StepCase{"dose still moving in", TFillPhase::Dosed, Pair(fsReset, fsReady), false, false,
                 TFillPhase::Dosed, std::nullopt},
        StepCase{"ready: start", TFillPhase::Dosed, Pair(fsReady, fsNone), false, false, TFillPhase::Starting,
                 fcStart},
        StepCase{"interrupt before the start cancels", TFillPhase::Dosed, Pair(fsReady, fsNone), true, false,
                 TFillPhase::Filling, fcStop},
        StepCase{"start shown, fill not yet running", TFillPhase::Starting, Pair(fsReady, fsFuel), false, false,
                 TFillPhase::Starting, std::nullopt},
        StepCase{"fill running", TFillPhase::Starting, Pair(fsFuel, fsNone), false, false, TFillPhase::Filling,
                 std::nullopt},
        StepCase{"interrupt while filling stops", TFillPhase::Filling, Pair(fsFuel, fsNone), true, false,
                 TFillPhase::Filling, fcStop},
        StepCase{"a stop is given only once", TFillPhase::Filling, Pair(fsFuel, fsStop), true, true,
                 TFillPhase::Filling, std::nullopt},
        StepCase{"dose reached: side stopping", TFillPhase::Filling, Pair(fsFuel, fsStop), false, false,
                 TFillPhase::Filling, std::nullopt},
        StepCase{"stopped: finish", TFillPhase::Filling, Pair(fsStop, fsNone), false, false,
                 TFillPhase::Finishing, fcFinish},
        StepCase{"stopped before it ran (blocked): finish", TFillPhase::Starting, Pair(fsStop, fsNone), false,
                 false, TFillPhase::Finishing, fcFinish},
        StepCase{"finishing", TFillPhase::Finishing, Pair(fsStop, fsReset), false, false, TFillPhase::Finishing,
                 std::nullopt},
        StepCase{"free again: done", TFillPhase::Finishing, Pair(fsReset, fsNone), false, false,
                 TFillPhase::Done, std::nullopt},
        // After an interrupt the side goes to free from any state.
        StepCase{"interrupt while the dose moves in: wait for ready", TFillPhase::Dosed, Pair(fsReset, fsReady),
                 true, false, TFillPhase::Dosed, std::nullopt},
        StepCase{"interrupt on a free side: nothing to stop", TFillPhase::Dosed, Pair(fsReset, fsNone), true,
                 false, TFillPhase::Done, std::nullopt},
        StepCase{"a cancel that frees the side at once: done", TFillPhase::Filling, Pair(fsReset, fsNone), true,
                 true, TFillPhase::Done, std::nullopt},
        StepCase{"interrupt once stopped: finish", TFillPhase::Filling, Pair(fsStop, fsNone), true, true,
                 TFillPhase::Finishing, fcFinish},
        StepCase{"interrupt while starting: stop", TFillPhase::Starting, Pair(fsReady, fsFuel), true, false,
                 TFillPhase::Filling, fcStop},
        StepCase{"interrupt while finishing: wait", TFillPhase::Finishing, Pair(fsStop, fsReset), true, true,
                 TFillPhase::Finishing, std::nullopt},
        StepCase{"a finish is given only once", TFillPhase::Finishing, Pair(fsStop, fsNone), true, true,
                 TFillPhase::Finishing, std::nullopt},
        // A start whose reply was lost: the side's state tells whether it was taken.
        StepCase{"start taken, reply lost: filling", TFillPhase::Dosed, Pair(fsFuel, fsNone), false, false,
                 TFillPhase::Filling, std::nullopt},
        StepCase{"start taken, reply lost: going to fill", TFillPhase::Dosed, Pair(fsReady, fsFuel), false, false,
                 TFillPhase::Starting, std::nullopt},
        StepCase{"start taken, reply lost, already stopped: finish", TFillPhase::Dosed, Pair(fsStop, fsNone),
                 false, false, TFillPhase::Finishing, fcFinish}));

// A free pair while Starting or Filling ends the fill with freedOutside set. The same pair while
// Finishing is the normal end and leaves the flag clear.
TEST(FillSteps, ASideFreedWhileFillingEndsTheFill) {
  // A restart (or another program) frees the side: no poll waits for a stop that never comes.
  for (const TFillPhase phase : {TFillPhase::Starting, TFillPhase::Filling}) {
    const TFillStep step = NextFillStep(phase, Pair(fsReset, fsNone), false, false);
    EXPECT_EQ(step.phase, TFillPhase::Done);
    EXPECT_TRUE(step.freedOutside);
    EXPECT_FALSE(step.command.has_value());
  }
  // A free side after the finish is the fill's own end.
  EXPECT_FALSE(NextFillStep(TFillPhase::Finishing, Pair(fsReset, fsNone), false, false).freedOutside);
}

// Amounts are counts of ten-thousandths. For example, 25000 gives 2.5 litres, 19000 gives 1.9 kg
// and 1300000 gives 130.0 roubles. The result is the amount filled, whatever the dose amount is.
TEST(FillProgress, InTheDosesUnit) {
  TFuelInfo info;
  info.volume.value = TCurrency{25000};
  info.mass.value = TCurrency{19000};
  info.sum.value = TCurrency{1300000};
  // The fields are the nozzle, the dose kind, the dose amount and two more left empty here.
  const TFuelDoseInfo litres{1, DoseFlag(dfLiters), TCurrency{50000}, {}, {}};
  EXPECT_DOUBLE_EQ(FilledInDoseUnit(info, litres), 2.5);
  EXPECT_EQ(DoseUnitAbbrev(litres), "л");
  const TFuelDoseInfo kg{1, DoseFlag(dfMass), TCurrency{19000}, {}, {}};
  EXPECT_DOUBLE_EQ(FilledInDoseUnit(info, kg), 1.9);
  EXPECT_EQ(DoseUnitAbbrev(kg), "кг");
  const TFuelDoseInfo rub{1, DoseFlag(dfRub), TCurrency{1000000}, {}, {}};
  EXPECT_DOUBLE_EQ(FilledInDoseUnit(info, rub), 130.0);
  EXPECT_EQ(DoseUnitAbbrev(rub), "руб.");
  const TFuelDoseInfo tank{1, DoseFlag(dfFullTank), TCurrency{0}, {}, {}};
  EXPECT_DOUBLE_EQ(FilledInDoseUnit(info, tank), 2.5) << "a full tank counts in litres";
  // Once the volume register has an error, the litre reading is reported as 0.0 rather than the
  // stale value.
  info.volume.err = TErrCode(5);
  EXPECT_DOUBLE_EQ(FilledInDoseUnit(info, litres), 0.0);
}

// What the dispensing page says was set, once the dialog has closed.
TEST(FillProgress, DoseTextNamesNozzleAmountAndUnit) {
  // Amounts are shown with two decimals: 100000 → 10.00, 5000000 → 500.00, and 12345 → 1.23. The
  // full-tank text ignores the amount, and a default dose with no flags gives an empty string.
  const struct {
    TFuelDoseInfo dose;
    const char* text;
  } cases[] = {
      {{2, DoseFlag(dfLiters), TCurrency{100000}, {}, {}}, "Доза: рукав 2, 10.00 л"},
      {{1, DoseFlag(dfMass), TCurrency{12345}, {}, {}}, "Доза: рукав 1, 1.23 кг"},
      {{3, DoseFlag(dfRub), TCurrency{5000000}, {}, {}}, "Доза: рукав 3, 500.00 руб."},
      {{1, DoseFlag(dfFullTank), TCurrency{0}, {}, {}}, "Доза: рукав 1, полный бак"},
      {{}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(DoseText(c.dose), c.text);
}

}  // namespace
}  // namespace kelmar

namespace kelmar {
namespace {

// Builds a poll with one state and no next state. The litres are scaled by TCurrency::kScale, and
// the cast to int64 truncates any remainder.
TFuelInfo Polled(TFuelState state, double litres) {
  TFuelInfo info;
  info.status.curState = state;
  info.status.nextState = fsNone;
  info.volume.value = TCurrency{static_cast<std::int64_t>(litres * TCurrency::kScale)};
  return info;
}

// t0 sits an hour past the clock's epoch, so it differs from a default time_point.
TEST(FillRate, DispensedVolumeOverTimeWhileFilling) {
  using namespace std::chrono_literals;
  TFillRate rate;
  const auto t0 = TFillRate::TClock::time_point{} + 1h;
  // Before the side is filling, no rate is given.
  EXPECT_EQ(rate.Next(Polled(fsReady, 0), t0), 0.0);
  EXPECT_EQ(rate.Next(Polled(fsFuel, 0.5), t0 + 1s), 0.0);  // the first filling poll starts the clock
  // One second with no new volume gives a rate of about zero.
  EXPECT_NEAR(rate.Next(Polled(fsFuel, 0.5), t0 + 2s), 0.0, 1e-9);
  // From 0.5 l at one second to 2.5 l at seven seconds is 2 l in 6 s, and 2 / 6 × 60 = 20. The
  // rate is therefore in litres per minute.
  EXPECT_NEAR(rate.Next(Polled(fsFuel, 2.5), t0 + 7s), 20.0, 1e-6);  // 2 l in 6 s
  // Stopped: the rate stays, no jump from the last polls.
  EXPECT_NEAR(rate.Next(Polled(fsStop, 3.0), t0 + 8s), 20.0, 1e-6);
  // A restart zeroes the volume: never a negative rate.
  EXPECT_GE(rate.Next(Polled(fsFuel, 0.0), t0 + 9s), 0.0);
}

// Where the side was left between two of the technician's steps, and where
// it is found when the port is opened again.
TEST(SideChangedOutside, OnlyWhatTheSideDoesByItselfPasses) {
  // The same pair as "as left", differing only in blockState. This isolates the external block as
  // the only change.
  TFuelStatus blocked = Pair(fsReady, fsNone);
  blocked.blockState = bsExternal;
  const struct {
    const char* what;
    TFuelStatus left, now;
    bool changed;
  } cases[] = {
      {"as left", Pair(fsReady, fsNone), Pair(fsReady, fsNone), false},
      {"the dose moving in became ready", Pair(fsReset, fsReady), Pair(fsReady, fsNone), false},
      {"the fill stopped at its dose", Pair(fsFuel, fsNone), Pair(fsStop, fsNone), false},
      {"the start under way, then stopped at the dose", Pair(fsReady, fsFuel), Pair(fsStop, fsNone), false},
      {"a dose taken back: free", Pair(fsReady, fsNone), Pair(fsReset, fsNone), true},
      {"started at the dispenser", Pair(fsReady, fsNone), Pair(fsFuel, fsNone), true},
      {"a stopped fill finished elsewhere", Pair(fsStop, fsNone), Pair(fsReset, fsNone), true},
      {"a stopped fill filling again", Pair(fsStop, fsNone), Pair(fsFuel, fsNone), true},
      {"a free side given a dose", Pair(fsReset, fsNone), Pair(fsReady, fsNone), true},
      {"a fill freed (a restart)", Pair(fsFuel, fsNone), Pair(fsReset, fsNone), true},
      {"blocked from outside", Pair(fsReady, fsNone), blocked, true},
  };
  // A transition the side makes on its own along its fill counts as no change. A free, started,
  // re-dosed or blocked side does count.
  for (const auto& c : cases) EXPECT_EQ(SideChangedOutside(c.left, c.now), c.changed) << c.what;
}

}  // namespace
}  // namespace kelmar
