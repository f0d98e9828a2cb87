/*
 * Simulates an Orvex device that answers request packets. Register definitions sit in defs_ by
 * code, and written values sit in values_ keyed by canonical register elements; a definition's
 * initial value is read wherever nothing was written, and Find decides whether an address names a
 * defined instance. HandleOrvex, under mutex_, keeps the last request and reply, while AnswerOrvex
 * parses the commands and builds an Entry for each. It runs an entry's apply only once its answer
 * fits the reply, so later commands see earlier effects. Device types 52 and 54 also get a
 * TDispenser for side state, which each dispensing command tries on a copy. Stored, Find,
 * CountPowerOn and CheckWrite take no lock themselves.
 */
#include "sim/orvex_device.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

#include "common/cp1251.h"
#include "common/records.h"
#include "codec/orx_reader.h"
#include "codec/orx_writer.h"
#include "sim/param_set.h"

namespace kelmar::sim {

namespace {

using Fields = std::vector<std::uint16_t>;

// Device error codes as the device sends them.
const Fields kBadCommand{2};
const Fields kBadValue{3};
const Fields kUnsupported{5};
const Fields kReadOnly{8};
const Fields kWriteOnly{9};
const Fields kInitRequired{15};

// One answered command of a reply, and what answering it does to the device.
struct Entry {
  std::int32_t code;
  std::vector<TorxValue> args;
  // The deferred effect, null for reads and errors. AnswerOrvex calls it only after the entry's
  // answer was written, so a command cut off by the reply limit changes nothing.
  std::function<void()> apply;
};

// An error answer carries the device error fields as its single argument and has no effect.
Entry Error(std::int32_t code, const Fields& fields) {
  return {code, {TorxValue::DevError(fields)}, nullptr};
}

bool IsNumber(const TorxValue& v) { return orxValueKind(v) == TorxValueKind::Number; }

// A date (three numbers) or a date and time (six) as the six numbers the
// device keeps; empty when the numbers make no date of this century.
std::vector<TorxValue> DateTimeOf(const std::vector<TorxValue>& values) {
  // Values run day, month, two-digit year, then hour, minute, second; with three values the time
  // stays zero. For {29, 2, 24}, February gets 29 days because 24 % 4 == 0, so the date passes,
  // while {29, 2, 23} yields empty. Every value must be a whole number from 0 to 99.
  if (values.size() != 3 && values.size() != 6) return {};
  int n[6] = {0, 0, 0, 0, 0, 0};
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (!IsNumber(values[i])) return {};
    const double d = values[i].AsDouble();
    if (d != std::floor(d) || d < 0 || d > 99) return {};
    n[i] = static_cast<int>(d);
  }
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (n[1] < 1 || n[1] > 12) return {};
  const int days = kDays[n[1] - 1] + (n[1] == 2 && n[2] % 4 == 0 ? 1 : 0);  // 2000 leaps too
  if (n[0] < 1 || n[0] > days || n[3] > 23 || n[4] > 59 || n[5] > 59) return {};
  std::vector<TorxValue> out;
  for (int x : n) out.push_back(TorxValue::Int(x));
  return out;
}

// Characters a reply command 98 may need: separator, code, salt, two signatures.
constexpr int kSignatureRoom = 4 + 11 + 2 * 11;

}  // namespace

// The generator is seeded from the options, so one seed always gives the same sequence of salts;
// the first salt is drawn here, before any request.
TOrvexDevice::TOrvexDevice(const TDeviceOptions& options) : options_(options), rng_(options.seed) {
  salt_ = NextSalt();
}

std::uint32_t TOrvexDevice::NextSalt() { return static_cast<std::uint32_t>(rng_()); }

// Defining a code again replaces its earlier definition.
void TOrvexDevice::Define(const TRegisterDef& def) {
  std::lock_guard lock(mutex_);
  defs_[def.code] = def;
}

void TOrvexDevice::AddStandardRegisters() {
  TRegisterDef id;
  id.code = 52;
  id.access = TRegAccess::ReadOnly;
  id.initial = {TorxValue::Int64(options_.id)};
  Define(id);
  if (options_.deviceType != 0) {
    TRegisterDef type;
    type.code = 54;
    type.access = TRegAccess::ReadOnly;
    type.initial = {TorxValue::Int(options_.deviceType)};
    Define(type);
  }
  TRegisterDef variant;
  variant.code = 55;
  variant.access = TRegAccess::ReadOnly;
  variant.initial = {TorxValue::Int(options_.programVariant)};
  Define(variant);
  // A run of plain numeric registers for exchange tests; 222, the loader
  // version, keeps its integer but stays writable, as the run is written whole.
  for (std::int32_t code = 200; code < 260; ++code) {
    TRegisterDef d;
    d.code = code;
    // Each register of the run starts at ten times its code, so 222 reads 2220.
    d.initial = {TorxValue::Int(code * 10)};
    d.min = 0;
    d.max = 1000000;
    Define(d);
  }
  const TParamRegisters params =
      ParamRegisters(ParamSet(options_.deviceType), ParamCountsOf(options_));
  for (const TRegisterDef& d : params.defs) Define(d);
  // Parameter values are stored after all parameter definitions and override the initial values
  // instance by instance.
  for (const auto& [reg, values] : params.values) SetValue(reg, values);
  TRegisterDef ro;
  ro.code = 300;
  ro.access = TRegAccess::ReadOnly;
  ro.initial = {TorxValue::Str("Орвекс-740")};
  Define(ro);
  TRegisterDef wo;
  wo.code = 301;
  wo.access = TRegAccess::WriteOnly;
  Define(wo);
  TRegisterDef admin;
  admin.code = 101;
  admin.guard = TRegGuard::Admin;
  Define(admin);
  TRegisterDef adjust;
  adjust.code = 302;
  adjust.guard = TRegGuard::Adjust;
  Define(adjust);
  TRegisterDef dropsPassword;  // as 559 does, writing it makes the device drop the password
  dropsPassword.code = 47;
  Define(dropsPassword);
  // A "612-44" has sides and nozzles but none of the "740"'s scheme and
  // protocol registers; a "557Р2ВзМ-014" and the converter have neither.
  if (options_.deviceType == 52 || options_.deviceType == 54) AddSideRegisters();
  if (options_.deviceType == 52) AddConfigurationRegisters();
  TRegisterDef setup;  // setup mode: 1 on, 0 working mode
  setup.code = 614;
  Define(setup);
  TRegisterDef busy;
  busy.code = 303;
  // Reads of 303 get error {4, 5} and writes get {4, 4}, whatever is sent.
  busy.temporarilyUnavailable = true;
  Define(busy);
}

const TRegisterDef* TOrvexDevice::Find(const TorxValue& reg) const {
  // Returns null for anything but a register with elements, for codes listed as missing, for
  // undefined codes and for addresses outside the definition's instance groups.
  if (orxValueKind(reg) != TorxValueKind::Register || reg.RegElements().empty()) return nullptr;
  const std::int32_t code = reg.RegElements()[0];
  const auto& missing = options_.missingRegisters;
  if (std::find(missing.begin(), missing.end(), code) != missing.end()) return nullptr;
  const auto it = defs_.find(code);
  if (it == defs_.end()) return nullptr;
  const TRegisterDef& def = it->second;
  // Only the fields of its instance groups may differ from 1, within their counts.
  std::vector<int> positions;
  for (const auto& [group, count] : {std::pair{def.group, def.count}, std::pair{def.group2, def.count2}}) {
    const int pos = GroupPosition(group);
    if (pos < 0) continue;
    // A group field above its count names no instance: with two sides, side field 3 finds nothing.
    if (orxRegField(reg, pos) > count) return nullptr;
    positions.push_back(pos);
  }
  return orxRegCheckMissedExcept(reg, positions) ? &def : nullptr;
}

void TOrvexDevice::AddSideRegisters() {
  const int sides = options_.sides, nozzles = options_.nozzlesPerSide;
  TRegisterDef sideCount;
  sideCount.code = 128;
  sideCount.access = TRegAccess::ReadOnly;
  sideCount.initial = {TorxValue::Int(sides)};
  Define(sideCount);
  // The poll registers of a side; their values come from the dispensing state.
  // Register 11 (lifted nozzles) also tells the client that the device dispenses.
  for (const std::int32_t code : {8, 9, 10, 11, 12, 14, 528, 576}) {
    TRegisterDef d;
    d.code = code;
    d.access = TRegAccess::ReadOnly;
    d.group = kScopeSide;
    d.count = sides;
    Define(d);
  }
  PerSide(106, TRegAccess::ReadOnly, [&](int) { return std::vector{TorxValue::Int(nozzles)}; });
  // Nozzle prices, which a dose takes with it (the density, 428, is an ordinary parameter).
  TRegisterDef price;
  price.code = 124;
  price.group = kScopeSide;
  price.count = sides;
  price.group2 = kScopeNozzle;
  price.count2 = nozzles;
  price.initial = {TorxValue::Currency(TCurrency::FromCount(523000))};
  price.min = 0;
  price.max = 999999;
  Define(price);
  // A price is 523000 plus 25000 for each nozzle counted through all sides. With two nozzles per
  // side, side 2 nozzle 1 has index 2 and costs 573000.
  for (int s = 1; s <= sides; ++s)
    for (int n = 1; n <= nozzles; ++n)
      SetValue(orxBuildRegAddr(124, {kScopeSide, s, kScopeNozzle, n}),
               {TorxValue::Currency(TCurrency::FromCount(523000 + 25000 * ((s - 1) * nozzles + n - 1)))});
  TFuelOptions fuel;
  fuel.sides = sides;
  fuel.nozzles = nozzles;
  // Fill rate and tank size become scaled counts. The step is at least 1, the tank is never
  // negative, and at least one settle step is kept.
  fuel.step = std::max<std::int64_t>(1, std::llround(options_.fillRate * TCurrency::kScale));
  fuel.tank = std::max<std::int64_t>(0, std::llround(options_.fullTank * TCurrency::kScale));
  fuel.settleSteps = std::max(1, options_.settleSteps);
  fuel.cancelFrees = options_.cancelFrees;
  // fuel_ is set only here. Devices that skip the side registers have none, and every dispensing
  // path checks for it.
  fuel_ = std::make_unique<TDispenser>(fuel);
  PerSide(102, TRegAccess::ReadWrite, [](int s) { return std::vector{TorxValue::Int(s)}; });
  PerSide(107, TRegAccess::ReadWrite, [](int) { return std::vector{TorxValue::Int(1)}; });
  PerSide(700, TRegAccess::ReadWrite,
          [](int s) { return std::vector{TorxValue::Int(1), TorxValue::Int(16 + s)}; });
  for (const std::int32_t code : {108, 109}) {
    TRegisterDef d;
    d.code = code;
    d.group = 1;
    d.count = sides;
    d.group2 = 2;
    d.count2 = nozzles;
    // Each instance is stored with field 1 as the nozzle and field 8 as the side. 108 numbers the
    // nozzles through all sides, so side 2 nozzle 3 with four nozzles is 7; 109 takes the
    // configured nozzle mode.
    Define(d);
    // Nozzle addresses numbered through all sides: a configured device has no
    // two nozzles on one address, so its own configuration can be written back.
    for (int s = 1; s <= sides; ++s)
      for (int n = 1; n <= nozzles; ++n)
        SetValue(orxRegCreate(code, {1, n, 8, s}),
                 {TorxValue::Int(code == 108 ? (s - 1) * nozzles + n : options_.nozzleMode)});
  }
}

TorxValue TOrvexDevice::OnSide(const TorxValue& reg, int side) const {
  // Readdresses a side-scoped register to the packet's side when the register names side 1, as an
  // address without a side field does. A side of 1 or less, an unknown or non-side code, an
  // explicit side or any zero element leaves the register as sent.
  if (side <= 1 || orxValueKind(reg) != TorxValueKind::Register || reg.RegElements().empty())
    return reg;
  const std::vector<std::int32_t>& el = reg.RegElements();
  const auto it = defs_.find(el[0]);
  if (it == defs_.end() || it->second.group != kScopeSide) return reg;
  const int sidePos = GroupPosition(kScopeSide);
  if (orxRegField(reg, sidePos) != 1) return reg;  // the register names its side itself
  int fields = 0;
  for (std::size_t i = 1; i < el.size(); ++i) {
    if (el[i] == 0) return reg;
    // A negative element counts as that many fields and any other as one, which gives how many
    // field positions the address spans.
    fields += el[i] < 0 ? -el[i] : 1;
  }
  std::vector<std::int32_t> posAndValue;
  // Rebuilds the address as position and value pairs, keeping only values other than 1 and putting
  // the side at its field. Code 8 without fields, on side 2, becomes code 8 with side field 2.
  for (int pos = 1; pos <= std::max(fields, sidePos); ++pos) {
    const std::int32_t v = pos == sidePos ? side : orxRegField(reg, pos);
    if (v != 1) posAndValue.insert(posAndValue.end(), {pos, v});
  }
  return orxRegCanonical(orxRegCreate(el[0], posAndValue));
}

std::vector<TorxValue> TOrvexDevice::Stored(const TorxValue& reg) const {
  // The same lookup as Value, but without taking mutex_. An unwritten instance reads its
  // definition's initial value, and an unknown one reads empty.
  const auto it = values_.find(orxRegCanonical(reg).RegElements());
  if (it != values_.end()) return it->second;
  const TRegisterDef* def = Find(reg);
  return def ? def->initial : std::vector<TorxValue>{};
}

void TOrvexDevice::PerSide(std::int32_t code, TRegAccess access,
                           const std::function<std::vector<TorxValue>(int)>& valueOf) {
  TRegisterDef d;
  d.code = code;
  d.access = access;
  d.group = 1;
  d.count = options_.sides;
  // The definition's initial value is side 1's, and every side gets its own stored value at field
  // 8.
  d.initial = valueOf(1);
  Define(d);
  for (int s = 1; s <= options_.sides; ++s) SetValue(orxRegCreate(code, {8, s}), valueOf(s));
}

void TOrvexDevice::AddConfigurationRegisters() {
  const int sides = options_.sides;
  auto plain = [this](std::int32_t code, TRegAccess access, std::vector<TorxValue> initial) {
    TRegisterDef d;
    d.code = code;
    d.access = access;
    d.initial = std::move(initial);
    Define(d);
  };
  // Each read-only register has a write-only twin one code up. Writes land in the twin and reach
  // the readable form only through ApplyConfiguration, at the restart that writing 613 starts.
  plain(607, TRegAccess::ReadOnly, {TorxValue::Int(1)});      // operating scheme
  plain(608, TRegAccess::WriteOnly, {TorxValue::Int(1)});     // its write form
  plain(609, TRegAccess::ReadOnly, {TorxValue::Int(sides)});  // sides on channels 1-3
  plain(610, TRegAccess::WriteOnly, {TorxValue::Int(sides)});
  plain(611, TRegAccess::ReadOnly, {TorxValue::Int(0)});      // sides on channels 4-6
  plain(612, TRegAccess::WriteOnly, {TorxValue::Int(0)});
  plain(613, TRegAccess::WriteOnly, {TorxValue::Int(1)});     // apply: the device restarts
  // Per-side protocols live in register 616, in the side field (8), channel type 1.
  plain(659, TRegAccess::ReadOnly, {TorxValue::Int(616), TorxValue::Int(8), TorxValue::Int(1)});
  plain(615, TRegAccess::ReadOnly,
        {TorxValue::Int(3), TorxValue::Str("2-Н"), TorxValue::Str("Ifsf"), TorxValue::Str("Орвекс"),
         TorxValue::Int(1), TorxValue::Int(1), TorxValue::Int(0)});
  PerSide(616, TRegAccess::ReadWrite, [](int s) { return std::vector{TorxValue::Int((s - 1) % 2)}; });
}

// The written scheme and side split take effect with the restart.
void TOrvexDevice::ApplyConfiguration() {
  // Copies only twins that were written; an unwritten twin's initial value stays in its
  // definition.
  for (const auto& [from, to] : {std::pair{608, 607}, std::pair{610, 609}, std::pair{612, 611}}) {
    const auto it = values_.find(orxRegFromCode(from).RegElements());
    if (it != values_.end()) values_[orxRegFromCode(to).RegElements()] = it->second;
  }
}

std::vector<TorxValue> TOrvexDevice::Value(const TorxValue& reg) const {
  std::lock_guard lock(mutex_);
  const auto it = values_.find(orxRegCanonical(reg).RegElements());
  if (it != values_.end()) return it->second;
  const TRegisterDef* def = Find(reg);
  return def ? def->initial : std::vector<TorxValue>{};
}

void TOrvexDevice::SetValue(const TorxValue& reg, std::vector<TorxValue> values) {
  std::lock_guard lock(mutex_);
  values_[orxRegCanonical(reg).RegElements()] = std::move(values);
}

void TOrvexDevice::CountPowerOn() {
  const TorxValue reg = orxRegFromCode(111);
  // Does nothing when 111 is undefined or listed missing, or when its value is not a number.
  // Otherwise it stores one more than the current value, which is the initial one if 111 was never
  // written.
  const TRegisterDef* def = Find(reg);
  if (!def) return;
  const auto key = orxRegCanonical(reg).RegElements();
  const auto it = values_.find(key);
  const std::vector<TorxValue>& now = it != values_.end() ? it->second : def->initial;
  if (now.empty() || orxValueKind(now[0]) != TorxValueKind::Number) return;
  values_[key] = {TorxValue::Int(TValueEx(now[0]).AsInt64() + 1)};
}

// Unlike the restart that 613 triggers, this applies no configuration and sets no silent period.
// Clearing the repeat cache makes the next packet execute even if it equals the last one.
void TOrvexDevice::Restart() {
  std::lock_guard lock(mutex_);
  CountPowerOn();
  lastRequest_.clear();
  lastReply_.clear();
  initialised_ = false;
  salt_ = NextSalt();
  if (fuel_) fuel_->Reset();
}

void TOrvexDevice::AdvanceFuel(int steps) {
  std::lock_guard lock(mutex_);
  for (int i = 0; fuel_ && i < steps; ++i) fuel_->Step();
}

TSideState TOrvexDevice::FuelSide(int side) const {
  std::lock_guard lock(mutex_);
  return fuel_ ? fuel_->Side(side) : TSideState();
}

bool TOrvexDevice::CommandAtDispenser(int side, std::int32_t code) {
  std::lock_guard lock(mutex_);
  // Runs the command on the live state rather than on a trial copy; the result is true only when
  // the side exists and the dispenser reports no error.
  return fuel_ && side >= 1 && side <= fuel_->Sides() && !fuel_->Command(side, code).has_value();
}

void TOrvexDevice::SetNozzles(int side, TNozzleSetKind kind, std::uint16_t bits) {
  std::lock_guard lock(mutex_);
  if (fuel_) fuel_->SetNozzles(side, kind, bits);
}

void TOrvexDevice::SetBlock(int side, TSimBlockState state) {
  std::lock_guard lock(mutex_);
  if (fuel_) fuel_->SetBlock(side, state);
}

void TOrvexDevice::SetMissingRegisters(std::vector<std::int32_t> codes) {
  std::lock_guard lock(mutex_);
  options_.missingRegisters = std::move(codes);
}

std::string TOrvexDevice::DisplayText() const {
  std::lock_guard lock(mutex_);
  return displayText_;
}

std::string TOrvexDevice::DisplayAttributes() const {
  std::lock_guard lock(mutex_);
  return displayAttrs_;
}

bool TOrvexDevice::Initialised() const {
  std::lock_guard lock(mutex_);
  return initialised_;
}

std::uint32_t TOrvexDevice::Salt() const {
  std::lock_guard lock(mutex_);
  return salt_;
}

bool TOrvexDevice::InSoprMode() const {
  std::lock_guard lock(mutex_);
  return soprMode_;
}

std::vector<std::string> TOrvexDevice::SoprCommands() const {
  std::lock_guard lock(mutex_);
  return soprCommands_;
}

void TOrvexDevice::TakeSopr(const char* proto, bool ignoredInSetupMode) {
  // Reads 614 through Stored, without locking, as this runs from command 43's apply inside
  // HandleOrvex.
  const std::vector<TorxValue> mode = Stored(orxRegFromCode(614));
  const bool setup = !mode.empty() && mode[0].IsInteger() && mode[0].AsInt() == 1;
  // Only the controller has a setup mode that shuts the other protocols out.
  const bool ignored = setup && ignoredInSetupMode && options_.deviceType == 52;
  // Every command 43 is recorded, and an ignored one is marked with the setup mode note; only one
  // that is not ignored switches soprMode_ on.
  soprCommands_.push_back(std::string(proto) + (ignored ? " (режим настройки)" : ""));
  if (!ignored) soprMode_ = true;
}

bool TOrvexDevice::SetupMode() const {
  const auto v = Value(orxRegFromCode(614));
  return !v.empty() && v[0].IsInteger() && v[0].AsInt() == 1;
}

int TOrvexDevice::PasswordWrites20() const {
  std::lock_guard lock(mutex_);
  return passwordWrites20_;
}

TOrvexDevice::Foreign TOrvexDevice::ReadForeign(std::int32_t code, std::string& text) const {
  const TorxValue reg = orxRegFromCode(code);
  const TRegisterDef* def = Find(reg);
  if (!def) return Foreign::Unknown;
  if (def->access == TRegAccess::WriteOnly) return Foreign::WriteOnly;
  const std::vector<TorxValue> vals =
      fuel_ && TDispenser::IsPollRegister(code) ? fuel_->Poll(1, code) : Stored(reg);
  text = vals.empty() ? std::string() : orxNumberOrStringText(vals[0]);
  return Foreign::Ok;
}

TOrvexDevice::Foreign TOrvexDevice::WriteForeign(std::int32_t code, const std::string& text,
                                                 bool passwordAccepted) {
  const TorxValue reg = orxRegFromCode(code);
  const TRegisterDef* def = Find(reg);
  if (!def) return Foreign::Unknown;
  // In working mode every write wants the main password when one is set.
  if (options_.adminPassword != 0 && !passwordAccepted) return Foreign::NeedsPassword;
  std::int32_t n = 0;
  const TorxValue v = orxTryParseInt32(text, n) ? TorxValue::Int(n) : TorxValue::Str(text);
  Proof proof;
  // Both proof slots are marked valid, so guarded registers pass CheckWrite once the password step
  // above is passed.
  proof.valid[0] = proof.valid[1] = true;
  if (const auto err = CheckWrite(*def, {v}, proof)) {
    // A read-only register maps to ReadOnly. Every other refusal maps to BadValue, including an
    // unavailable register and a value of the wrong kind, count or range.
    return (*err)[0] == kReadOnly[0] ? Foreign::ReadOnly : Foreign::BadValue;
  }
  // Unlike command 2, this write applies no ceiling and triggers no restart or password change.
  values_[reg.RegElements()] = {v};
  return Foreign::Ok;
}

void TOrvexDevice::NotifyHandled() {
  {
    // The count changes under handledMutex_, and waiters are woken after that lock is released.
    std::lock_guard lock(handledMutex_);
    ++handled_;
  }
  handledCv_.notify_all();
}

bool TOrvexDevice::WaitUntil(const std::function<bool()>& condition,
                             std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  // The condition is tested without handledMutex_, first and again after each handled
  // notification. At the deadline the last test decides the result.
  while (!condition()) {
    std::unique_lock lock(handledMutex_);
    const long seen = handled_;
    if (!handledCv_.wait_until(lock, deadline, [&] { return handled_ != seen; })) return condition();
  }
  return true;
}

int TOrvexDevice::RequestsSeen() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

int TOrvexDevice::CommandsUnanswered() const {
  std::lock_guard lock(mutex_);
  return unanswered_;
}

TOrvexDevice::Proof TOrvexDevice::CheckSignature(const std::string& requestChars,
                                                 const std::vector<TorxValue>& args) const {
  Proof p;
  // The first argument is the client's master number; without a numeric one the proof stays
  // default.
  if (args.empty() || !IsNumber(args[0])) return p;
  p.master = static_cast<std::uint32_t>(args[0].AsInt());
  const std::string signedBytes = ExtractBufForEds(requestChars);
  const std::uint32_t passwords[2] = {options_.adminPassword, options_.adjustPassword};
  for (int slot = 0; slot < 2; ++slot) {
    const std::size_t i = static_cast<std::size_t>(slot) + 1;
    if (i >= args.size() || !IsNumber(args[i])) continue;
    p.present[slot] = true;
    // Arguments 1 and 2 sign for the admin and adjust passwords. A numeric argument counts as
    // present, and as valid when it equals the signature of the request's signed bytes computed
    // with that password, the master key, the master number and the current salt.
    p.valid[slot] = static_cast<std::uint32_t>(args[i].AsInt()) ==
                    OrxSignature(signedBytes, passwords[slot], options_.masterKey, p.master, salt_);
  }
  return p;
}

std::optional<Fields> TOrvexDevice::CheckWrite(const TRegisterDef& def,
                                               const std::vector<TorxValue>& values,
                                               const Proof& proof) const {
  // Refusals come in order: read-only, then unavailable {4, 4}, then the guard, then the value
  // checks.
  if (def.access == TRegAccess::ReadOnly) return kReadOnly;
  if (def.temporarilyUnavailable) return Fields{4, 4};
  if (def.guard != TRegGuard::None) {
    const int slot = def.guard == TRegGuard::Admin ? 0 : 1;
    const std::uint32_t password = slot == 0 ? options_.adminPassword : options_.adjustPassword;
    if (password != 0 && !proof.valid[slot]) {
      // A guard applies only when its password is nonzero. A missing signature gives an error that
      // names the slot, {7, 11} for admin or {7, 12} for adjust, and a wrong one gives {7, 1}.
      if (!proof.present[slot]) return Fields{7, static_cast<std::uint16_t>(slot == 0 ? 11 : 12)};
      return Fields{7, 1};
    }
  }
  // Date registers take any three or six date numbers, whatever the shape of their initial value.
  if (def.dateTime) return DateTimeOf(values).empty() ? std::optional(kBadValue) : std::nullopt;
  // Other values must match the initial ones in count and kind, so a register with no initial
  // value, such as 47 or 301, accepts only an empty write. Numbers must also stay within min and
  // max, while strings get no range check.
  if (values.size() != def.initial.size()) return kBadValue;
  for (std::size_t i = 0; i < values.size(); ++i) {
    const TorxValue& v = values[i];
    const TorxValue& like = def.initial[i];
    if (orxValueKind(v) != orxValueKind(like)) return kBadValue;
    if (IsNumber(v)) {
      const double x = v.AsDouble();
      if ((def.min && x < static_cast<double>(*def.min)) ||
          (def.max && x > static_cast<double>(*def.max)))
        return kBadValue;
    }
  }
  return std::nullopt;
}

std::string TOrvexDevice::HandleOrvex(const std::string& packet) {
  std::lock_guard lock(mutex_);
  // Requests are counted even while the device is silent or a repeat is answered.
  ++requests_;
  // A restarting device hears nothing.
  if (std::chrono::steady_clock::now() < silentUntil_) return std::string();
  // A packet sent again with the same sync letter is a repeat of one whose
  // reply was lost: it gets that reply again and is not executed twice.
  if (packet == lastRequest_ && !lastReply_.empty()) return lastReply_;
  lastRequest_ = packet;
  try {
    lastReply_ = AnswerOrvex(packet);
  } catch (const EorxError&) {
    // A request the reply writer cannot answer is not one of the protocol's:
    // the device stays silent, as it does for any packet it cannot read.
    lastReply_.clear();
  }
  // Silence leaves lastReply_ empty, so the same packet sent again misses the repeat check above
  // and is executed again.
  return lastReply_;
}

std::string TOrvexDevice::AnswerOrvex(const std::string& packet) {
  std::unique_ptr<TorxReader> req;
  try {
    req = TorxReader::CreateBin(packet, toptNotRaise);
  } catch (const EorxError&) {
    return std::string();  // not a packet: a device stays silent
  }
  const TorxAddress addr = req->Address();
  // Parse errors, no-answer broadcasts, another device's ID and plain addresses all get silence.
  if (req->HasParsingErrors() || addr.Kind == addrBroadcastNoAnswer) return std::string();
  if (addr.Kind == addrID && addr.Addr != options_.id) return std::string();
  if (addr.Kind == addrSimple) return std::string();  // this device has no plain address

  struct Cmd {
    std::int32_t code;
    std::vector<TorxValue> args;
  };
  std::vector<Cmd> cmds;
  for (int c = 0; c < req->Count(); ++c) {
    Cmd cmd{req->GetCommandCode(c), {}};
    for (int a = 0; a < req->GetArgsCount(c); ++a) cmd.args.push_back(req->GetArg(c, a));
    cmds.push_back(std::move(cmd));
  }
  // No reply can name a command 0: such a packet gets silence.
  if (std::any_of(cmds.begin(), cmds.end(), [](const Cmd& c) { return c.code <= 0; })) return std::string();
  Proof proof;
  bool signatureAsked = false;
  for (const Cmd& c : cmds) {
    // With several 98 commands, the last one's proof is used. Every command 2 checks against that
    // proof, even one placed before the 98.
    if (c.code != 98) continue;
    signatureAsked = true;
    proof = CheckSignature(req->Buf(), c.args);
  }

  // Every handled packet is a step of the dispensing side's time.
  if (fuel_) fuel_->Step();
  // DevInd picks the side, and zero or below means side 1.
  const int side = std::max(addr.DevInd, 1);

  // A dispensing command is tried on a copy of the dispensing state, which
  // replaces the state once the command is answered.
  const auto fuelCommand = [&](const Cmd& c) -> Entry {
    // This is reached only when fuel_ exists; a side beyond the dispenser's count is a bad value.
    if (side > fuel_->Sides()) return Error(c.code, kBadValue);
    auto trial = std::make_shared<TDispenser>(*fuel_);
    TFuelAnswer err;
    if (c.code == kCmdDose) {
      const std::optional<TDoseRequest> dose = TDispenser::ParseDose(c.args);
      if (!dose) return Error(c.code, kBadValue);
      // The dose takes the nozzle's price and density as they are now.
      const auto count = [&](std::int32_t code) -> std::int64_t {
        // Price and density come from the stored side and nozzle instances; a missing or
        // unreadable value counts as 0.
        if (dose->nozzle < 1 || dose->nozzle > fuel_->Nozzles()) return 0;  // refused below
        const std::vector<TorxValue> v =
            Stored(orxBuildRegAddr(code, {kScopeSide, side, kScopeNozzle, dose->nozzle}));
        const auto n = v.empty() ? std::nullopt : TDispenser::CountOf(v[0]);
        return n.value_or(0);
      };
      err = trial->Dose(side, *dose, count(124), count(428));
    } else {
      if (!c.args.empty()) return Error(c.code, kBadValue);
      err = trial->Command(side, c.code);
    }
    if (err) return Error(c.code, *err);
    // The apply copies the trial back, so a command cut off by the reply limit leaves the
    // dispensing state untouched. The shared pointer keeps the trial alive inside the stored
    // function.
    return Entry{c.code, {}, [this, trial] { *fuel_ = *trial; }};
  };

  // Commands are answered in order, each seeing what the ones before it did.
  const auto answer = [&](const Cmd& c) -> std::optional<Entry> {
    switch (c.code) {
      case 1: {
        if (c.args.empty() || orxValueKind(c.args[0]) != TorxValueKind::Register)
          return Error(1, kBadValue);
        const TorxValue reg = OnSide(c.args[0], side);
        const TRegisterDef* def = Find(reg);
        if (!def) return Error(1, kUnsupported);
        if (def->access == TRegAccess::WriteOnly) return Error(1, kWriteOnly);
        if (def->temporarilyUnavailable) return Error(1, Fields{4, 5});
        // The reply echoes the register as the client sent it, while the value comes from the
        // readdressed register. Poll registers read the dispensing state of that register's side.
        std::vector<TorxValue> args{c.args[0]};
        const std::vector<TorxValue> vals =
            fuel_ && TDispenser::IsPollRegister(def->code)
                ? fuel_->Poll(orxRegField(reg, GroupPosition(kScopeSide)), def->code)
                : Stored(reg);
        args.insert(args.end(), vals.begin(), vals.end());
        return Entry{1, std::move(args), nullptr};
      }
      case 2: {
        if (c.args.empty() || orxValueKind(c.args[0]) != TorxValueKind::Register)
          return Error(2, kBadValue);
        const TorxValue reg = OnSide(c.args[0], side);
        const TRegisterDef* def = Find(reg);
        if (!def) return Error(2, kUnsupported);
        std::vector<TorxValue> vals(c.args.begin() + 1, c.args.end());
        if (const auto err = CheckWrite(*def, vals, proof)) return Error(2, *err);
        // A date write is stored as its six numbers, so a three-number date gets zero time.
        if (def->dateTime) vals = DateTimeOf(vals);
        // A first number above a configured ceiling is stored as the ceiling and still answered as
        // a success: with a ceiling of 500, a write of 800 stores 500.
        if (const auto ceiling = options_.ceilings.find(def->code);
            ceiling != options_.ceilings.end() && !vals.empty() && IsNumber(vals[0]) && vals[0].AsInt() > ceiling->second)
          vals[0] = TorxValue::Int(ceiling->second);
        const Key key = orxRegCanonical(reg).RegElements();
        // Writing 613 restarts the device after the reply, and writing 101 may set the admin
        // password. Both take effect through the apply, together with the stored value.
        const bool apply = def->code == 613;
        const bool password = def->code == 101 && options_.passwordRegisterIsPassword && !vals.empty() &&
                              IsNumber(vals[0]);
        return Entry{2, {}, [this, key, vals, apply, password] {
                       values_[key] = vals;
                       if (apply) restartPending_ = true;
                       if (password) newAdminPassword_ = static_cast<std::uint32_t>(vals[0].AsInt());
                     }};
      }
      case 29: {
        // The client's limit must be at least 20 and is capped at 999, so 1500 gives 999. The
        // answer carries the device's own maximum request, while initialisation and the new limit
        // wait for the apply.
        const bool ok = !c.args.empty() && IsNumber(c.args[0]) && c.args[0].AsInt() >= 20;
        if (!ok) return Error(29, kBadValue);
        const int limit = static_cast<int>(std::min<std::int64_t>(c.args[0].AsInt(), 999));
        return Entry{29, {TorxValue::Int(options_.maxRequest)}, [this, limit] {
                       initialised_ = true;
                       replyLimit_ = limit;
                     }};
      }
      case 98:
        return std::nullopt;  // answered at the end of the reply
      case 43:
        return Entry{43, {}, [this] { TakeSopr("Орвекс", false); }};
      case 68: {
        // The price display board; a converter has none.
        if (options_.deviceType == 0) return Error(68, kBadCommand);
        const std::size_t n = c.args.size();
        if (n < 1 || n > 2 || !c.args[0].IsString() || (n == 2 && !c.args[1].IsString()))
          return Error(68, kBadValue);
        const std::string text = c.args[0].AsString();
        // Attributes travel as a string whose single bytes are the attributes.
        const std::string attrs = n == 2 ? Utf8ToCp1251(c.args[1].AsString()) : std::string();
        return Entry{68, {}, [this, text, attrs] {
                       displayText_ = text;
                       displayAttrs_ = attrs;
                     }};
      }
      default:
        if (fuel_ && TDispenser::IsCommand(c.code)) return fuelCommand(c);
        return Error(c.code, kBadCommand);
    }
  };
  // Before command 29 the device answers the first command alone, asking for it.
  const bool needsInit = !initialised_ && (cmds.empty() || cmds[0].code != 29);
  // An uninitialised device answers only the first command's code, using 1 for an empty packet,
  // with error 15, and executes nothing.
  const std::vector<Cmd> todo =
      needsInit ? std::vector<Cmd>{{cmds.empty() ? 1 : cmds[0].code, {}}} : cmds;

  // Answer as many commands as the client's reply limit holds; only those run.
  TorxWriter w(0, std::min(replyLimit_, TorxWriter::kMaxPacketLength));
  w.SetAddress(addr);
  w.SetSync(req->Sync());
  // Room for the closing 98 is kept back while the other commands are written.
  const int reserve = signatureAsked ? kSignatureRoom : 0;
  for (auto c = todo.begin(); c != todo.end(); ++c) {
    std::optional<Entry> e = needsInit ? Error(c->code, kInitRequired) : answer(*c);
    if (!e) continue;
    const int before = w.Count();
    try {
      w.WriteCommand(static_cast<std::uint32_t>(e->code), e->args);
      // A reply over twice the limit, counting the kept room, is handled the same way as the
      // writer's own length failure.
      if (w.CurLength() + reserve > 2 * w.MaxPacketLength()) throw EorxNotEnouthLength("");
    } catch (const EorxNotEnouthLength&) {
      while (w.Count() > before) w.RemoveLastCommand();
      unanswered_ += static_cast<int>(std::count_if(c, todo.end(), [](const Cmd& r) { return r.code != 98; }));
      break;
    }
    // Applying right after writing lets each later answer see the effect.
    if (e->apply) e->apply();
  }
  if (restartPending_) {
    // Applying the configuration restarts the device before it can answer.
    restartPending_ = false;
    ApplyConfiguration();
    CountPowerOn();
    initialised_ = false;
    salt_ = NextSalt();
    if (fuel_) fuel_->Reset();
    silentUntil_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(options_.restartMs);
    return std::string();
  }
  if (signatureAsked) {
    // Command 98 closes the reply. The signed bytes are taken before the salt is added, and the
    // fresh salt drawn here is sent in this reply and used to check the next request.
    w.WriteCommand(98);
    const std::string signedBytes = ExtractBufForEds(w.GetBuf(false, false));
    salt_ = NextSalt();
    w.WriteArg(TorxValue::Int(salt_, varLongWord));
    const std::uint32_t passwords[2] = {options_.adminPassword, options_.adjustPassword};
    for (int slot = 0; slot < 2; ++slot) {
      // Only what the client proved is signed back; the rest stays empty.
      if (!proof.valid[slot]) {
        w.WriteArg(orxSkip(1));
        continue;
      }
      std::uint32_t sig = OrxSignature(signedBytes, passwords[slot], options_.masterKey,
                                       proof.master, salt_);
      // tamperSignature flips the lowest bit, so the client receives a signature that does not
      // match.
      if (options_.tamperSignature) sig ^= 1;
      w.WriteArg(TorxValue::Int(sig, varLongWord));
    }
  }
  // A new password signs from the next request on: this reply is signed
  // for the one its request proved.
  if (newAdminPassword_) {
    options_.adminPassword = *newAdminPassword_;
    newAdminPassword_.reset();
  }
  return w.GetBuf(true);
}

}  // namespace kelmar::sim
