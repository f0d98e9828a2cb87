/*
 * Simulates each side's fill. Dose checks a parsed dose and turns its amount into a litre target;
 * Command moves the side through ready, fuel, stop and reset; Step advances time, first letting a
 * pending transition settle and then growing a running fill. Commands are judged against Settled,
 * so one sent before the previous transition shows already sees its outcome. Amounts are integer
 * counts scaled by kScale, and products go through 128-bit integers before dividing. Poll reports
 * the state as register replies.
 */
#include "sim/dispenser.h"

#include <algorithm>
#include <cmath>

namespace kelmar::sim {

namespace {

using Fields = std::vector<std::uint16_t>;

const Fields kBadArgs{3};     // the command is malformed
const Fields kWrongState{4};  // it cannot be done in this situation

constexpr std::int64_t kScale = TCurrency::kScale;
// The largest amount a dose may name: 999999 units.
constexpr std::int64_t kMaxAmount = 999999 * kScale;

// Nozzle k maps to bit k - 1: nozzle 3 gives 0x0004.
std::uint16_t Bit(int nozzle) { return static_cast<std::uint16_t>(1u << (nozzle - 1)); }

std::int64_t MulDivRound(std::int64_t a, std::int64_t b, std::int64_t d) {
  const __int128 p = static_cast<__int128>(a) * b;
  // Rounds half up for non-negative values; the 128-bit product keeps volume times price from
  // overflowing.
  return static_cast<std::int64_t>((p + d / 2) / d);
}

std::int64_t MulDivUp(std::int64_t a, std::int64_t b, std::int64_t d) {
  const __int128 p = static_cast<__int128>(a) * b;
  // Rounds up, so a dose converted to litres never falls short of its amount.
  return static_cast<std::int64_t>((p + d - 1) / d);
}

TorxValue Money(std::int64_t count) { return TorxValue::Currency(TCurrency::FromCount(count)); }

// Fuel kinds by nozzle: 0 diesel, 1 petrol, and so on round.
int FuelOf(int nozzle) { return (nozzle - 1) % 4; }

}  // namespace

TDispenser::TDispenser(const TFuelOptions& options)
    : options_(options), sides_(static_cast<std::size_t>(std::max(options.sides, 0))) {}

bool TDispenser::IsPollRegister(std::int32_t code) {
  switch (code) {
    case 8:
    case 9:
    case 10:
    case 11:
    case 12:
    case 14:
    case 106:
    case 528:
    case 576: return true;
    default: return false;
  }
}

bool TDispenser::IsCommand(std::int32_t code) {
  switch (code) {
    case kCmdDose:
    case kCmdRefill:
    case kCmdStart:
    case kCmdStop:
    case kCmdFinish:
    case kCmdBlock:
    case kCmdUnblock: return true;
    default: return false;
  }
}

std::optional<std::int64_t> TDispenser::CountOf(const TorxValue& v) {
  // Keeps every result within about 9e14 counts; a currency value is taken as already a count and
  // is not checked.
  constexpr double kLimit = 9e14;
  if (v.IsCurrency()) return v.AsInt();
  if (v.IsInteger()) {
    if (std::abs(static_cast<double>(v.AsInt())) > kLimit / kScale) return std::nullopt;
    // Whole numbers are units: 5 becomes 5 * kScale counts.
    return v.AsInt() * kScale;
  }
  if (v.IsFloat()) {
    const double d = v.AsDouble() * kScale;
    if (!std::isfinite(d) || std::abs(d) > kLimit) return std::nullopt;
    return std::llround(d);
  }
  return std::nullopt;
}

std::optional<TDoseRequest> TDispenser::ParseDose(const std::vector<TorxValue>& args) {
  if (args.size() < 2 || args.size() > 3) return std::nullopt;
  if (!args[0].IsInteger() || !args[1].IsInteger()) return std::nullopt;
  TDoseRequest d;
  // The nozzle is checked only against a byte's range here; Dose checks it against the real nozzle
  // count.
  if (args[0].AsInt() < 0 || args[0].AsInt() > 255) return std::nullopt;
  d.nozzle = static_cast<int>(args[0].AsInt());
  const std::int64_t kind = args[1].AsInt();
  // Only the mass, rouble and full-tank bits may be set, and mass and roubles exclude each other.
  if (kind < 0 || (kind & ~std::int64_t{kDoseMass | kDoseRub | kDoseFullTank}) != 0)
    return std::nullopt;
  d.kind = static_cast<std::uint8_t>(kind);
  if ((d.kind & kDoseMass) && (d.kind & kDoseRub)) return std::nullopt;
  if (args.size() == 3) {
    const auto amount = CountOf(args[2]);
    if (!amount || *amount < 0 || *amount > kMaxAmount) return std::nullopt;
    d.amount = *amount;
  }
  // Without an amount the fill has no limit but the tank.
  return d;
}

TFuelAnswer TDispenser::Dose(int side, const TDoseRequest& dose, std::int64_t price,
                             std::int64_t density) {
  if (dose.nozzle < 1 || dose.nozzle > options_.nozzles) return kBadArgs;
  TSideState& s = At(side);
  // A dose needs a side that is, or is about to be, reset and unblocked, with the dose's nozzle
  // not lost.
  if (Settled(s) != sfReset || s.block != sbNone || (s.lost & Bit(dose.nozzle))) return kWrongState;
  // Without a price or a density the amount could never be reached.
  if (dose.amount > 0 && (dose.kind & kDoseRub) && price <= 0) return kWrongState;
  if (dose.amount > 0 && (dose.kind & kDoseMass) && density <= 0) return kWrongState;

  std::int64_t target = options_.tank;
  bool exact = false;
  // In ten-thousandth counts, 1000 roubles (10000000) at 50 per litre (500000) gives ceil(10000000
  // * 10000 / 500000) = 200000, that is 20 litres; 10 kg (100000) at 750 kg/m3 (7500000) gives
  // 133334, that is 13.3334 litres.
  if (dose.amount > 0) {
    // Litres from kilograms: kg / (kg/m3) * 1000.
    const std::int64_t litres = (dose.kind & kDoseMass)
                                    ? MulDivUp(dose.amount, 1000 * kScale, density)
                                : (dose.kind & kDoseRub) ? MulDivUp(dose.amount, kScale, price)
                                                         : dose.amount;
    // With the full-tank bit, a dose larger than the tank is capped at the tank and no longer
    // counts as exact.
    if (!(dose.kind & kDoseFullTank) || litres <= target) {
      target = litres;
      exact = true;
    }
  }
  // The nozzle sets survive a new dose; the counters and the values saved at blocking start over.
  const std::uint16_t lifted = s.lifted, alarm = s.alarm, lost = s.lost;
  s = TSideState();
  s.lifted = lifted;
  s.alarm = alarm;
  s.lost = lost;
  s.nozzle = dose.nozzle;
  s.kind = dose.kind;
  s.dose = dose.amount;
  s.target = target;
  s.targetIsDose = exact;
  s.price = price;
  s.density = density;
  Move(s, sfReset, sfReady);
  return std::nullopt;
}

TFuelAnswer TDispenser::Command(int side, std::int32_t code) {
  TSideState& s = At(side);
  const TSimFuelState at = Settled(s);
  switch (code) {
    case kCmdStart:
      if (at != sfReady || s.block != sbNone) return kWrongState;
      Move(s, sfReady, sfFuel);
      return std::nullopt;
    case kCmdStop:
      // A stop ends a running fill or cancels a ready one: to reset when cancelFrees is set,
      // otherwise to stop as a fill does.
      if (at == sfFuel)
        Move(s, sfFuel, sfStop);
      else if (at == sfReady)
        Move(s, sfReady, options_.cancelFrees ? sfReset : sfStop);  // cancel before the start
      else
        return kWrongState;
      return std::nullopt;
    case kCmdRefill:
      // Topping up goes on with the same dose; a dispensed dose leaves nothing to top up.
      if (at != sfStop || s.block != sbNone || s.volume >= s.target) return kWrongState;
      Move(s, sfStop, sfReady);
      return std::nullopt;
    case kCmdFinish:
      if (at != sfStop) return kWrongState;
      Move(s, sfStop, sfReset);
      return std::nullopt;
    // Blocking is accepted in any state, even on a side already blocked.
    case kCmdBlock: Block(s, sbExternal); return std::nullopt;
    case kCmdUnblock:
      // A block the device set itself is not lifted by a command.
      if (s.block == sbInternal) return kWrongState;
      s.block = sbNone;
      return std::nullopt;
    // Any other code is answered with error field 2.
    default: return Fields{2};
  }
}

void TDispenser::Move(TSideState& s, TSimFuelState from, TSimFuelState to) {
  s.cur = from;
  s.next = to;
  // Restarts the visibility count, so the new transition shows for settleSteps steps.
  s.shown = 0;
}

void TDispenser::Block(TSideState& s, TSimBlockState state) {
  // The values at the moment of blocking are saved only on the first block; a second block leaves
  // them as they are.
  if (s.block == sbNone) {
    s.curBlock = s.cur;
    s.nextBlock = s.next;
    s.volumeBlock = s.volume;
    s.massBlock = s.mass;
    s.sumBlock = s.sum;
  }
  // The device's own block stays until the device lifts it.
  if (s.block != sbInternal) s.block = state;
  // A blocked side stops its fill.
  if (Settled(s) == sfFuel) Move(s, sfFuel, sfStop);
}

std::vector<TorxValue> TDispenser::Poll(int side, std::int32_t code) const {
  const TSideState& s = Side(side);
  // The volume, mass and sum registers also carry the nozzle and the value saved at blocking.
  const auto data = [&](std::int64_t value, std::int64_t atBlock) {
    return std::vector<TorxValue>{Money(value), TorxValue::Int(s.nozzle), Money(atBlock)};
  };
  const auto set = [](std::uint16_t bits) {
    return std::vector<TorxValue>{TorxValue::Int(bits, varWord)};
  };
  switch (code) {
    case 8: return data(s.volume, s.volumeBlock);
    case 9: return data(s.mass, s.massBlock);
    case 576: return data(s.sum, s.sumBlock);
    case 10:
      return {TorxValue::Int(s.cur), TorxValue::Int(s.next), TorxValue::Int(s.curBlock),
              TorxValue::Int(s.nextBlock), TorxValue::Int(s.block)};
    case 11: {
      // The nozzle that is filling is off its hook.
      const std::uint16_t filling = s.cur == sfFuel && s.nozzle > 0 ? Bit(s.nozzle) : 0;
      return set(static_cast<std::uint16_t>(s.lifted | filling));
    }
    case 14: return set(s.alarm);
    case 528: return set(s.lost);
    case 12:
      // Before any dose only a 0 is returned; afterwards the nozzle and its fuel kind.
      if (s.nozzle == 0) return {TorxValue::Int(0)};
      return {TorxValue::Int(s.nozzle), TorxValue::Int(FuelOf(s.nozzle))};
    case 106: return {TorxValue::Int(options_.nozzles)};
    default: return {};
  }
}

void TDispenser::Step() {
  for (TSideState& s : sides_) {
    if (s.next != sfNone) {
      // With settleSteps 1, a pending transition is seen for one step and settles on the next; a
      // fill grows only on steps with nothing pending, so it starts growing the step after it
      // settles.
      if (s.shown < options_.settleSteps) {
        ++s.shown;
      } else {
        s.cur = s.next;
        s.next = sfNone;
        s.shown = 0;
      }
      continue;
    }
    if (s.cur == sfFuel) Grow(s);
  }
}

void TDispenser::Grow(TSideState& s) const {
  s.volume = std::min(s.volume + options_.step, s.target);
  Recount(s);
  if (s.volume < s.target) return;
  // Ceiling rounding can put the computed mass or sum slightly past the dose; an exact dose
  // reports its own amount instead.
  if (s.targetIsDose) {
    if (s.kind & kDoseMass) s.mass = s.dose;
    if (s.kind & kDoseRub) s.sum = s.dose;
  }
  Move(s, sfFuel, sfStop);
}

void TDispenser::Recount(TSideState& s) {
  // Mass is litres times kg/m3 over 1000, and the sum is litres times price, both in counts and
  // rounded.
  s.mass = MulDivRound(s.volume, s.density, 1000 * kScale);
  s.sum = MulDivRound(s.volume, s.price, kScale);
}

void TDispenser::Reset() {
  for (TSideState& s : sides_) {
    // As after a dose, the nozzle sets outlive the restart.
    const std::uint16_t lifted = s.lifted, alarm = s.alarm, lost = s.lost;
    s = TSideState();
    s.lifted = lifted;
    s.alarm = alarm;
    s.lost = lost;
  }
}

void TDispenser::SetNozzles(int side, TNozzleSetKind kind, std::uint16_t bits) {
  TSideState& s = At(side);
  (kind == TNozzleSetKind::Lifted  ? s.lifted
   : kind == TNozzleSetKind::Alarm ? s.alarm
                                   : s.lost) = bits;
}

void TDispenser::SetBlock(int side, TSimBlockState state) {
  TSideState& s = At(side);
  // Clearing sets the block directly, so a test can lift the device's own block, which Command
  // refuses to lift.
  if (state == sbNone)
    s.block = sbNone;
  else
    Block(s, state);
}

}  // namespace kelmar::sim
