#include "model/fill_rules.h"

#include "model/fuel_side.h"

#include <algorithm>
#include <cstdio>

namespace kelmar {

namespace {

bool Settled(const TFuelStatus& s, TFuelState state) { return s.curState == state && s.nextState == fsNone; }

// After the user's interrupt the side is taken to free from whatever state
// it is in: stopped when it is ready or filling, finished once stopped; a
// free side has nothing left (a cancel may free it at once).
TFillStep StopStep(TFillPhase phase, const TFuelStatus& st, bool stopGiven) {
  if (Settled(st, fsReset)) return {TFillPhase::Done, std::nullopt};
  if (phase == TFillPhase::Finishing) return {phase, std::nullopt};
  if (Settled(st, fsStop)) return {TFillPhase::Finishing, fcFinish};
  if (!stopGiven && (st.curState == fsFuel || st.curState == fsReady)) return {TFillPhase::Filling, fcStop};
  return {phase, std::nullopt};
}

// Where the side is going: the state it moves to, or the one it is in.
TFuelState Heading(const TFuelStatus& s) { return s.nextState != fsNone ? s.nextState : s.curState; }

}  // namespace

bool SideChangedOutside(const TFuelStatus& left, const TFuelStatus& now) {
  if (now.blockState != left.blockState) return true;
  const TFuelState was = Heading(left), is = Heading(now);
  if (is == was) return false;
  // By itself a fill stops (its dose reached, the nozzle hung up); a move under way counts as made.
  return !(was == fsFuel && is == fsStop);
}

TFillStep NextFillStep(TFillPhase phase, const TFuelStatus& st, bool stopAsked, bool stopGiven) {
  if (phase == TFillPhase::Done) return {TFillPhase::Done, std::nullopt};
  if (stopAsked) return StopStep(phase, st, stopGiven);
  switch (phase) {
    case TFillPhase::Dosed:
      if (Settled(st, fsReady)) return {TFillPhase::Starting, fcStart};
      if (st.curState == fsFuel || Settled(st, fsStop)) return NextFillStep(TFillPhase::Filling, st, false, stopGiven);
      if (st.nextState == fsFuel) return {TFillPhase::Starting, std::nullopt};
      return {phase, std::nullopt};
    case TFillPhase::Starting:
    case TFillPhase::Filling:
      if (Settled(st, fsReset)) return {TFillPhase::Done, std::nullopt, true};
      if (st.curState == fsFuel && phase == TFillPhase::Starting) phase = TFillPhase::Filling;
      // A dose reached, a stop or a block: the side settles in its stopped state.
      if (Settled(st, fsStop)) return {TFillPhase::Finishing, fcFinish};
      return {phase, std::nullopt};
    case TFillPhase::Finishing:
      if (Settled(st, fsReset)) return {TFillPhase::Done, std::nullopt};
      return {phase, std::nullopt};
    case TFillPhase::Done: break;
  }
  return {TFillPhase::Done, std::nullopt};
}

double TFillRate::Next(const TFuelInfo& info, TClock::time_point now) {
  if (info.status.err != errOk || info.volume.err != errOk || info.status.curState != fsFuel) return rate_;
  const double volume = info.volume.value.ToDouble();
  if (!since_) {
    since_ = now;
    startVolume_ = volume;
    return rate_;
  }
  const double seconds = std::chrono::duration<double>(now - *since_).count();
  // Too short a span gives a rate of the poll's rhythm, not of the pump.
  if (seconds >= 0.5) rate_ = std::max(0.0, (volume - startVolume_) / seconds * 60.0);
  return rate_;
}

double FilledInDoseUnit(const TFuelInfo& info, const TFuelDoseInfo& dose) {
  // The page's panel for the dose's unit; litres for a full tank.
  const TFuelPanel panel = DosePanel(dose);
  const TFuelData& d = panel == fpMass ? info.mass : panel == fpSum ? info.sum : info.volume;
  return d.err == errOk ? d.value.ToDouble() : 0.0;
}

std::string DoseUnitAbbrev(const TFuelDoseInfo& dose) {
  switch (DosePanel(dose)) {
    case fpMass: return "кг";
    case fpSum: return "руб.";
    default: return "л";
  }
}

std::string DoseText(const TFuelDoseInfo& dose) {
  if (dose.nozzle <= 0) return std::string();
  std::string amount;
  if (dose.doseFlags & DoseFlag(dfFullTank)) {
    amount = "полный бак";
  } else {
    char number[32];
    std::snprintf(number, sizeof number, "%.2f", dose.volume.ToDouble());
    amount = std::string(number) + " " + DoseUnitAbbrev(dose);
  }
  return "Доза: рукав " + std::to_string(dose.nozzle) + ", " + amount;
}

}  // namespace kelmar
