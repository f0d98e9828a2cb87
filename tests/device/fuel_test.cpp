// Dispensing: how poll replies become the fill's information, and a whole
// fill against the simulator.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/exceptions.h"
#include "device/fuel_actions.h"
#include "support/device_fixture.h"

namespace kelmar {
namespace {

// Stands in for one register's answer to a poll: the code picks the register ApplyReplies maps,
// the elements become its value, and a non-ok err marks the whole register as failed.
TParRec Reply(std::int32_t code, std::vector<TorxValue> values, TErrCode err = errOk) {
  TParRec r;
  r.SetReg(code, 0, 1);
  r.Err = err;
  r.Value.data = std::move(values);
  return r;
}

// A device error carrying code 5, the refusal this file treats as an unsupported register
// (register 528 below).
TErrCode Unsupported() {
  TErrCode e;
  e.SetDevErr(TorxValue::DevError({5}));
  return e;
}

// Currency counts ten-thousandths, truncated toward zero by the cast: Cur(12.5) is 125000 and
// Cur(-1) is -10000.
constexpr TCurrency Cur(double v) { return TCurrency{static_cast<std::int64_t>(v * 10000)}; }

TEST(FuelPollReplies, ElementsIntoFields) {
  TFuelInfo info;
  TFuelMask mask = kFullFuelMask;
  // Every register is answered at once under the full mask, so one call shows each mapping: 8
  // fills volume, 9 mass, 576 the sum, 10 the status, 11 the raised nozzles, 12 the active nozzle,
  // 14 the alarms, 106 the nozzle count, while 528 fails.
  TActionFuelPoll::ApplyReplies(
      {Reply(8, {TorxValue::Currency(Cur(12.5)), TorxValue::Int(1), TorxValue::Currency(Cur(3))}),
       Reply(9, {TorxValue::Null(), TorxValue::Int(2)}),
       Reply(10, {TorxValue::Int(3), TorxValue::Null(), TorxValue::Null(), TorxValue::Null(), TorxValue::Int(2)}),
       Reply(11, {TorxValue::Int(0x0101)}), Reply(12, {TorxValue::Int(2)}), Reply(14, {TorxValue::Int(0)}),
       Reply(528, {}, Unsupported()), Reply(576, {TorxValue::Int(250), TorxValue::Int(1)}),
       Reply(106, {TorxValue::Int(4)})},
      mask, info);
  EXPECT_EQ(info.volume.value, Cur(12.5));
  EXPECT_EQ(info.volume.activeNozzle, 1);
  EXPECT_EQ(info.volume.valueBlock, Cur(3));
  EXPECT_EQ(info.mass.value, Cur(-1)) << "a missing first element reads -1";
  EXPECT_EQ(info.mass.valueBlock, Cur(-1));
  EXPECT_EQ(info.sum.value, Cur(250));
  EXPECT_EQ(info.status.curState, fsFuel);
  EXPECT_EQ(info.status.nextState, fsNone);
  EXPECT_EQ(info.status.blockState, bsExternal);
  // 0x0101 sets bits 0 and 8, and the list reads {1, 9}: bit n stands for nozzle n + 1.
  EXPECT_EQ(info.onNozzles.list, (std::set<int>{1, 9}));
  EXPECT_TRUE(info.alarmNozzles.list.empty());
  EXPECT_EQ(info.activeNozzle.num, 2);
  EXPECT_EQ(info.activeNozzle.fuel, -1);
  EXPECT_EQ(info.lostNozzles.err, errDevice);
  EXPECT_EQ(mask, kFullFuelMask & ~FuelBit(fmLost)) << "an unsupported register leaves the mask";
  EXPECT_EQ(info.NozzleCount, 4);
}

TEST(FuelPollReplies, NozzleCountBeyondWhatASideCanHaveIsRefused) {
  TFuelInfo info;
  TFuelMask mask = FuelBit(fmNozzleCount);
  // 100000 is past any nozzle count a side can have, so the reply is refused with EUserError
  // rather than stored.
  EXPECT_THROW(TActionFuelPoll::ApplyReplies({Reply(106, {TorxValue::Int(100000)})}, mask, info), EUserError);
}

TEST(FuelPollReplies, ElementsWithoutDefaultMustBeThere) {
  struct Case {
    TParRec reply;
    const char* text;
  };
  // The texts read "incomplete device reply: register N has no element K". Register 10 may leave
  // elements 1 to 3 null, as the first test does, but needs element 4; 8 needs its element 1; an
  // empty 11 lacks element 0; and a string where 12 wants a number counts as missing.
  const Case cases[] = {
      {Reply(10, {TorxValue::Int(1), TorxValue::Int(2)}), "Неполный ответ устройства: в регистре 10 нет элемента 4"},
      {Reply(8, {TorxValue::Currency(Cur(1))}), "Неполный ответ устройства: в регистре 8 нет элемента 1"},
      {Reply(11, {}), "Неполный ответ устройства: в регистре 11 нет элемента 0"},
      {Reply(12, {TorxValue::Str("x")}), "Неполный ответ устройства: в регистре 12 нет элемента 0"},
  };
  for (const Case& c : cases) {
    TFuelInfo info;
    TFuelMask mask = kFullFuelMask;
    try {
      TActionFuelPoll::ApplyReplies({c.reply}, mask, info);
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const EUserError& e) {
      EXPECT_STREQ(e.what(), c.text);
    }
  }
}

class FuelE2E : public DeviceChain {
 protected:
  void SetUp() override {
    // Register 528 is left out of the simulator so the first poll meets a refusal and drops fmLost
    // from mask_; setup mode is entered before any test runs.
    sim::TDeviceOptions o;
    o.missingRegisters = {528};
    Start(o);
    ASSERT_EQ(Enter().err, 0);
  }
  // One poll of side 1 with the mask the last poll left.
  TFuelInfo Poll() {
    TFuelInfo info;
    // Run waits for c; the callback copies the info and the narrowed mask out of the action before
    // passing completion on, and the last argument picks side 1.
    const Done d = Run([&](TCompleteEvent c) {
      Dev().FuelPoll(
          mask_,
          [&, c](TAction& a, const TErrCode& e) {
            auto& poll = dynamic_cast<TActionFuelPoll&>(a);
            info = poll.Info();
            mask_ = poll.FuelMask();
            c(a, e);
          },
          1);
    });
    EXPECT_EQ(d.err, 0) << d.text;
    return info;
  }
  // Polls until the status text shows, at most n times; the texts seen.
  std::vector<std::string> PollUntil(const std::string& text, int n = 50) {
    std::vector<std::string> seen;
    while (n-- > 0) {
      seen.push_back(Poll().status.StatusName());
      // The matching text stays as the last entry; if it never shows, all n texts come back with
      // no match, which the callers' front and back checks expose.
      if (seen.back() == text) break;
    }
    return seen;
  }
  Done Command(TFuelCmd cmd) {
    return Run([&](TCompleteEvent c) { Dev().FuelCmd(cmd, std::move(c), 1); });
  }
  TFuelMask mask_ = kFullFuelMask;
};

TEST_F(FuelE2E, TenLitresStartStopFinish) {
  using ::testing::ElementsAre;
  using ::testing::Contains;
  // The first status is "idle"; the later names are dose setting, ready to start, starting the
  // fill, filling, stopping, stopped and finishing.
  EXPECT_EQ(Poll().status.StatusName(), "Свободное состояние");
  EXPECT_EQ(mask_ & FuelBit(fmLost), 0) << "the unsupported register left the mask";

  TFuelDoseInfo dose;
  dose.nozzle = 1;
  dose.volume = Cur(10);
  dose.price = Cur(52.3);
  dose.density = Cur(-1);
  const Done d = Run([&](TCompleteEvent c) { Dev().SetDose(dose, std::move(c), 1); });
  ASSERT_EQ(d.err, 0) << d.text;
  // The price landed in register 124 at an address whose last part is the side, 1 here and 2 in
  // the broadcast test.
  EXPECT_EQ(device_->Value(orxRegCreate(124, {1, 1, 8, 1})), std::vector{TorxValue::Currency(Cur(52.3))});
  EXPECT_EQ(PollUntil("Готовность к запуску").front(), "Задание дозы");

  ASSERT_EQ(Command(fcStart).err, 0);
  const auto starting = PollUntil("Налив");
  EXPECT_EQ(starting.front(), "Запуск налива");
  EXPECT_EQ(starting.back(), "Налив");
  const TCurrency early = Poll().volume.value;
  const TFuelInfo filling = Poll();
  EXPECT_GT(filling.volume.value.count, early.count) << "the volume grows while filling";
  EXPECT_EQ(filling.activeNozzle.num, 1);

  ASSERT_EQ(Command(fcStop).err, 0);
  EXPECT_EQ(PollUntil("Налив остановлен").front(), "Останов налива");
  const TCurrency stopped = Poll().volume.value;
  EXPECT_LT(stopped.count, Cur(10).count);

  ASSERT_EQ(Command(fcFinish).err, 0);
  const auto finishing = PollUntil("Свободное состояние");
  EXPECT_EQ(finishing.front(), "Завершение налива");
  const TFuelInfo after = Poll();
  EXPECT_TRUE(after.status.IsFullReset());
  EXPECT_EQ(after.volume.value, stopped) << "the last fill stays until the next dose";
  // Price 52.3 enters as 523 / 10 on integer counts: 4 litres stopped (40000) give 40000 * 523 /
  // 10 = 2092000, a sum of 209.2.
  EXPECT_EQ(after.sum.value.count, stopped.count * 523 / 10) << "sum is volume times price";
}

// Without a known ID the requests go out broadcast; a side command still
// reaches its side.
TEST_F(FuelE2E, BroadcastDoseReachesItsSide) {
  Dev().SetID(0);
  TFuelDoseInfo dose;
  dose.nozzle = 1;
  dose.volume = Cur(5);
  dose.price = Cur(61.7);
  dose.density = Cur(-1);
  const Done d = Run([&](TCompleteEvent c) { Dev().SetDose(dose, std::move(c), 2); });
  ASSERT_EQ(d.err, 0) << d.text;
  // Side 2's price register holds the new price and side 1's does not, so the broadcast request
  // still reached only side 2's address.
  EXPECT_EQ(device_->Value(orxRegCreate(124, {1, 1, 8, 2})), std::vector{TorxValue::Currency(Cur(61.7))});
  EXPECT_NE(device_->Value(orxRegCreate(124, {1, 1, 8, 1})), std::vector{TorxValue::Currency(Cur(61.7))});
}

TEST_F(FuelE2E, CommandOutOfPlaceIsRefused) {
  const Done d = Command(fcStart);  // nothing to start
  EXPECT_EQ(d.err, errDevice);
  EXPECT_FALSE(d.text.empty());
}

TEST_F(FuelE2E, DisplayTextWithoutCarriageReturns) {
  const Done d = Run([&](TCompleteEvent c) {
    // "\r\n" must reach the display as a bare "\n"; the attributes {0, 1, 1} arrive as three raw
    // bytes, which is why the expected string gives its length and keeps the zero byte.
    Dev().SendText("Цена\r\n45,60", {0, 1, 1}, std::move(c));
  });
  ASSERT_EQ(d.err, 0) << d.text;
  EXPECT_EQ(device_->DisplayText(), "Цена\n45,60");
  EXPECT_EQ(device_->DisplayAttributes(), std::string("\x00\x01\x01", 3));
}

}  // namespace
}  // namespace kelmar

namespace kelmar {
namespace {

// A polling loop's channel: held open across the polls, released at the end,
// unless keep-alive holds it; both in turn with the other exchanges.
TEST_F(FuelE2E, PollLoopHoldsTheChannelAndReleasesIt) {
  TCanal& canal = *Driver().Canal();
  ASSERT_FALSE(canal.IsOpened()) << "each exchange closes what it opened";
  EXPECT_EQ(Run([&](TCompleteEvent c) { Dev().HoldCanal(std::move(c)); }).err, 0);
  EXPECT_TRUE(canal.IsOpened());
  Poll();
  Poll();
  EXPECT_TRUE(canal.IsOpened()) << "the polls leave a held channel open";
  Dev().ReleaseCanal();
  // The release goes through the device's queue; pumping the UI loop until it is idle lets the
  // close happen before the check.
  ASSERT_TRUE(ui_.processUntil([&] { return Dev().IsIdle(); }, std::chrono::seconds(10)));
  EXPECT_FALSE(canal.IsOpened());

  // SetOverMode(true) is the keep-alive mode: a release under it leaves the channel open, and it
  // is switched off again at the end.
  Dev().SetOverMode(true);
  EXPECT_EQ(Run([&](TCompleteEvent c) { Dev().HoldCanal(std::move(c)); }).err, 0);
  Dev().ReleaseCanal();
  ASSERT_TRUE(ui_.processUntil([&] { return Dev().IsIdle(); }, std::chrono::seconds(10)));
  EXPECT_TRUE(canal.IsOpened()) << "keep-alive keeps its channel";
  Dev().SetOverMode(false);
}

TEST_F(DeviceChain, HoldingAMissingPortFails) {
  Connect("/dev/kelmar-no-such-port", 300, prOrvex);
  const Done d = Run([&](TCompleteEvent c) { Dev().HoldCanal(std::move(c)); });
  EXPECT_NE(d.err, 0);
  EXPECT_FALSE(Driver().Canal()->IsOpened());
}

}  // namespace
}  // namespace kelmar
