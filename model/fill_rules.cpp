#include "model/fill_rules.h"

#include <algorithm>

namespace kelmar {

namespace {

bool Settled(const TFuelStatus& s, TFuelState state) { return s.curState == state && s.nextState == fsNone; }

TDoseFlag Unit(const TFuelDoseInfo& dose) {
  for (TDoseFlag f : {dfMass, dfRub})
    if (dose.doseFlags & DoseFlag(f)) return f;
  return dfLiters;
}

}  // namespace

TFillStep NextFillStep(TFillPhase phase, const TFuelStatus& st, bool stopAsked, bool stopGiven) {
  switch (phase) {
    case TFillPhase::Dosed:
      if (stopAsked) return {TFillPhase::Filling, fcStop};  // cancel before the start
      if (Settled(st, fsReady)) return {TFillPhase::Starting, fcStart};
      return {phase, std::nullopt};
    case TFillPhase::Starting:
    case TFillPhase::Filling:
      if (st.curState == fsFuel && phase == TFillPhase::Starting) phase = TFillPhase::Filling;
      // A dose reached, a stop or a block: the side settles in its stopped state.
      if (Settled(st, fsStop)) return {TFillPhase::Finishing, fcFinish};
      if (stopAsked && !stopGiven && (st.curState == fsFuel || st.curState == fsReady))
        return {TFillPhase::Filling, fcStop};
      return {phase, std::nullopt};
    case TFillPhase::Finishing:
      if (Settled(st, fsReset)) return {TFillPhase::Done, std::nullopt};
      return {phase, std::nullopt};
    case TFillPhase::Done: break;
  }
  return {TFillPhase::Done, std::nullopt};
}

double FilledInDoseUnit(const TFuelInfo& info, const TFuelDoseInfo& dose) {
  const TFuelData& d = Unit(dose) == dfMass ? info.mass : Unit(dose) == dfRub ? info.sum : info.volume;
  return d.err == errOk ? d.value.ToDouble() : 0.0;
}

std::optional<double> FillRatio(const TFuelInfo& info, const TFuelDoseInfo& dose) {
  if (dose.volume.count <= 0) return std::nullopt;
  return std::clamp(FilledInDoseUnit(info, dose) / dose.volume.ToDouble(), 0.0, 1.0);
}

std::string DoseUnitAbbrev(const TFuelDoseInfo& dose) {
  switch (Unit(dose)) {
    case dfMass: return "кг";
    case dfRub: return "руб.";
    default: return "л";
  }
}

}  // namespace kelmar
