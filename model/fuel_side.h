// The dispensing page's rules, without a window: the nozzles of one side with
// their state from a poll and change tracking, the fuel abbreviations, the
// command buttons of a state pair, the value panels' digits and the fill
// progress. The page and the link-and-status dialog draw what these say.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/records.h"
#include "device/fuel_info.h"

namespace kelmar {

class TFuelSide;

class TFuelNozzle {
 public:
  TFuelNozzle(TFuelSide* owner, std::int32_t idx, std::int32_t num) : FOwner(owner), FIdx(idx), FNum(num) {}

  std::int32_t Index() const { return FIdx; }
  std::int32_t Num() const { return FNum; }
  const std::string& Fuel() const { return FFuel; }
  std::uint8_t Alarm() const { return FAlarm; }  // 0 no, 1 emergency dispensing, 2 undetermined
  std::uint8_t IsOn() const { return FOn; }      // 0 in its holder, 1 lifted, 2 undetermined
  bool IsLost() const { return FLost; }
  bool Changed() const { return FChanged; }

  // Each marks the nozzle changed only when the value really changes.
  void SetFuel(const std::string& v);
  void SetAlarm(std::uint8_t v);
  void SetOn(std::uint8_t v);
  void SetLost(bool v);
  void ClearChanged() { FChanged = false; }

  // Tells the owner's change handler when something changed, and forgets it.
  void Update();

 private:
  TFuelSide* FOwner;
  std::int32_t FIdx;
  std::int32_t FNum;
  std::string FFuel;
  std::uint8_t FAlarm = 0;
  std::uint8_t FOn = 0;
  bool FChanged = false;
  bool FLost = false;
};

class TFuelSide {
 public:
  // Called with the side (repaint everything) or with one nozzle (one row).
  using TOnChange = std::function<void(TFuelSide* side, TFuelNozzle* nozzle)>;

  explicit TFuelSide(TOnChange onChange = nullptr) : FOnChange(std::move(onChange)) {}

  TFuelNozzle& Add(std::int32_t num);
  void Clear();
  int Count() const { return static_cast<int>(nozzles_.size()); }
  TFuelNozzle& Items(int i) { return *nozzles_.at(static_cast<std::size_t>(i)); }
  const TFuelNozzle& Items(int i) const { return *nozzles_.at(static_cast<std::size_t>(i)); }

  // -1: none. A new value takes the fuel away from the nozzle active before.
  std::int32_t ActiveIndex() const { return FActiveIndex; }
  void SetActiveIndex(std::int32_t v);
  const TFuelInfo& Info() const { return FInfo; }

  // Takes a poll's result into the nozzles; with autoUpdate, notifies.
  void ApplyInfo(const TFuelInfo& info, bool autoUpdate);
  // At most half of the nozzles changed: one notice per changed nozzle;
  // more: one notice for the whole side.
  void Update();
  const TOnChange& OnChange() const { return FOnChange; }

 private:
  std::vector<std::unique_ptr<TFuelNozzle>> nozzles_;
  std::int32_t FActiveIndex = -1;
  TOnChange FOnChange;
  TFuelInfo FInfo;
};

// 0 "ДТ", 1 "СГ", 2 "ГФ", 3 "БФ"; any other code as its decimal number.
std::string FuelAbbreviation(std::int32_t code);

// What the dispensing page polls: every register but the nozzle count. The
// bit fmNone names no register: kept in, no poll could ever empty the mask,
// and a device without these registers would be polled for ever.
inline constexpr TFuelMask kPagePollMask = kFullFuelMask & ~(FuelBit(fmNone) | FuelBit(fmNozzleCount));
// What the link-and-status check asks.
inline constexpr TFuelMask kCheckStatusMask = FuelBit(fmStatus) | FuelBit(fmOn) | FuelBit(fmActive) |
                                              FuelBit(fmAlarm) | FuelBit(fmLost) | FuelBit(fmNozzleCount);

// The toolbar of the page after a poll. A button without a value keeps the
// state it had.
struct TFuelButtons {
  bool toolbarVisible = false;
  std::optional<bool> start, stop, refill, finish;
  friend bool operator==(const TFuelButtons&, const TFuelButtons&) = default;
};
TFuelButtons FuelButtons(const TFuelStatus& status);

// The continuous poll outlives single lost replies: a failed poll is tried
// again on the next round; only kLimit failures in a row end the loop.
class TPollFailures {
 public:
  static constexpr int kLimit = 3;
  // A poll failed: true when the loop ends now.
  bool Failed() { return ++fInRow >= kLimit; }
  void Reset() { fInRow = 0; }
  int InRow() const { return fInRow; }

 private:
  int fInRow = 0;
};

// A nozzle row takes a click for a dose: the dispenser is free and the
// nozzle has its link.
bool CanSetDose(const TFuelStatus& status, const TFuelNozzle& nozzle);

// The value panels' labels. The fraction shows at least as many digits as the
// most shown so far (fFuelFrac, from 1 up to 3), so the numbers do not jump.
class TFuelFraction {
 public:
  int Digits() const { return fFuelFrac; }
  void Reset() { fFuelFrac = 1; }

  struct TText {
    std::string integer;   // the integer part and its point: "12."; empty: nothing to show
    std::string fraction;  // "05"
    friend bool operator==(const TText&, const TText&) = default;
  };
  // Empty texts for a failed register or a value of -1. Worked on the
  // value's integer count, so .005 never shows as .004.
  TText Split(const TFuelData& data);

 private:
  int fFuelFrac = 1;
};

// The fill progress bar: shown while filling a dose above 0; the ratio (in
// 1/10000 of the bar, 0 to 10000) in the dose's unit when that amount was
// read. A fill beyond its dose keeps the bar full.
struct TFillProgress {
  bool visible = false;
  std::optional<int> ratio;
  friend bool operator==(const TFillProgress&, const TFillProgress&) = default;
};
TFillProgress FillProgress(const TFuelInfo& info, const TFuelDoseInfo& dose);

// The value panel a dose's progress is drawn in.
enum TFuelPanel { fpSum, fpVolume, fpMass, fpNone };
TFuelPanel DosePanel(const TFuelDoseInfo& dose);

}  // namespace kelmar
