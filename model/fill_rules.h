// A whole test fill as one run: which command the side needs next for the
// state it reports, and how far the fill is in the dose's unit. The command
// line's "fill" drives a side with these rules; the states are the device's.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "common/records.h"
#include "device/fuel_info.h"

namespace kelmar {

enum class TFillPhase {
  Dosed,      // dose set: waiting for the side to be ready to start
  Starting,   // start given: waiting for the fill to run
  Filling,    // running until the side stops (dose reached, stop, block)
  Finishing,  // finish given: waiting for the side to be free again
  Done,
};

struct TFillStep {
  TFillPhase phase;
  std::optional<TFuelCmd> command;  // to give now, at most once per phase
  // The side came free while it was to be filling or stopped (a restart,
  // another program): the fill ended without its finish.
  bool freedOutside = false;
};

// The next step for a side in `phase` reporting `status`; stopAsked is the
// user's interrupt: from any state the side is stopped and finished, and a
// side found free is done. A dosed side found filling or stopped took a start
// whose reply was lost: the fill goes on from there.
TFillStep NextFillStep(TFillPhase phase, const TFuelStatus& status, bool stopAsked, bool stopGiven);

// Between the technician's steps the port is let go and another program, or
// the dispenser's own keys, may move the side. True when the side read now is
// not where it was left or could have gone by itself (a move under way
// completing, a fill stopping at its dose).
bool SideChangedOutside(const TFuelStatus& left, const TFuelStatus& now);
inline constexpr const char* kSideChangedOutside = "Состояние стороны изменилось вне программы";

// The rate a running fill shows, in litres a minute: the volume dispensed
// since the side was first seen filling over the time since then; 0 before,
// never negative, kept once the side no longer fills.
class TFillRate {
 public:
  using TClock = std::chrono::steady_clock;
  double Next(const TFuelInfo& info, TClock::time_point now = TClock::now());

 private:
  std::optional<TClock::time_point> since_;
  double startVolume_ = 0, rate_ = 0;
};

// The amount dispensed in the unit the dose was given in (litres, kg, money;
// litres for a full tank); 0 while the poll has no value.
double FilledInDoseUnit(const TFuelInfo& info, const TFuelDoseInfo& dose);
// "л", "кг", "руб." for the dose's unit.
std::string DoseUnitAbbrev(const TFuelDoseInfo& dose);
// The dose set, as the dispensing page shows it: "Доза: рукав 2, 10.00 л",
// "Доза: рукав 1, полный бак"; empty when no dose was set.
std::string DoseText(const TFuelDoseInfo& dose);

}  // namespace kelmar
