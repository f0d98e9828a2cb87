// The dispensing page's rules: nozzles from a poll with change notices, fuel
// names, the toolbar of a state pair, fraction digits that only grow, and the
// fill progress in the dose's unit.
#include <gtest/gtest.h>

#include "model/fuel_side.h"

namespace kelmar {
namespace {

// The error a register gets when it did not answer, used to mark readings as failed.
TErrCode Failed() { return TErrCode(errNoAnswer); }

// Makes a currency amount from a count of ten-thousandths, so 35000 stands for 3.5.
TCurrency Cur(std::int64_t tenThousandths) { return TCurrency::FromCount(tenThousandths); }

// A side of nozzles 1..n that records its notices: -1 for the whole side.
struct Recorder {
  std::vector<int> notices;
  // The callback gets the side and a nozzle. A null nozzle is the notice for the whole side and is
  // recorded as -1.
  TFuelSide side{[this](TFuelSide*, TFuelNozzle* n) { notices.push_back(n ? n->Num() : -1); }};
  // Nozzles are numbered 1..n and take rows 0..n-1 in the order they are added.
  explicit Recorder(int n) {
    for (int i = 1; i <= n; ++i) side.Add(i);
  }
};

// A free side (fsReset) with nozzle number 0 as the active nozzle, which matches no row.
TFuelInfo FreeInfo() {
  TFuelInfo info;
  info.status.curState = fsReset;
  info.activeNozzle.num = 0;
  return info;
}

// Index is the row position and Num is the number given to Add. Before any info is applied there
// is no active row.
TEST(FuelSide, AddNumbersRowsInOrder) {
  TFuelSide side;
  EXPECT_EQ(side.Add(3).Index(), 0);
  EXPECT_EQ(side.Add(5).Index(), 1);
  EXPECT_EQ(side.Items(1).Num(), 5);
  EXPECT_EQ(side.ActiveIndex(), -1);
}

TEST(FuelSide, ApplyInfoSetsEveryNozzle) {
  Recorder r(4);
  TFuelInfo info = FreeInfo();
  info.onNozzles.list = {2, 256 + 2};  // above 255 never a member
  info.alarmNozzles.list = {3};
  info.lostNozzles.list = {4};
  // Nozzle 2 with fuel code 1 makes row 1 active, and code 1 is shown as "СГ".
  info.activeNozzle = {2, 1, {}};
  r.side.ApplyInfo(info, false);
  const auto& s = r.side;
  // IsOn and Alarm are three-valued: 1 yes, 0 no and 2 undetermined.
  EXPECT_EQ(s.Items(1).IsOn(), 1);
  EXPECT_EQ(s.Items(0).IsOn(), 0);
  EXPECT_EQ(s.Items(2).Alarm(), 1);
  EXPECT_EQ(s.Items(0).Alarm(), 0);
  EXPECT_TRUE(s.Items(3).IsLost());
  EXPECT_EQ(s.ActiveIndex(), 1);
  EXPECT_EQ(s.Items(1).Fuel(), "СГ");
  EXPECT_TRUE(r.notices.empty()) << "no notices without automatic update";

  // Registers that did not answer: on and alarm undetermined, not lost, no active nozzle.
  info.onNozzles.err = info.alarmNozzles.err = info.lostNozzles.err = info.activeNozzle.err = Failed();
  r.side.ApplyInfo(info, false);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(s.Items(i).IsOn(), 2);
    EXPECT_EQ(s.Items(i).Alarm(), 2);
    EXPECT_FALSE(s.Items(i).IsLost());
  }
  EXPECT_EQ(s.ActiveIndex(), -1);
  EXPECT_EQ(s.Items(1).Fuel(), "") << "the nozzle that stops being active loses its fuel";
}

// The fuel follows the active nozzle. Code 7 has no abbreviation, so it is shown as "7".
TEST(FuelSide, ActiveNozzleMovesItsFuel) {
  Recorder r(2);
  TFuelInfo info = FreeInfo();
  info.activeNozzle = {1, 0, {}};
  r.side.ApplyInfo(info, false);
  info.activeNozzle = {2, 7, {}};
  r.side.ApplyInfo(info, false);
  EXPECT_EQ(r.side.Items(0).Fuel(), "");
  EXPECT_EQ(r.side.Items(1).Fuel(), "7");
  info.activeNozzle = {9, 0, {}};  // not on this side
  r.side.ApplyInfo(info, false);
  EXPECT_EQ(r.side.ActiveIndex(), -1);
}

// At most half of the nozzles changed: a notice each; more: one for the side.
TEST(FuelSide, UpdateNoticesByTheHalfRule) {
  // lifted is the set of nozzle numbers reported as on, and notices are the expected callback
  // arguments.
  struct Case {
    std::set<int> lifted;
    std::vector<int> notices;
  };
  const Case cases[] = {
      {{}, {}},
      {{1}, {1}},
      {{1, 3}, {1, 3}},       // two of four: still per nozzle
      {{1, 2, 3}, {-1}},      // three of four: the whole side
      {{1, 2, 3, 4}, {-1}},
  };
  for (const Case& c : cases) {
    Recorder r(4);
    TFuelInfo info = FreeInfo();
    // The first update records the free state, and its notices are discarded. Only the difference
    // made by lifting counts.
    r.side.ApplyInfo(info, true);
    r.notices.clear();
    info.onNozzles.list = c.lifted;
    r.side.ApplyInfo(info, true);
    EXPECT_EQ(r.notices, c.notices) << c.lifted.size() << " lifted";
    // Once the notices are sent, no row is left marked as changed.
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(r.side.Items(i).Changed());
    r.notices.clear();
    r.side.ApplyInfo(info, true);
    EXPECT_TRUE(r.notices.empty()) << "the same state again changes nothing";
  }
}

TEST(FuelSide, FuelAbbreviations) {
  // Codes 0 to 3 have abbreviations. Any other code, negative ones included, is written as its
  // decimal number.
  const std::pair<int, const char*> cases[] = {{0, "ДТ"}, {1, "СГ"}, {2, "ГФ"}, {3, "БФ"}, {4, "4"}, {-1, "-1"}};
  for (const auto& [code, text] : cases) EXPECT_EQ(FuelAbbreviation(code), text) << code;
}

TEST(FuelButtons, ByStatePair) {
  const auto st = [](TFuelState c, TFuelState n) {
    TFuelStatus s;
    s.curState = c;
    s.nextState = n;
    return s;
  };
  using B = TFuelButtons;
  // An empty optional means the button is left as it was. The free pair uses it for four of the
  // five buttons.
  const std::optional<bool> keep;
  const B off{false, false, false, false, false};
  struct Case {
    TFuelStatus s;
    B b;
  };
  TFuelStatus failed = st(fsFuel, fsNone);
  failed.err = Failed();
  // A status with an error, or a pair with no current state, turns every button off.
  const Case cases[] = {
      {failed, off},
      {st(fsNone, fsReset), off},
      {st(fsReset, fsNone), {false, keep, keep, keep, keep}},
      {st(fsReset, fsReady), {true, true, true, false, false}},
      {st(fsReady, fsNone), {true, true, true, false, false}},
      {st(fsStop, fsReady), {true, true, true, false, false}},
      {st(fsReady, fsFuel), {true, false, true, false, false}},
      {st(fsFuel, fsNone), {true, false, true, false, false}},
      {st(fsStop, fsNone), {true, false, false, true, true}},
      {st(fsFuel, fsStop), {true, false, false, false, false}},
      {st(fsStop, fsReset), {true, false, false, false, false}},
      {st(fsReady, fsStop), {true, false, false, false, false}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FuelButtons(c.s), c.b) << c.s.curState << "/" << c.s.nextState;
}

// A dose may be set only when the side is fully free (fsReset with no next state) and the nozzle
// is not lost.
TEST(FuelButtons, DoseOnlyOnAFreeDispenserAndALinkedNozzle) {
  TFuelSide side;
  TFuelNozzle& n = side.Add(1);
  TFuelStatus s;
  s.curState = fsReset;
  EXPECT_TRUE(CanSetDose(s, n));
  n.SetLost(true);
  EXPECT_FALSE(CanSetDose(s, n));
  n.SetLost(false);
  // A next state means the side is moving to a dose, so it no longer counts as free.
  s.nextState = fsReady;
  EXPECT_FALSE(CanSetDose(s, n));
}

// The digit count only grows across calls to Split. 120500 needs "05", so from then on 35000 shows
// "50". Then 50 needs "005", and the later values keep three digits.
TEST(FuelFraction, DigitsOnlyGrow) {
  TFuelFraction f;
  struct Step {
    std::int64_t count;
    const char* integer;
    const char* fraction;
    int digits;
  };
  const Step steps[] = {
      {35000, "3.", "5", 1},
      {0, "0.", "0", 1},
      {120500, "12.", "05", 2},   // from now on two digits
      {35000, "3.", "50", 2},
      {50, "0.", "005", 3},       // .005 from the integer count, not .004 from a double
      {120000, "12.", "000", 3},
      {-5000, "-0.", "500", 3},
  };
  for (const Step& s : steps) {
    TFuelData d;
    d.value = Cur(s.count);
    EXPECT_EQ(f.Split(d), (TFuelFraction::TText{s.integer, s.fraction})) << s.count;
    EXPECT_EQ(f.Digits(), s.digits) << s.count;
  }
}

// A count of -10000 marks an absent amount, and a value with an error is also left blank. Neither
// one widens the digits, which stay at the initial 1.
TEST(FuelFraction, AbsentOrFailedShowsNothing) {
  TFuelFraction f;
  TFuelData d;
  d.value = Cur(-10000);
  EXPECT_EQ(f.Split(d), TFuelFraction::TText{});
  d.value = Cur(123456);
  d.err = Failed();
  EXPECT_EQ(f.Split(d), TFuelFraction::TText{});
  EXPECT_EQ(f.Digits(), 1);
}

TEST(FillProgress, InTheDoseUnit) {
  const auto info = [](TFuelState cur, std::int64_t sum, std::int64_t volume, std::int64_t mass) {
    TFuelInfo i;
    i.status.curState = cur;
    i.sum.value = Cur(sum);
    i.volume.value = Cur(volume);
    i.mass.value = Cur(mass);
    return i;
  };
  const auto dose = [](TDoseFlags flags, std::int64_t amount) {
    TFuelDoseInfo d;
    d.doseFlags = flags;
    d.volume = Cur(amount);
    return d;
  };
  const TDoseFlags L = DoseFlag(dfLiters), M = DoseFlag(dfMass), R = DoseFlag(dfRub), F = DoseFlag(dfFullTank);
  TFuelInfo sumFailed = info(fsFuel, 1, 25000, 3);
  sumFailed.sum.err = Failed();
  struct Case {
    const char* name;
    TFuelInfo info;
    TFuelDoseInfo dose;
    TFillProgress p;
  };
  // Progress is in hundredths of a percent: 25000 of 100000 → 2500. For 1 of 20000, 0.5 rounds up
  // to 1. More than the dose is capped at 10000. A failed unit reading or an absent amount leaves
  // the value empty, and progress is shown only while fsFuel has a non-zero dose.
  const Case cases[] = {
      {"quarter of 10 l", info(fsFuel, 0, 25000, 0), dose(L, 100000), {true, 2500}},
      {"roubles from the sum", info(fsFuel, 500000, 25000, 0), dose(R, 1000000), {true, 5000}},
      {"kilograms from the mass", info(fsFuel, 0, 0, 30000), dose(M | F, 40000), {true, 7500}},
      {"rounded", info(fsFuel, 0, 1, 0), dose(L, 20000), {true, 1}},
      {"beyond the dose stays full", info(fsFuel, 0, 120000, 0), dose(L, 100000), {true, 10000}},
      {"unit not read", sumFailed, dose(R, 100000), {true, std::nullopt}},
      {"amount absent", info(fsFuel, 0, -10000, 0), dose(L, 100000), {true, std::nullopt}},
      {"not filling", info(fsStop, 0, 25000, 0), dose(L, 100000), {false, std::nullopt}},
      {"dose 0 (full tank)", info(fsFuel, 0, 25000, 0), dose(L | F, 0), {false, std::nullopt}},
  };
  for (const Case& c : cases) EXPECT_EQ(FillProgress(c.info, c.dose), c.p) << c.name;
}

TEST(FillProgress, PanelOfTheDoseKind) {
  TFuelDoseInfo d;
  // Roubles take precedence over litres, and mass is chosen even with the full-tank flag. Full
  // tank alone shows no panel.
  const std::pair<TDoseFlags, TFuelPanel> cases[] = {
      {DoseFlag(dfRub) | DoseFlag(dfLiters), fpSum},
      {DoseFlag(dfLiters), fpVolume},
      {DoseFlag(dfMass) | DoseFlag(dfFullTank), fpMass},
      {DoseFlag(dfFullTank), fpNone},
  };
  for (const auto& [flags, panel] : cases) {
    d.doseFlags = flags;
    EXPECT_EQ(DosePanel(d), panel) << int(flags);
  }
}

TEST(PollFailures, OnlyThreeInARowEndTheLoop) {
  TPollFailures f;
  // Two failures, a success, two more: the loop goes on throughout.
  EXPECT_FALSE(f.Failed());
  EXPECT_FALSE(f.Failed());
  // A success clears the run, so only consecutive failures count toward kLimit.
  f.Reset();
  EXPECT_FALSE(f.Failed());
  EXPECT_FALSE(f.Failed());
  // Only the third failure in a row returns true.
  EXPECT_TRUE(f.Failed());
  EXPECT_EQ(f.InRow(), TPollFailures::kLimit);
}

}  // namespace
}  // namespace kelmar
