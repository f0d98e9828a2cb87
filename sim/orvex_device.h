// The simulated device, written from the device's side of the Orvex protocol:
// it holds its ID, passwords, salt and registers, answers request packets, and
// must be initialised (command 29) after every restart. It uses only the value
// codec, never the client's protocol classes, so the two can disagree.
#pragma once

#include <cstdint>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "codec/orx_signature.h"
#include "values/orx_values.h"
#include "sim/dispenser.h"

namespace kelmar::sim {

enum class TRegAccess { ReadWrite, ReadOnly, WriteOnly };
enum class TRegGuard { None, Admin, Adjust };  // password a write needs

struct TRegisterDef {
  std::int32_t code = 0;
  TRegAccess access = TRegAccess::ReadWrite;
  TRegGuard guard = TRegGuard::None;
  int group = 0;   // instance group (0: one instance); its field from the group table
  int count = 1;   // instances in the group
  int group2 = 0;  // a second instance group (a nozzle within its side), 0: none
  int count2 = 1;
  std::vector<TorxValue> initial{TorxValue::Int(0)};
  std::optional<std::int64_t> min, max;  // range of a numeric value
  bool temporarilyUnavailable = false;   // answers 4.5 to reads, 4.4 to writes
  // Day, month, year in the century, hour, minute, second; a write may leave
  // out the time of day.
  bool dateTime = false;
};

struct TDeviceOptions {
  std::uint32_t id = 123456;
  std::uint32_t adminPassword = 0;
  std::uint32_t adjustPassword = 0;
  TMasterKey masterKey = TMasterKey::Default();
  int maxRequest = 100;  // the request size it tells the client (answer to 29)
  std::uint32_t seed = 740;
  bool tamperSignature = false;  // sign replies wrongly
  bool speaks20 = true;          // answers protocol "2.0"
  bool speaksIskra = true;       // answers Iskra
  bool nakPassword20 = false;    // NAKs the "2.0" password write yet takes it
  std::uint8_t iskraAddress = 1;
  // Register 54, the kind: 52 "740", 54 "612-44", 56 "557Р2ВзМ-014"; 0: the
  // register does not exist (a converter).
  std::int32_t deviceType = 52;
  std::int32_t programVariant = 3;  // register 55
  int sides = 2;             // sides ("740": all on channels 1-3)
  int nozzlesPerSide = 2;
  int nozzleMode = 0;        // register 109 of every nozzle: 0 not in use, 1 in use
  double fillRate = 0.5;     // litres a running fill grows per handled packet
  double fullTank = 50;      // litres a full-tank dose without a limit takes
  int settleSteps = 1;       // handled packets a requested transition stays visible
  bool cancelFrees = false;  // a stop before the start frees the side at once
  int restartMs = 0;         // a configuration restart keeps the device silent this long
  // Registers this firmware lacks: reads and writes answer "not supported".
  std::vector<std::int32_t> missingRegisters;
  // A write of register 101 changes the administrator password the device
  // checks signatures with, as the controller does (off: the value is only kept).
  bool passwordRegisterIsPassword = false;
  // Register code -> the largest number it keeps: a write above it is taken
  // as that number (a device limiting a value), as the reply does not tell.
  std::map<std::int32_t, std::int64_t> ceilings;
};

class TOrvexDevice {
 public:
  explicit TOrvexDevice(const TDeviceOptions& options = {});

  // The standard register set: ID (52), device kind, the kind's
  // configuration registers and ordinary parameters, a run of plain test
  // registers (200-259), guarded password registers.
  void AddStandardRegisters();
  void Define(const TRegisterDef& def);

  // One request packet (line bytes, its check already verified) in, the
  // reply's line bytes out; empty when the device does not answer.
  std::string HandleOrvex(const std::string& packet);
  std::string Handle20(const std::string& packet);
  std::string HandleIskra(const std::string& packet);

  // The device restarts: it forgets the exchange set-up and needs command 29.
  void Restart();

  // Test access to the stored values.
  std::vector<TorxValue> Value(const TorxValue& reg) const;
  void SetValue(const TorxValue& reg, std::vector<TorxValue> values);
  bool Initialised() const;
  bool InSoprMode() const;
  // The interface-conversion commands received, in order, by protocol
  // ("2.0", "Искра", "Орвекс"); one a device in setup mode ignores carries
  // " (режим настройки)".
  std::vector<std::string> SoprCommands() const;
  bool SetupMode() const;  // register 614 is 1
  int PasswordWrites20() const;  // how many times "2.0" sent the main password
  // Waits until the condition holds, looking again after every packet handled;
  // false when the bound passes first.
  bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds bound);
  // The line tells the device each time it has handled a packet.
  void NotifyHandled();
  std::uint32_t Salt() const;
  int RequestsSeen() const;
  // Commands of Orvex requests the reply had no room for (left for the
  // client to send again).
  int CommandsUnanswered() const;

  // The dispensing side (a device with sides only). Every handled packet is
  // one step of its time; tests may add steps of their own.
  void AdvanceFuel(int steps = 1);
  TSideState FuelSide(int side) const;
  // A side command given at the dispenser itself (its keys, or another
  // program between two of ours); false when the side refused it.
  bool CommandAtDispenser(int side, std::int32_t code);
  void SetNozzles(int side, TNozzleSetKind kind, std::uint16_t bits);
  void SetBlock(int side, TSimBlockState state);
  // From now on these registers answer "not supported" (a firmware update, for tests).
  void SetMissingRegisters(std::vector<std::int32_t> codes);
  // What command 68 put on the display: the text (UTF-8) and the attribute bytes.
  std::string DisplayText() const;
  std::string DisplayAttributes() const;

  TDeviceOptions& Options() { return options_; }

 private:
  struct Proof {
    bool present[2] = {false, false};
    bool valid[2] = {false, false};
    std::uint32_t master = 0;
  };
  using Key = std::vector<std::int32_t>;

  const TRegisterDef* Find(const TorxValue& reg) const;
  // A side or nozzle register without a side field belongs to the addressed
  // logical device.
  TorxValue OnSide(const TorxValue& reg, int side) const;
  std::vector<TorxValue> Stored(const TorxValue& reg) const;
  std::optional<std::vector<std::uint16_t>> CheckWrite(const TRegisterDef& def,
                                                       const std::vector<TorxValue>& values,
                                                       const Proof& proof) const;
  Proof CheckSignature(const std::string& requestChars, const std::vector<TorxValue>& args) const;
  std::uint32_t NextSalt();
  // Working-mode protocols address parameters by code alone.
  enum class Foreign { Ok, Unknown, ReadOnly, WriteOnly, BadValue, NeedsPassword };
  Foreign ReadForeign(std::int32_t code, std::string& text) const;
  Foreign WriteForeign(std::int32_t code, const std::string& text, bool passwordAccepted);
  std::string Reply20(const std::string& data) const;
  std::string AnswerOrvex(const std::string& packet);  // mutex_ held

  mutable std::mutex mutex_;
  TDeviceOptions options_;
  std::map<std::int32_t, TRegisterDef> defs_;
  std::map<Key, std::vector<TorxValue>> values_;
  bool initialised_ = false;
  int replyLimit_ = 200;  // the largest reply the client accepts
  std::uint32_t salt_ = 0;
  std::mt19937 rng_;
  int requests_ = 0;
  int unanswered_ = 0;
  std::string lastRequest_, lastReply_;  // the last Orvex packet and its reply
  bool soprMode_ = false;
  std::vector<std::string> soprCommands_;
  // A conversion command in the protocol: "2.0" and Iskra are ignored in
  // setup mode, as the controller does; the Orvex command is taken in either.
  void TakeSopr(const char* proto, bool ignoredInSetupMode);
  bool pass20_ = false;      // "2.0" main password accepted
  bool passIskra_ = false;   // Iskra password packet accepted
  int adjustCheck_ = 0;      // what parameter 74 reads after an adjustment password
  int passwordWrites20_ = 0;
  int soprStep20_ = 0;       // packets of the "2.0" conversion sequence received in order
  bool restartPending_ = false;  // a 613 write: apply, restart, do not answer
  std::optional<std::uint32_t> newAdminPassword_;  // a 101 write, in force after its reply
  std::chrono::steady_clock::time_point silentUntil_{};  // still restarting
  void AddSideRegisters();  // sides, nozzles and the dispensing flag
  // A register per side, each with its own starting value.
  void PerSide(std::int32_t code, TRegAccess access,
               const std::function<std::vector<TorxValue>(int)>& valueOf);
  void AddConfigurationRegisters();
  void ApplyConfiguration();
  // Every start counts itself in the power-on counter (register 111).
  void CountPowerOn();

  std::unique_ptr<TDispenser> fuel_;
  std::string displayText_;
  std::string displayAttrs_;

  std::mutex handledMutex_;
  std::condition_variable handledCv_;
  long handled_ = 0;
};

}  // namespace kelmar::sim
