// What a dispensing poll returns: the state of a fill on one side, the nozzle
// sets, the counters; and the text and colours of a state pair.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "common/err_code.h"
#include "values/orx_values.h"

namespace kelmar {

enum TFuelState : std::int32_t { fsNone = 0, fsReset = 1, fsReady = 2, fsFuel = 3, fsStop = 4 };
enum TBlockState : std::int32_t { bsNone = 0, bsInternal = 1, bsExternal = 2 };
enum TFuelCmd { fcRefill, fcStart, fcStop, fcFinish, fcBlock, fcUnBlock };

// One bit per register a poll may read.
enum TFuelReg : int {
  fmNone = 0, fmDoseL, fmDoseM, fmStatus, fmOn, fmActive, fmAlarm, fmLost, fmDoseR, fmNozzleCount
};
using TFuelMask = std::uint16_t;
constexpr TFuelMask FuelBit(TFuelReg r) { return static_cast<TFuelMask>(1u << r); }
inline constexpr TFuelMask kFullFuelMask = 0x03FF;  // bits 0 to 9

struct TRgb {
  std::uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(TRgb, TRgb) = default;
};

struct TFuelStatus {
  TFuelState curState = fsNone, nextState = fsNone, curStateBlock = fsNone, nextStateBlock = fsNone;
  TBlockState blockState = bsNone;
  TErrCode err;

  bool IsFullReset() const { return curState == fsReset && nextState == fsNone; }
  std::string StatusName() const;
  // The background of the pair (none: the system's button face) and the font colour.
  std::optional<TRgb> GetColor(TRgb& fontColor) const;
};

struct TNozzleSet {
  std::set<int> list;
  TErrCode err;
};

struct TActiveNozzle {
  std::int32_t num = 0;
  std::int32_t fuel = -1;
  TErrCode err;
};

struct TFuelData {
  TCurrency value;
  std::int32_t activeNozzle = 0;
  TCurrency valueBlock;
  TErrCode err;
};

struct TFuelInfo {
  TFuelStatus status;
  TNozzleSet onNozzles, alarmNozzles, lostNozzles;
  TActiveNozzle activeNozzle;
  TFuelData volume, mass, sum;
  std::int32_t NozzleCount = -1;

  bool IsAllErr() const;
};

}  // namespace kelmar
