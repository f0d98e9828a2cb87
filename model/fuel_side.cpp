/*
 * Holds one side's nozzles with their state from a poll and reports changes through the side's
 * handler, alongside the page's rules as plain functions. TFuelSide owns its nozzles, and each
 * nozzle keeps a pointer back to it to reach the handler. ApplyInfo writes a poll into the nozzles
 * through setters that raise a changed flag, and Update then turns those flags into notices.
 * TFuelFraction carries its digit count from one Split to the next, so one instance should serve
 * one run of the panels.
 */
#include "model/fuel_side.h"

#include <algorithm>
#include <cstdio>

namespace kelmar {

// ---- TFuelNozzle ---------------------------------------------------------------

void TFuelNozzle::SetFuel(const std::string& v) {
  // An equal value leaves the changed flag alone, so a poll repeating the same reading raises no
  // notice; the other setters follow the same rule.
  if (v == FFuel) return;
  FFuel = v;
  FChanged = true;
}

void TFuelNozzle::SetAlarm(std::uint8_t v) {
  if (v == FAlarm) return;
  FAlarm = v;
  FChanged = true;
}

void TFuelNozzle::SetOn(std::uint8_t v) {
  if (v == FOn) return;
  FOn = v;
  FChanged = true;
}

void TFuelNozzle::SetLost(bool v) {
  if (v == FLost) return;
  FLost = v;
  FChanged = true;
}

void TFuelNozzle::Update() {
  if (!FChanged) return;
  FChanged = false;
  // The flag is cleared before the call, so a handler that calls Update again does not report the
  // nozzle twice.
  if (FOwner && FOwner->OnChange()) FOwner->OnChange()(FOwner, this);
}

// ---- TFuelSide -------------------------------------------------------------------

TFuelNozzle& TFuelSide::Add(std::int32_t num) {
  // The index is the count before the push, so indices are 0-based positions in the order of Add.
  nozzles_.push_back(std::make_unique<TFuelNozzle>(this, Count(), num));
  return *nozzles_.back();
}

void TFuelSide::Clear() {
  nozzles_.clear();
  FActiveIndex = -1;
  FInfo = TFuelInfo{};
}

void TFuelSide::SetActiveIndex(std::int32_t v) {
  if (v == FActiveIndex) return;
  // The nozzle active before loses its fuel text, and is marked changed only if it had one.
  if (FActiveIndex >= 0 && FActiveIndex < Count()) Items(FActiveIndex).SetFuel({});
  FActiveIndex = v;
}

namespace {

// 1 or 0 by membership when the register was read, else `unknown`.
std::uint8_t Membership(const TNozzleSet& set, std::int32_t num, std::uint8_t unknown) {
  if (set.err != errOk) return unknown;
  // Numbers outside 0 to 255 are treated as absent before the lookup.
  return num >= 0 && num <= 255 && set.list.count(num) ? 1 : 0;
}

}  // namespace

void TFuelSide::ApplyInfo(const TFuelInfo& info, bool autoUpdate) {
  FInfo = info;
  for (auto& n : nozzles_) {
    // An unread register gives 2 for lifted and alarm ("undetermined"), but 0 for lost, so a
    // failed read never marks a nozzle lost.
    n->SetOn(Membership(info.onNozzles, n->Num(), 2));
    n->SetAlarm(Membership(info.alarmNozzles, n->Num(), 2));
    n->SetLost(Membership(info.lostNozzles, n->Num(), 0) == 1);
  }
  if (info.activeNozzle.err == errOk) {
    std::int32_t active = -1;
    for (auto& n : nozzles_)
      if (n->Num() == info.activeNozzle.num) active = n->Index();
    SetActiveIndex(active);
    // The fuel is set after the index changes, so the previous nozzle is cleared first.
    if (active >= 0) Items(active).SetFuel(FuelAbbreviation(info.activeNozzle.fuel));
  } else {
    SetActiveIndex(-1);
  }
  if (autoUpdate) Update();
}

void TFuelSide::Update() {
  // Without a handler the changed flags stay set.
  if (!FOnChange) return;
  const auto changed = std::count_if(nozzles_.begin(), nozzles_.end(), [](const auto& n) { return n->Changed(); });
  // With 4 nozzles, 2 changed gives 4 <= 4 and two single notices; 3 changed gives 6 > 4 and one
  // notice for the side.
  if (changed * 2 <= Count()) {
    for (auto& n : nozzles_) n->Update();
    return;
  }
  for (auto& n : nozzles_) n->ClearChanged();
  FOnChange(this, nullptr);
}

// ---- rules of the page --------------------------------------------------------------

std::string FuelAbbreviation(std::int32_t code) {
  static const char* const kNames[] = {"ДТ", "СГ", "ГФ", "БФ"};
  if (code >= 0 && code < 4) return kNames[code];
  return std::to_string(code);
}

TFuelButtons FuelButtons(const TFuelStatus& s) {
  TFuelButtons b;
  // A failed or unknown status hides the toolbar and disables all four buttons.
  if (s.err != errOk || s.curState == fsNone) {
    b.start = b.stop = b.refill = b.finish = false;
    return b;
  }
  // A full reset hides the toolbar but leaves the buttons empty, so they keep their state.
  if (s.IsFullReset()) return b;  // hidden, the buttons as they were
  const auto is = [&s](TFuelState c, TFuelState n) { return s.curState == c && s.nextState == n; };
  b.toolbarVisible = true;
  b.start = is(fsReset, fsReady) || is(fsReady, fsNone) || is(fsStop, fsReady);
  b.stop = *b.start || is(fsReady, fsFuel) || is(fsFuel, fsNone);
  b.refill = is(fsStop, fsNone);
  b.finish = is(fsStop, fsNone);
  return b;
}

bool CanSetDose(const TFuelStatus& status, const TFuelNozzle& nozzle) {
  return status.IsFullReset() && !nozzle.IsLost();
}

TFuelFraction::TText TFuelFraction::Split(const TFuelData& data) {
  constexpr std::int64_t kAbsent = -TCurrency::kScale;
  if (data.err != errOk || data.value.count == kAbsent) return {};
  const std::int64_t count = data.value.count;
  // The magnitude is taken as unsigned, so even the smallest int64 negates without overflow.
  const std::uint64_t mag = count < 0 ? 0 - static_cast<std::uint64_t>(count) : static_cast<std::uint64_t>(count);
  TText t;
  t.integer = (count < 0 ? "-" : "") + std::to_string(mag / TCurrency::kScale) + ".";
  char digits[8];
  // The last digit of the count is dropped and the next three kept, truncated; with four decimals,
  // count 120500 gives "12." and "050".
  std::snprintf(digits, sizeof digits, "%03u", static_cast<unsigned>(mag / 10 % 1000));
  t.fraction = digits;
  while (static_cast<int>(t.fraction.size()) > fFuelFrac && t.fraction.back() == '0') t.fraction.pop_back();
  fFuelFrac = std::max(fFuelFrac, static_cast<int>(t.fraction.size()));
  return t;
}

TFillProgress FillProgress(const TFuelInfo& info, const TFuelDoseInfo& dose) {
  TFillProgress p;
  // A dose of 0 or less keeps the bar hidden and the division below safe.
  if (info.status.curState != fsFuel || dose.volume.count <= 0) return p;
  p.visible = true;
  const auto has = [&dose](TDoseFlag f) { return (dose.doseFlags & DoseFlag(f)) != 0; };
  const TFuelData* current = nullptr;
  // The money flag is tried before litres and litres before mass; a flag whose register failed
  // falls through to the next one.
  if (has(dfRub) && info.sum.err == errOk) current = &info.sum;
  else if (has(dfLiters) && info.volume.err == errOk) current = &info.volume;
  else if (has(dfMass) && info.mass.err == errOk) current = &info.mass;
  if (!current || current->value.count <= -TCurrency::kScale) return p;
  // Rounded to the nearest 1/10000, in integers: the amounts are exact counts.
  const std::int64_t num = std::max<std::int64_t>(current->value.count, 0) * 10000;
  // Rounds half up in integers: count 5000 against dose 20000 gives (50000000 + 10000) / 20000 =
  // 2500, a quarter of the bar.
  const std::int64_t ratio = (num + dose.volume.count / 2) / dose.volume.count;
  p.ratio = static_cast<int>(std::min<std::int64_t>(ratio, 10000));
  return p;
}

TFuelPanel DosePanel(const TFuelDoseInfo& dose) {
  // Same precedence as FillProgress: money, then litres, then mass.
  if (dose.doseFlags & DoseFlag(dfRub)) return fpSum;
  if (dose.doseFlags & DoseFlag(dfLiters)) return fpVolume;
  if (dose.doseFlags & DoseFlag(dfMass)) return fpMass;
  return fpNone;
}

}  // namespace kelmar
