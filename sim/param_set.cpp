/*
 * Builds the simulated device's parameter table and turns it into register definitions. ParamSet
 * lists entries through small builder helpers, and ParamCountsOf sizes each scope from the device
 * options. ParamRegisters gives each entry one definition sized by ScopeInstances, plus a distinct
 * starting value per instance for counters only. The device kind changes only the text of
 * parameter 695.
 */
#include "sim/param_set.h"

#include "common/records.h"

namespace kelmar::sim {

namespace {

constexpr auto RW = TRegAccess::ReadWrite;
constexpr auto RO = TRegAccess::ReadOnly;

// Every builder starts from this one-integer entry; the others then replace the value or add a
// range or step.
TParamEntry Int(std::int32_t code, int scope, TRegAccess access, std::int64_t v) {
  TParamEntry e;
  e.code = code;
  e.scope = scope;
  e.access = access;
  e.value = {TorxValue::Int(v)};
  return e;
}

// Ranged and Counter take the entry by value and return it changed, so they nest around Int or
// Money calls.
TParamEntry Ranged(TParamEntry e, std::int64_t min, std::int64_t max) {
  e.min = min;
  e.max = max;
  return e;
}

TParamEntry Counter(TParamEntry e, std::int64_t step) {
  e.step = step;
  return e;
}

// A choice from a list: the item's position.
TParamEntry List(std::int32_t code, int scope, int items, int chosen) {
  // Example: List(117, R, 7, 2) starts at item 2 and accepts 0 to 6.
  return Ranged(Int(code, scope, RW, chosen), 0, items - 1);
}

// A fractional value, in ten-thousandths.
TParamEntry Money(std::int32_t code, int scope, TRegAccess access, std::int64_t count) {
  TParamEntry e = Int(code, scope, access, 0);
  // Counts use the currency's scale kUnit, so kUnit / 2 below is half a unit and 30 * kUnit is
  // thirty.
  e.value = {TorxValue::Currency(TCurrency::FromCount(count))};
  return e;
}

TParamEntry Text(std::int32_t code, int scope, TRegAccess access, std::string text) {
  TParamEntry e = Int(code, scope, access, 0);
  e.value = {TorxValue::Str(std::move(text))};
  return e;
}

// A number format "5-2": its digits as one number, the dash is the program's.
TParamEntry Format(std::int32_t code, int scope, int digits) {
  // Example: Format(445, R, 42) keeps 42 for the format shown as 4-2.
  return Ranged(Int(code, scope, RW, digits), 0, 99);
}

TParamEntry Date(std::int32_t code, const TorxDateTime& dt) {
  // The six date numbers replace the single integer Int gave, and dateTime lets a write leave out
  // the time of day.
  TParamEntry e = Int(code, kScopeDevice, RW, 0);
  e.value = DateTimeNumbers(dt);
  e.dateTime = true;
  return e;
}

constexpr std::int64_t kUnit = TCurrency::kScale;

}  // namespace

TParamCounts ParamCountsOf(const TDeviceOptions& options) {
  TParamCounts c;
  c.sides = options.sides;
  c.nozzlesPerSide = options.nozzlesPerSide;
  // A "612-44" and the converter serve one control system over one channel.
  if (options.deviceType == 54 || options.deviceType == 0) c.channels = c.controlSystems = 1;
  return c;
}

std::string DeviceKindName(std::int32_t deviceType) {
  switch (deviceType) {
    case 0: return "Орвекс-288";
    case 52: return "Орвекс-740";
    case 54: return "Орвекс-612-44";
    case 56: return "Орвекс-557Р2ВзМ-014";
    default: return "Орвекс";
  }
}

std::vector<TorxValue> DateTimeNumbers(const TorxDateTime& dt) {
  // Example: 14 March 2024 09:30:00 becomes 14, 3, 24, 9, 30, 0.
  return {TorxValue::Int(dt.day), TorxValue::Int(dt.month), TorxValue::Int(dt.year % 100),
          TorxValue::Int(dt.hour), TorxValue::Int(dt.minute), TorxValue::Int(dt.second)};
}

// An older firmware: price boards on the stele (970, 974), proxy card readers
// (126) and IFSF pump kinds (706) came later.
const std::vector<std::int32_t>& UnsupportedParamCodes() {
  // Built on the first call; the returned reference stays valid for the rest of the run.
  static const std::vector<std::int32_t> codes = {126, 706, 970, 974};
  return codes;
}

// Codes 52, 54 and 55 (identity) and the configuration registers are defined
// with the device; 222 (loader version) lives in the run of plain registers.
std::vector<TParamEntry> ParamSet(std::int32_t deviceType) {
  // Single-letter names for the scopes keep each entry to one line; entries are grouped by scope.
  const int D = kScopeDevice, S = kScopeSide, N = kScopeNozzle, R = kScopeDriver,
            C = kScopeChannel, U = kScopeControl;
  return {
      Int(53, D, RO, 12),
      Int(111, D, RO, 1473),
      Int(112, D, RO, 1468),
      Int(113, D, RO, 4),
      Date(125, {2024, 3, 14, 9, 30, 0}),
      Int(367, D, RO, 310),
      Int(385, D, RO, 27),
      List(517, D, 2, 1),
      Text(667, D, RO, "1.12.5"),
      Int(668, D, RO, 312),
      Text(695, D, RO, DeviceKindName(deviceType)),

      List(117, R, 7, 2),
      List(120, R, 4, 0),
      List(121, R, 10, 2),
      Format(445, R, 42),
      Format(446, R, 62),
      Money(455, R, RW, kUnit / 2),
      List(469, R, 2, 1),
      Money(475, R, RW, 0),       // stop
      Format(477, R, 52),
      List(478, R, 4, 0),
      List(495, R, 2, 0),
      Money(502, R, RW, -kUnit),  // no limit
      Int(527, R, RW, 3),
      Money(129, R, RW, 30 * kUnit),
      Money(357, R, RW, 6 * kUnit / 10),
      List(362, R, 3, 0),
      Int(369, R, RW, 5),
      Money(479, R, RW, 999 * kUnit),  // no timeout

      Ranged(Int(119, C, RW, 4800), 300, 19200),  // baud rate

      Money(110, S, RW, 2 * kUnit),
      Int(439, S, RW, 1),
      List(524, S, 2, 0),
      Int(525, S, RW, 2),
      Int(526, S, RW, 10),

      Ranged(Counter(Money(428, N, RW, 7553000), 5 * kUnit), 500, 1100),  // kg/m3
      Counter(Money(674, N, RO, 1234567800), 111111100),
      Counter(Money(675, N, RO, 123500), kUnit / 2),

      Int(394, U, RW, 30),  // seconds; written as a number
      Format(440, U, 42),
      Format(441, U, 62),
      Format(443, U, 52),
      List(451, U, 2, 0),
      List(452, U, 9, 3),
      List(493, U, 2, 1),
      List(559, U, 2, 0),
      Int(660, U, RW, 4129),
      Int(661, U, RW, 65535),
      Counter(Int(666, U, RW, 1), 1),
  };
}

std::vector<TorxValue> ScopeInstances(std::int32_t code, int scope, const TParamCounts& counts) {
  std::vector<TorxValue> regs;
  // Nozzle addresses carry both side and nozzle, side-major: with 2 sides and 2 nozzles they run
  // (1,1), (1,2), (2,1), (2,2).
  if (scope == kScopeNozzle) {
    for (int s = 1; s <= counts.sides; ++s)
      for (int n = 1; n <= counts.nozzlesPerSide; ++n)
        regs.push_back(orxBuildRegAddr(code, {kScopeSide, s, kScopeNozzle, n}));
    return regs;
  }
  // Any other scope, the device's included, yields a single address with index 1.
  const int count = scope == kScopeSide      ? counts.sides
                    : scope == kScopeDriver  ? counts.drivers
                    : scope == kScopeChannel ? counts.channels
                    : scope == kScopeControl ? counts.controlSystems
                                             : 1;
  for (int i = 1; i <= count; ++i) regs.push_back(orxBuildRegAddr(code, {scope, i}));
  return regs;
}

TParamRegisters ParamRegisters(const std::vector<TParamEntry>& set, const TParamCounts& counts) {
  TParamRegisters out;
  for (const TParamEntry& e : set) {
    TRegisterDef d;
    d.code = e.code;
    d.access = e.access;
    d.initial = e.value;
    d.min = e.min;
    d.max = e.max;
    d.dateTime = e.dateTime;
    // Device scope keeps group 0 and one instance. A nozzle entry is grouped by side, with nozzles
    // as the second group, matching ScopeInstances' side-major order.
    switch (e.scope) {
      case kScopeDevice: break;
      case kScopeNozzle:
        d.group = kScopeSide;
        d.count = counts.sides;
        d.group2 = kScopeNozzle;
        d.count2 = counts.nozzlesPerSide;
        break;
      default:
        d.group = e.scope;
        d.count = static_cast<int>(ScopeInstances(e.code, e.scope, counts).size());
    }
    out.defs.push_back(d);
    // Only counters get per-instance values; every other instance reads its definition's initial
    // value.
    if (e.step == 0) continue;
    std::int64_t k = 0;
    auto counted = [&e](std::int64_t n) {
      std::vector<TorxValue> v = e.value;
      for (TorxValue& x : v) {
        // Each numeric value grows by n steps, and integers keep their exact type; strings pass
        // through unchanged.
        if (x.IsCurrency()) x = TorxValue::Currency(TCurrency::FromCount(x.AsInt() + n * e.step));
        else if (x.IsInteger()) x = TorxValue::Int(x.AsInt() + n * e.step, x.Type());
      }
      return v;
    };
    // Past its maximum (a large device) a counter starts again from the
    // first value: the device must take its own values back.
    auto beyondMax = [&e](const std::vector<TorxValue>& v) {
      // Only the first value is compared, and only when a maximum is set; the minimum is never
      // checked.
      if (!e.max || v.empty()) return false;
      const TorxValue& x = v[0];
      return (x.IsCurrency() || x.IsInteger()) && x.AsDouble() > static_cast<double>(*e.max);
    };
    for (const TorxValue& reg : ScopeInstances(e.code, e.scope, counts)) {
      std::vector<TorxValue> v = counted(k);
      // Example: start 1, step 1 and max 2 over three instances give 1, 2, 1. The reset sets k to
      // 0 before ++k, so a fourth instance would get 2.
      if (beyondMax(v)) v = counted(k = 0);
      out.values.emplace_back(reg, std::move(v));
      ++k;
    }
  }
  return out;
}

}  // namespace kelmar::sim
