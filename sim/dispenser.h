// The dispensing side of a simulated device: one fill state machine per side
// (logical device), driven by the dose and dispensing commands and by steps of
// time. A transition a command asks for stays visible for one step, then
// settles; a running fill grows by a fixed amount per step until its dose.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "values/orx_values.h"

namespace kelmar::sim {

// States as the device reports them in register 10.
enum TSimFuelState : std::int32_t { sfNone = 0, sfReset = 1, sfReady = 2, sfFuel = 3, sfStop = 4 };
enum TSimBlockState : std::int32_t { sbNone = 0, sbInternal = 1, sbExternal = 2 };

// The nozzle sets a poll reads: register 11 lifted, 14 alarm, 528 lost.
enum class TNozzleSetKind { Lifted, Alarm, Lost };

// Counts of ten-thousandths, as currency values travel.
struct TFuelOptions {
  int sides = 2;
  int nozzles = 2;
  std::int64_t step = 5000;    // litres a fill grows per step
  std::int64_t tank = 500000;  // litres a full-tank fill takes without a limit
  int settleSteps = 1;         // steps a requested transition stays visible
  bool cancelFrees = false;    // a stop before the start frees the side at once
};

// Command codes of the dispensing side.
inline constexpr std::int32_t kCmdDose = 30;
inline constexpr std::int32_t kCmdRefill = 31;
inline constexpr std::int32_t kCmdStart = 32;
inline constexpr std::int32_t kCmdStop = 33;
inline constexpr std::int32_t kCmdFinish = 34;
inline constexpr std::int32_t kCmdBlock = 49;
inline constexpr std::int32_t kCmdUnblock = 50;

// A dose command's arguments: nozzle, kind (1 mass, 2 roubles, 4 full tank;
// 0 litres), optional amount in that unit (none or 0: up to a full tank).
struct TDoseRequest {
  int nozzle = 0;
  std::uint8_t kind = 0;
  std::int64_t amount = 0;
};
inline constexpr std::uint8_t kDoseMass = 1;
inline constexpr std::uint8_t kDoseRub = 2;
inline constexpr std::uint8_t kDoseFullTank = 4;

struct TSideState {
  TSimFuelState cur = sfReset;
  TSimFuelState next = sfNone;
  int shown = 0;  // steps the pending transition has been visible
  TSimBlockState block = sbNone;
  TSimFuelState curBlock = sfNone, nextBlock = sfNone;  // the pair when blocked
  int nozzle = 0;             // the dose's nozzle; 0 before the first dose
  std::uint8_t kind = 0;      // as the dose command gave it
  std::int64_t dose = 0;      // in the dose's unit; 0: no limit but the tank
  std::int64_t target = 0;    // litres at which the fill ends
  bool targetIsDose = false;  // reaching it dispenses the dose exactly
  std::int64_t price = 0;     // per litre, taken with the dose
  std::int64_t density = 0;   // kg/m3, taken with the dose
  std::int64_t volume = 0, mass = 0, sum = 0;
  std::int64_t volumeBlock = 0, massBlock = 0, sumBlock = 0;
  std::uint16_t lifted = 0, alarm = 0, lost = 0;  // nozzle k in bit k - 1
};

// The device error fields a command answers; none when it was taken.
using TFuelAnswer = std::optional<std::vector<std::uint16_t>>;

class TDispenser {
 public:
  explicit TDispenser(const TFuelOptions& options);

  int Sides() const { return static_cast<int>(sides_.size()); }
  int Nozzles() const { return options_.nozzles; }
  const TSideState& Side(int side) const { return sides_.at(static_cast<std::size_t>(side - 1)); }

  static bool IsPollRegister(std::int32_t code);
  static bool IsCommand(std::int32_t code);
  // None when the arguments are no dose.
  static std::optional<TDoseRequest> ParseDose(const std::vector<TorxValue>& args);
  // A number as ten-thousandths; none for anything else.
  static std::optional<std::int64_t> CountOf(const TorxValue& v);

  // price and density are those of the dose's nozzle.
  TFuelAnswer Dose(int side, const TDoseRequest& dose, std::int64_t price, std::int64_t density);
  // Refill, start, stop, finish, block, unblock.
  TFuelAnswer Command(int side, std::int32_t code);
  // The reply elements of a poll register of a side.
  std::vector<TorxValue> Poll(int side, std::int32_t code) const;

  // One step of time for every side.
  void Step();
  // After a restart every side is free and forgets its fill.
  void Reset();

  // Test hooks.
  void SetNozzles(int side, TNozzleSetKind kind, std::uint16_t bits);
  void SetBlock(int side, TSimBlockState state);

 private:
  TSideState& At(int side) { return sides_.at(static_cast<std::size_t>(side - 1)); }
  // Where the side is heading: a pending transition counts as done.
  static TSimFuelState Settled(const TSideState& s) { return s.next != sfNone ? s.next : s.cur; }
  static void Move(TSideState& s, TSimFuelState from, TSimFuelState to);
  static void Block(TSideState& s, TSimBlockState state);
  void Grow(TSideState& s) const;
  static void Recount(TSideState& s);

  TFuelOptions options_;
  std::vector<TSideState> sides_;
};

}  // namespace kelmar::sim
