// The simulated device's own table of ordinary parameters: code, scope,
// access and starting value, as the firmware of an "Орвекс" keeps them. It is
// written from the device's side and shares nothing with the program's
// catalogue, so the two can disagree.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "values/orx_values.h"
#include "sim/orvex_device.h"

namespace kelmar::sim {

// Scopes, by the instance group that numbers them.
inline constexpr int kScopeDevice = 0;
inline constexpr int kScopeSide = 1;
inline constexpr int kScopeNozzle = 2;  // a nozzle within its side
inline constexpr int kScopeDriver = 3;
inline constexpr int kScopeChannel = 7;
inline constexpr int kScopeControl = 8;  // a control system

// How many instances each scope has on one device.
struct TParamCounts {
  int sides = 2;
  int nozzlesPerSide = 2;
  int drivers = 3;
  int channels = 7;
  int controlSystems = 3;
};
TParamCounts ParamCountsOf(const TDeviceOptions& options);

// "Орвекс-740" and so on, by the register-54 code (0: the converter).
std::string DeviceKindName(std::int32_t deviceType);

struct TParamEntry {
  std::int32_t code = 0;
  int scope = kScopeDevice;
  TRegAccess access = TRegAccess::ReadWrite;
  std::vector<TorxValue> value;  // the first instance's
  std::int64_t step = 0;  // counters differ: each further instance's number grows by this
  std::optional<std::int64_t> min, max;
  bool dateTime = false;
};

// The ordinary parameters of a device of that kind.
std::vector<TParamEntry> ParamSet(std::int32_t deviceType);

// Parameters this firmware does not know: they answer "not supported".
const std::vector<std::int32_t>& UnsupportedParamCodes();

// The registers of a table: one definition per entry with its scope's
// instance counts, and the starting value of every instance that differs
// from its definition's.
struct TParamRegisters {
  std::vector<TRegisterDef> defs;
  std::vector<std::pair<TorxValue, std::vector<TorxValue>>> values;
};
TParamRegisters ParamRegisters(const std::vector<TParamEntry>& set, const TParamCounts& counts);

// Every instance register of a scope, sides before their nozzles.
std::vector<TorxValue> ScopeInstances(std::int32_t code, int scope, const TParamCounts& counts);

// A date and time as the device keeps it: day, month, year in the century,
// hour, minute, second.
std::vector<TorxValue> DateTimeNumbers(const TorxDateTime& dt);

}  // namespace kelmar::sim
