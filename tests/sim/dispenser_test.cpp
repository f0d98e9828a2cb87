#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "common/cp1251.h"
#include "common/records.h"
#include "codec/orx_reader.h"
#include "codec/orx_writer.h"
#include "protocols/proto_orvex.h"
#include "sim/dispenser.h"
#include "sim/orvex_device.h"
#include "sim/sim_line.h"
#include "support/sim_bench.h"
#include "transport/canal.h"
#include "support/timeouts.h"

namespace kelmar::sim {
namespace {

constexpr std::int64_t kUnit = TCurrency::kScale;

TorxValue Money(std::int64_t count) { return TorxValue::Currency(TCurrency::FromCount(count)); }

// ---- the state machine alone -------------------------------------------------

enum class Op { Dose, Cmd, Tick, InternalBlock };

struct Step {
  Op op;
  int arg = 0;                           // command code, ticks, dose nozzle
  std::int64_t amount = 0;               // dose in litres (ten-thousandths)
  TSimFuelState cur, next;               // the pair afterwards
  std::vector<std::uint16_t> refusal{};  // empty: taken
};

Step Dose(int nozzle, std::int64_t litres, TSimFuelState cur, TSimFuelState next,
          std::vector<std::uint16_t> refusal = {}) {
  return {Op::Dose, nozzle, litres, cur, next, std::move(refusal)};
}
Step Cmd(int code, TSimFuelState cur, TSimFuelState next, std::vector<std::uint16_t> refusal = {}) {
  return {Op::Cmd, code, 0, cur, next, std::move(refusal)};
}
Step Tick(int n, TSimFuelState cur, TSimFuelState next) { return {Op::Tick, n, 0, cur, next}; }

// Two nozzles a side, half a litre per step.
TFuelOptions Small() {
  TFuelOptions o;
  o.sides = 2;
  o.nozzles = 2;
  o.step = kUnit / 2;
  o.tank = 3 * kUnit;
  return o;
}

// Sequences of commands and steps of time, with the state pair after each.
// A transition a command asks for shows for one step, then settles.
TEST(SimDispenser, CommandSequences) {
  const std::vector<std::uint16_t> kNo{4}, kBad{3};
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"a dose shows its transition once, then the side is ready",
       {Dose(1, kUnit, sfReset, sfReady), Tick(1, sfReset, sfReady), Tick(1, sfReady, sfNone)}},
      {"a whole fill of one litre",
       {Dose(1, kUnit, sfReset, sfReady), Tick(2, sfReady, sfNone), Cmd(kCmdStart, sfReady, sfFuel),
        Tick(2, sfFuel, sfNone), Tick(1, sfFuel, sfNone), Tick(1, sfFuel, sfStop),
        Tick(2, sfStop, sfNone), Cmd(kCmdFinish, sfStop, sfReset), Tick(2, sfReset, sfNone)}},
      {"cancel before the start",
       {Dose(2, kUnit, sfReset, sfReady), Tick(2, sfReady, sfNone), Cmd(kCmdStop, sfReady, sfStop),
        Tick(2, sfStop, sfNone), Cmd(kCmdFinish, sfStop, sfReset), Tick(2, sfReset, sfNone)}},
      {"stopped halfway, topped up to the dose; a dispensed dose refuses a refill",
       {Dose(1, 2 * kUnit, sfReset, sfReady), Tick(2, sfReady, sfNone),
        Cmd(kCmdStart, sfReady, sfFuel), Tick(3, sfFuel, sfNone), Cmd(kCmdStop, sfFuel, sfStop),
        Tick(2, sfStop, sfNone), Cmd(kCmdRefill, sfStop, sfReady), Tick(2, sfReady, sfNone),
        Cmd(kCmdStart, sfReady, sfFuel), Tick(4, sfFuel, sfNone), Tick(1, sfFuel, sfStop),
        Tick(2, sfStop, sfNone), Cmd(kCmdRefill, sfStop, sfNone, kNo)}},
      {"start while the dose is still settling",
       {Dose(1, kUnit, sfReset, sfReady), Cmd(kCmdStart, sfReady, sfFuel),
        Tick(2, sfFuel, sfNone)}},
      {"commands out of place change nothing",
       {Cmd(kCmdStart, sfReset, sfNone, kNo), Cmd(kCmdStop, sfReset, sfNone, kNo),
        Cmd(kCmdRefill, sfReset, sfNone, kNo), Cmd(kCmdFinish, sfReset, sfNone, kNo),
        Dose(1, kUnit, sfReset, sfReady), Dose(1, kUnit, sfReset, sfReady, kNo),
        Cmd(kCmdFinish, sfReset, sfReady, kNo), Tick(2, sfReady, sfNone),
        Cmd(kCmdRefill, sfReady, sfNone, kNo), Cmd(kCmdStart, sfReady, sfFuel),
        Tick(2, sfFuel, sfNone), Cmd(kCmdFinish, sfFuel, sfNone, kNo),
        Dose(1, kUnit, sfFuel, sfNone, kNo)}},
      {"a dose on a nozzle the side lacks is malformed",
       {Dose(3, kUnit, sfReset, sfNone, kBad), Dose(0, kUnit, sfReset, sfNone, kBad)}},
      {"a block refuses dose and start, and stops a running fill",
       {Cmd(kCmdBlock, sfReset, sfNone), Dose(1, kUnit, sfReset, sfNone, kNo),
        Cmd(kCmdUnblock, sfReset, sfNone), Dose(1, 2 * kUnit, sfReset, sfReady),
        Tick(2, sfReady, sfNone), Cmd(kCmdBlock, sfReady, sfNone),
        Cmd(kCmdStart, sfReady, sfNone, kNo), Cmd(kCmdUnblock, sfReady, sfNone),
        Cmd(kCmdStart, sfReady, sfFuel), Tick(3, sfFuel, sfNone), Cmd(kCmdBlock, sfFuel, sfStop),
        Tick(2, sfStop, sfNone), Cmd(kCmdRefill, sfStop, sfNone, kNo),
        Cmd(kCmdUnblock, sfStop, sfNone), Cmd(kCmdRefill, sfStop, sfReady)}},
      {"the device's own block is not lifted by a command",
       {{Op::InternalBlock, 0, 0, sfReset, sfNone},
        Cmd(kCmdUnblock, sfReset, sfNone, kNo),
        Cmd(kCmdBlock, sfReset, sfNone),
        Dose(1, kUnit, sfReset, sfNone, kNo)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TDispenser d(Small());
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Step& s = c.steps[i];
      SCOPED_TRACE(::testing::Message() << "step " << i + 1);
      TFuelAnswer answer;
      switch (s.op) {
        case Op::Dose: answer = d.Dose(1, {s.arg, 0, s.amount}, 50 * kUnit, 750 * kUnit); break;
        case Op::Cmd: answer = d.Command(1, s.arg); break;
        case Op::Tick:
          for (int t = 0; t < s.arg; ++t) d.Step();
          break;
        case Op::InternalBlock: d.SetBlock(1, sbInternal); break;
      }
      EXPECT_EQ(answer.value_or(std::vector<std::uint16_t>{}), s.refusal);
      EXPECT_EQ(d.Side(1).cur, s.cur);
      EXPECT_EQ(d.Side(1).next, s.next);
    }
    // The other side saw the steps and stayed free.
    EXPECT_EQ(d.Side(2).cur, sfReset);
    EXPECT_EQ(d.Side(2).next, sfNone);
    EXPECT_EQ(d.Side(2).volume, 0);
  }
}

// What a dose's unit makes of the counters once the fill has ended.
TEST(SimDispenser, DoseUnitsAndCounters) {
  const std::int64_t price = 523000;     // 52.30 per litre
  const std::int64_t density = 7553000;  // 755.3 kg/m3
  struct Case {
    const char* name;
    std::uint8_t kind;
    std::int64_t amount;
    std::int64_t volume, mass, sum;
  };
  const Case cases[] = {
      {"litres", 0, 10 * kUnit, 10 * kUnit, 75530, 5230000},
      {"kilograms", kDoseMass, 75530, 10 * kUnit, 75530, 5230000},
      // 100 roubles are 1.91204... litres: the device stops at the next ten-thousandth
      // and reports the sum of the dose.
      {"roubles", kDoseRub, 100 * kUnit, 19121, 14442, 100 * kUnit},
      {"full tank", kDoseFullTank, 0, 30 * kUnit, 226590, 15690000},
      {"full tank up to a limit", kDoseFullTank, 4 * kUnit, 4 * kUnit, 30212, 2092000},
      {"a limit past a full tank", kDoseFullTank | kDoseRub, 5000 * kUnit, 30 * kUnit, 226590,
       15690000},
      {"no amount: no limit", kDoseRub, 0, 30 * kUnit, 226590, 15690000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TFuelOptions o = Small();
    o.tank = 30 * kUnit;
    o.step = 7 * kUnit / 10;
    TDispenser d(o);
    ASSERT_FALSE(d.Dose(1, {2, c.kind, c.amount}, price, density));
    ASSERT_FALSE(d.Command(1, kCmdStart));
    for (int i = 0; i < 200 && d.Side(1).cur != sfStop; ++i) d.Step();
    const TSideState& s = d.Side(1);
    EXPECT_EQ(s.cur, sfStop);
    EXPECT_EQ(s.volume, c.volume);
    EXPECT_EQ(s.mass, c.mass);
    EXPECT_EQ(s.sum, c.sum);
  }
}

TEST(SimDispenser, DoseArgumentsAndPricesTheUnitNeeds) {
  const auto i = [](std::int64_t v) { return TorxValue::Int(v); };
  struct Case {
    const char* name;
    std::vector<TorxValue> args;
    bool valid;
  };
  const Case cases[] = {
      {"litres", {i(1), i(0), Money(10 * kUnit)}, true},
      {"a whole number amount", {i(1), i(1), i(5)}, true},
      {"roubles without an amount: no limit", {i(2), i(2)}, true},
      {"full tank without an amount", {i(2), i(4)}, true},
      {"kilograms and roubles at once", {i(1), i(3), i(5)}, false},
      {"an unknown kind bit", {i(1), i(8), i(5)}, false},
      {"a negative amount", {i(1), i(0), Money(-kUnit)}, false},
      {"a text for the nozzle", {TorxValue::Str("1"), i(0), i(5)}, false},
      {"one argument", {i(1)}, false},
      {"four arguments", {i(1), i(0), i(5), i(5)}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TDispenser::ParseDose(c.args).has_value(), c.valid) << c.name;
  }
  // A unit that needs a price or a density the nozzle does not have.
  TDispenser d(Small());
  EXPECT_EQ(d.Dose(1, {1, kDoseRub, kUnit}, 0, 750 * kUnit),
            TFuelAnswer(std::vector<std::uint16_t>{4}));
  EXPECT_EQ(d.Dose(1, {1, kDoseMass, kUnit}, 50 * kUnit, 0),
            TFuelAnswer(std::vector<std::uint16_t>{4}));
  d.SetNozzles(1, TNozzleSetKind::Lost, 0x0001);
  EXPECT_EQ(d.Dose(1, {1, 0, kUnit}, 50 * kUnit, 750 * kUnit),
            TFuelAnswer(std::vector<std::uint16_t>{4}));
  EXPECT_FALSE(d.Dose(1, {2, 0, kUnit}, 50 * kUnit, 750 * kUnit));
}

// ---- the device, packet by packet --------------------------------------------

std::string Request(const TorxAddress& addr,
                    const std::vector<std::pair<int, std::vector<TorxValue>>>& cmds, bool sync) {
  TorxWriter w(0, 999);
  w.SetAddress(addr);
  w.SetSync(sync);
  for (const auto& [code, args] : cmds) w.WriteCommand(static_cast<std::uint32_t>(code), args);
  return w.GetBuf(true, true);
}

const std::int32_t kPollRegisters[] = {8, 9, 10, 11, 12, 14, 528, 576, 106};

class FuelPeer {
 public:
  explicit FuelPeer(const TDeviceOptions& options = Options()) : dev_(options) {
    dev_.AddStandardRegisters();
    Send(1, {{29, {TorxValue::Int(999)}}});
  }
  static TDeviceOptions Options() {
    TDeviceOptions o;
    o.fillRate = 1;
    return o;
  }
  TOrvexDevice& Device() { return dev_; }

  // The arguments each command's reply carries.
  std::vector<std::vector<TorxValue>> Send(
      int side, const std::vector<std::pair<int, std::vector<TorxValue>>>& cmds) {
    const TorxAddress addr = TorxAddress::Create(dev_.Options().id, side, addrID);
    // Each request carries the other sync letter, as a client sends them.
    sync_ = !sync_;
    const auto r = TorxReader::CreateBin(dev_.HandleOrvex(Request(addr, cmds, sync_)), 0);
    std::vector<std::vector<TorxValue>> out(static_cast<std::size_t>(r->Count()));
    for (int c = 0; c < r->Count(); ++c)
      for (int a = 0; a < r->GetArgsCount(c); ++a)
        out[static_cast<std::size_t>(c)].push_back(r->GetArg(c, a));
    return out;
  }
  std::vector<TorxValue> Command(int side, int code, std::vector<TorxValue> args = {}) {
    const auto r = Send(side, {{code, std::move(args)}});
    EXPECT_EQ(r.size(), 1u);
    return r.empty() ? std::vector<TorxValue>{} : r[0];
  }
  // One poll of every dispensing register of a side: register code -> reply
  // elements (the register echo left out), or the device error alone.
  std::map<std::int32_t, std::vector<TorxValue>> Poll(int side) {
    std::vector<std::pair<int, std::vector<TorxValue>>> cmds;
    for (const std::int32_t code : kPollRegisters) cmds.push_back({1, {orxRegFromCode(code)}});
    const auto replies = Send(side, cmds);
    EXPECT_EQ(replies.size(), std::size(kPollRegisters));
    std::map<std::int32_t, std::vector<TorxValue>> out;
    for (std::size_t i = 0; i < replies.size(); ++i) {
      std::vector<TorxValue> v = replies[i];
      if (!v.empty() && orxValueKind(v[0]) == TorxValueKind::Register) v.erase(v.begin());
      out[kPollRegisters[i]] = v;
    }
    return out;
  }

 private:
  TOrvexDevice dev_;
  bool sync_ = false;
};

std::vector<TorxValue> Ints(std::initializer_list<int> xs) {
  std::vector<TorxValue> v;
  for (int x : xs) v.push_back(TorxValue::Int(x));
  return v;
}

std::vector<TorxValue> Refusal(std::uint16_t code) { return {TorxValue::DevError({code})}; }

// The amount in a volume, mass or sum reply.
std::int64_t Amount(const std::vector<TorxValue>& reply) {
  return reply.empty() ? -1 : TDispenser::CountOf(reply[0]).value_or(-1);
}

// A dose of 10 litres on nozzle 1 of side 1, filled to the end and finished,
// as a client polls it: every poll is a packet, and every packet a step.
TEST(SimDevicePackets, FullFillOfTenLitres) {
  FuelPeer peer;
  auto poll = peer.Poll(1);
  EXPECT_EQ(poll[10], Ints({1, 0, 0, 0, 0}));
  EXPECT_EQ(poll[12], Ints({0}));
  EXPECT_EQ(poll[106], Ints({2}));
  EXPECT_EQ(Amount(poll[8]), 0);

  EXPECT_EQ(
      peer.Command(1, kCmdDose, {TorxValue::Int(1), TorxValue::Int(0, varByte), Money(10 * kUnit)}),
      std::vector<TorxValue>{});
  EXPECT_EQ(peer.Poll(1)[10], Ints({1, 2, 0, 0, 0}));
  poll = peer.Poll(1);
  EXPECT_EQ(poll[10], Ints({2, 0, 0, 0, 0}));
  EXPECT_EQ(poll[12], Ints({1, 0}));  // nozzle 1, fuel kind 0

  EXPECT_EQ(peer.Command(1, kCmdStart), std::vector<TorxValue>{});
  EXPECT_EQ(peer.Poll(1)[10], Ints({2, 3, 0, 0, 0}));
  std::int64_t last = -1;
  int polls = 0;
  for (; polls < 30; ++polls) {
    poll = peer.Poll(1);
    if (poll[10][0] != TorxValue::Int(sfFuel)) break;
    // The filling nozzle is off its hook; the volume only grows.
    EXPECT_EQ(poll[11], std::vector<TorxValue>{TorxValue::Int(1)});
    EXPECT_GE(Amount(poll[8]), last);
    last = Amount(poll[8]);
  }
  EXPECT_GE(polls, 9);  // a litre a packet
  EXPECT_EQ(poll[10], Ints({4, 0, 0, 0, 0}));
  EXPECT_EQ(poll[11], std::vector<TorxValue>{TorxValue::Int(0)});
  // Volume, then the active nozzle, then the value at blocking.
  EXPECT_EQ(Amount(poll[8]), 10 * kUnit);
  EXPECT_EQ(poll[8][1], TorxValue::Int(1));
  EXPECT_EQ(Amount({poll[8][2]}), 0);
  EXPECT_EQ(Amount(poll[9]), 75530);      // 10 l at 755.3 kg/m3
  EXPECT_EQ(Amount(poll[576]), 5230000);  // 10 l at 52.30

  // Stopped at the dose: another stop makes no sense.
  EXPECT_EQ(peer.Command(1, kCmdStop), Refusal(4));
  EXPECT_EQ(peer.Command(1, kCmdFinish), std::vector<TorxValue>{});
  EXPECT_EQ(peer.Poll(1)[10], Ints({4, 1, 0, 0, 0}));
  poll = peer.Poll(1);
  EXPECT_EQ(poll[10], Ints({1, 0, 0, 0, 0}));
  // The counters keep the last fill until the next dose.
  EXPECT_EQ(Amount(poll[8]), 10 * kUnit);
  EXPECT_EQ(poll[12], Ints({1, 0}));
  // The other side saw none of it.
  EXPECT_EQ(peer.Poll(2)[10], Ints({1, 0, 0, 0, 0}));
}

// The logical device of the address is the side: polls, commands and the
// nozzle prices a dose takes all follow it.
TEST(SimDevicePackets, TheAddressedLogicalDeviceIsTheSide) {
  TDeviceOptions o = FuelPeer::Options();
  o.sides = 3;
  o.nozzlesPerSide = 3;
  FuelPeer peer(o);
  // A price written in the nozzle field alone lands on the addressed side.
  const TorxValue price2 = orxBuildRegAddr(124, {2, 2});
  EXPECT_EQ(peer.Command(2, 2, {price2, Money(600000)}), std::vector<TorxValue>{});
  const auto side2 = peer.Command(1, 1, {orxBuildRegAddr(124, {1, 2, 2, 2})});
  ASSERT_EQ(side2.size(), 2u);
  EXPECT_EQ(Amount({side2[1]}), 600000);
  const auto side1 = peer.Command(1, 1, {price2});
  ASSERT_EQ(side1.size(), 2u);
  EXPECT_NE(Amount({side1[1]}), 600000);

  EXPECT_EQ(peer.Command(2, kCmdDose, {TorxValue::Int(2), TorxValue::Int(2), Money(30 * kUnit)}),
            std::vector<TorxValue>{});
  EXPECT_EQ(peer.Command(2, kCmdStart), std::vector<TorxValue>{});
  auto poll = peer.Poll(2);
  for (int i = 0; i < 10 && poll[10][0] != TorxValue::Int(sfStop); ++i) poll = peer.Poll(2);
  EXPECT_EQ(poll[10], Ints({4, 0, 0, 0, 0}));
  EXPECT_EQ(Amount(poll[576]), 30 * kUnit);
  EXPECT_EQ(Amount(poll[8]), kUnit / 2);  // 30 roubles at 60.00
  EXPECT_EQ(poll[12], Ints({2, 1}));
  EXPECT_EQ(peer.Poll(1)[10], Ints({1, 0, 0, 0, 0}));
  EXPECT_EQ(peer.Poll(3)[10], Ints({1, 0, 0, 0, 0}));

  // A side field still names its own side, whatever the address says.
  const auto viaField = peer.Command(1, 1, {orxBuildRegAddr(10, {1, 2})});
  ASSERT_EQ(viaField.size(), 6u);
  EXPECT_EQ(viaField[1], TorxValue::Int(sfStop));
  // A logical device past the sides: registers unsupported, commands malformed.
  EXPECT_EQ(peer.Command(4, 1, {orxRegFromCode(10)}), Refusal(5));
  EXPECT_EQ(peer.Command(4, 1, {orxRegFromCode(106)}), Refusal(5));
  EXPECT_EQ(peer.Command(4, kCmdStart), Refusal(3));
}

// Nozzle k is bit k - 1: nozzles 1 to 8 in the low byte, 9 to 16 in the high one.
TEST(SimDevicePackets, NozzleSetsAsBitFields) {
  FuelPeer peer;
  const struct {
    TNozzleSetKind kind;
    std::int32_t reg;
  } sets[] = {
      {TNozzleSetKind::Lifted, 11}, {TNozzleSetKind::Alarm, 14}, {TNozzleSetKind::Lost, 528}};
  for (const auto& s : sets) {
    SCOPED_TRACE(s.reg);
    peer.Device().SetNozzles(2, s.kind, 0x0101);  // nozzles 1 and 9
    auto poll = peer.Poll(2);
    EXPECT_EQ(poll[s.reg], std::vector<TorxValue>{TorxValue::Int(0x0101)});
    for (const auto& other : sets) {
      if (other.reg != s.reg) {
        EXPECT_EQ(poll[other.reg], std::vector<TorxValue>{TorxValue::Int(0)});
      }
    }
    EXPECT_EQ(peer.Poll(1)[s.reg], std::vector<TorxValue>{TorxValue::Int(0)});
    peer.Device().SetNozzles(2, s.kind, 0);
  }
  // Filling through nozzle 2 lifts bit 1, next to the nozzle lifted by hand.
  peer.Device().SetNozzles(1, TNozzleSetKind::Lifted, 0x8000);
  peer.Command(1, kCmdDose, {TorxValue::Int(2), TorxValue::Int(0), Money(5 * kUnit)});
  peer.Command(1, kCmdStart);
  peer.Device().AdvanceFuel(2);
  EXPECT_EQ(peer.Poll(1)[11], std::vector<TorxValue>{TorxValue::Int(0x8002)});
  // A lost nozzle takes no dose.
  peer.Device().SetNozzles(2, TNozzleSetKind::Lost, 0x0002);
  EXPECT_EQ(peer.Command(2, kCmdDose, {TorxValue::Int(2), TorxValue::Int(0), Money(5 * kUnit)}),
            Refusal(4));
}

// A block keeps the state pair and the counters of its moment.
TEST(SimDevicePackets, BlockStopsTheFillAndKeepsItsMoment) {
  FuelPeer peer;
  peer.Command(1, kCmdDose, {TorxValue::Int(1), TorxValue::Int(0), Money(10 * kUnit)});
  peer.Command(1, kCmdStart);
  peer.Device().AdvanceFuel(4);  // settled, then two litres
  EXPECT_EQ(peer.Command(1, kCmdBlock), std::vector<TorxValue>{});
  auto poll = peer.Poll(1);
  EXPECT_EQ(poll[10], Ints({3, 4, 3, 0, sbExternal}));
  ASSERT_EQ(poll[8].size(), 3u);
  const std::int64_t atBlock = Amount({poll[8][2]});
  EXPECT_GT(atBlock, 0);
  peer.Device().AdvanceFuel(3);
  poll = peer.Poll(1);
  EXPECT_EQ(poll[10], Ints({4, 0, 3, 0, sbExternal}));
  EXPECT_EQ(Amount({poll[8][2]}), atBlock);
  EXPECT_EQ(peer.Command(1, kCmdRefill), Refusal(4));
  EXPECT_EQ(peer.Command(1, kCmdUnblock), std::vector<TorxValue>{});
  EXPECT_EQ(peer.Poll(1)[10][4], TorxValue::Int(sbNone));
  EXPECT_EQ(peer.Command(1, kCmdRefill), std::vector<TorxValue>{});
}

TEST(SimDevicePackets, DisplayText) {
  FuelPeer peer;
  const std::string attrs("\x01\x00\x98\xFF", 4);
  EXPECT_EQ(
      peer.Command(1, 68, {TorxValue::Str("АИ-95\n52.30"), TorxValue::Str(Cp1251ToUtf8(attrs))}),
      std::vector<TorxValue>{});
  EXPECT_EQ(peer.Device().DisplayText(), "АИ-95\n52.30");
  EXPECT_EQ(peer.Device().DisplayAttributes(), attrs);
  EXPECT_EQ(peer.Command(1, 68, {TorxValue::Str("")}), std::vector<TorxValue>{});
  EXPECT_EQ(peer.Device().DisplayText(), "");
  EXPECT_EQ(peer.Device().DisplayAttributes(), "");
  // Malformed: nothing changes.
  EXPECT_EQ(peer.Command(1, 68, {TorxValue::Int(5)}), Refusal(3));
  EXPECT_EQ(peer.Command(1, 68, {}), Refusal(3));
  EXPECT_EQ(peer.Command(1, 68, {TorxValue::Str("a"), TorxValue::Str("b"), TorxValue::Str("c")}),
            Refusal(3));
  EXPECT_EQ(peer.Device().DisplayText(), "");
}

// Unknown commands, malformed known ones, registers a firmware lacks, and
// kinds that do not dispense.
TEST(SimDevicePackets, Refusals) {
  const auto i = [](int v) { return TorxValue::Int(v); };
  struct Case {
    const char* name;
    std::int32_t deviceType;
    int code;
    std::vector<TorxValue> args;
    std::uint16_t error;
  };
  const Case cases[] = {
      {"unknown command", 52, 77, {}, 2},
      {"unknown command with arguments", 52, 1000, {i(1), i(2)}, 2},
      {"start with an argument", 52, kCmdStart, {i(1)}, 3},
      {"block with an argument", 52, kCmdBlock, {i(1)}, 3},
      {"dose without arguments", 52, kCmdDose, {}, 3},
      {"dose on nozzle 3 of 2", 52, kCmdDose, {i(3), i(0), i(5)}, 3},
      {"read without a register", 52, 1, {}, 3},
      {"read of a number", 52, 1, {i(10)}, 3},
      {"write of a number", 52, 2, {i(10), i(1)}, 3},
      {"poll registers are read-only", 52, 2, {orxRegFromCode(10), i(1)}, 8},
      {"a 612-44 dispenses", 54, kCmdFinish, {}, 4},
      {"a 557Р2ВзМ-014 does not", 56, kCmdStart, {}, 2},
      {"nor a converter", 0, kCmdDose, {i(1), i(0), i(5)}, 2},
      {"a converter has no display", 0, 68, {TorxValue::Str("x")}, 2},
      {"no poll register without sides", 56, 1, {orxRegFromCode(8)}, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TDeviceOptions o = FuelPeer::Options();
    o.deviceType = c.deviceType;
    FuelPeer peer(o);
    EXPECT_EQ(peer.Command(1, c.code, c.args), Refusal(c.error));
  }
}

// A firmware without one of the poll registers answers "not supported" for it
// alone; the rest of the poll is whole.
TEST(SimDevicePackets, LeftOutPollRegister) {
  for (const std::int32_t missing : kPollRegisters) {
    SCOPED_TRACE(missing);
    TDeviceOptions o = FuelPeer::Options();
    o.missingRegisters = {missing};
    FuelPeer peer(o);
    const auto poll = peer.Poll(1);
    for (const auto& [code, reply] : poll) {
      if (code == missing) {
        EXPECT_EQ(reply, Refusal(5));
      } else {
        ASSERT_FALSE(reply.empty()) << code;
        EXPECT_NE(orxValueKind(reply[0]), TorxValueKind::DevError) << code;
      }
    }
  }
}

TEST(SimDevicePackets, ARestartFreesEverySide) {
  FuelPeer peer;
  peer.Command(1, kCmdDose, {TorxValue::Int(1), TorxValue::Int(0), Money(10 * kUnit)});
  peer.Command(1, kCmdStart);
  peer.Device().AdvanceFuel(4);
  EXPECT_EQ(peer.Device().FuelSide(1).cur, sfFuel);
  peer.Device().Restart();
  EXPECT_EQ(peer.Device().FuelSide(1).cur, sfReset);
  EXPECT_EQ(peer.Device().FuelSide(1).volume, 0);
}

// The program's own protocol against the device over a line: a dose in
// roubles on side 2 with a price of its own, started and polled to the end.
TEST(SimDevicePackets, ClientDoseOverTheLine) {
  TDeviceOptions o;
  o.fillRate = 2;
  testing::SimBench bench;
  bench.Start(o, testing::kAnsweredTimeoutMs);
  ASSERT_EQ(bench.Opened(), 0);
  TOrvexDevice& dev = bench.Device();
  TComCanal& canal = *bench.Canal();
  TProtoOrvex proto(&canal);
  const TorxAddress side2 = TorxAddress::Create(o.id, 2, addrID);
  ASSERT_EQ(proto.Init(side2, nullptr), 0);

  TParArray price(1);
  price[0].InitForWrite(orxBuildRegAddr(124, {2, 1}),
                        TorxValue::Currency(TCurrency::FromCount(500000)));
  ASSERT_EQ(proto.WriteParams(side2, price, nullptr), 0);
  ASSERT_EQ(price[0].Err, 0);
  TFuelDoseInfo dose;
  dose.nozzle = 1;
  dose.doseFlags = DoseFlag(dfRub);
  dose.volume = TCurrency::FromCount(100 * kUnit);
  ASSERT_EQ(proto.SetDose(side2, dose, nullptr), 0);
  TCmdRec start;
  start.Init(kCmdStart, {});
  ASSERT_EQ(proto.SendCmd(side2, start, nullptr), 0);
  EXPECT_EQ(start.Err, 0);
  // A command that makes no sense now comes back as the device's refusal.
  TCmdRec finish;
  finish.Init(kCmdFinish, {});
  ASSERT_EQ(proto.SendCmd(side2, finish, nullptr), 0);
  EXPECT_EQ(finish.Err, errDevice);
  EXPECT_EQ(finish.Err.GetDevErr(), TorxValue::DevError({4}));

  TParArray pars(3);
  pars[0].SetReg(10, 0, 1);
  pars[1].SetReg(576, 0, 1);
  pars[2].SetReg(8, 0, 1);
  for (int i = 0; i < 30; ++i) {
    ASSERT_EQ(proto.ReadParams(side2, pars, nullptr), 0);
    if (pars[0].Value.Get(0) == TorxValue::Int(sfStop) &&
        pars[0].Value.Get(1) == TorxValue::Int(sfNone))
      break;
  }
  EXPECT_EQ(pars[0].Value.Get(0), TorxValue::Int(sfStop));
  EXPECT_EQ(TDispenser::CountOf(pars[1].Value.Get(0)), 100 * kUnit);
  EXPECT_EQ(TDispenser::CountOf(pars[2].Value.Get(0)), 2 * kUnit);  // 100 roubles at 50.00
  EXPECT_EQ(dev.FuelSide(1).cur, sfReset);
}

}  // namespace
}  // namespace kelmar::sim
