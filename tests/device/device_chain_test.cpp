// The mode-switching chains of the device object against the simulator, over
// the real port, channel and action queue.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "support/device_fixture.h"
#include "device/config_actions.h"
#include "device/driver.h"
#include "device/mode_actions.h"
#include "protocols/proto_factory.h"
#include "protocols/proto_orvex.h"
#include "sim/sim_line.h"
#include "support/timeouts.h"

namespace kelmar {
namespace {

using namespace std::chrono_literals;

TEST_F(DeviceChain, EnterThrough20ThenLeave) {
  sim::TDeviceOptions o;
  o.id = 1638;
  Start(o);
  const Done d = Enter();
  ASSERT_EQ(d.err, 0) << d.text;
  EXPECT_EQ(Dev().ID(), 1638);
  EXPECT_EQ(Dev().DevType(), dv740);
  EXPECT_EQ(ProtoTypeOf(Driver().Proto().get()), prOrvex);
  EXPECT_TRUE(device_->SetupMode());
  EXPECT_EQ(device_->PasswordWrites20(), 0);

  const Done left = Run([&](TCompleteEvent c) { Dev().LeaveSetupMode(std::move(c)); });
  ASSERT_EQ(left.err, 0) << left.text;
  EXPECT_FALSE(device_->SetupMode());
}

// A mode switch asked for while another runs is refused through its own
// completion; the running chain still ends once, with its own result.
TEST_F(DeviceChain, SecondModeSwitchIsRefusedWhileOneRuns) {
  const std::vector<std::pair<const char*, std::function<void(TDev740&, TCompleteEvent)>>> seconds = {
      {"EnterSetupMode", [](TDev740& d, TCompleteEvent c) { d.EnterSetupMode(std::move(c), false); }},
      {"LeaveSetupMode", [](TDev740& d, TCompleteEvent c) { d.LeaveSetupMode(std::move(c)); }},
      {"EnterSoprMode", [](TDev740& d, TCompleteEvent c) { d.EnterSoprMode(std::move(c)); }},
  };
  for (const auto& [name, second] : seconds) {
    SCOPED_TRACE(name);
    Start(sim::TDeviceOptions{});
    int firstCalls = 0, secondCalls = 0;
    TErrCode firstErr = errNotProcessed;
    std::string secondText;
    Dev().EnterSetupMode([&](TAction&, const TErrCode& e) {
      ++firstCalls;
      firstErr = e;
    }, false);
    EXPECT_TRUE(Dev().ModeSwitching());
    second(Dev(), [&](TAction& a, const TErrCode& e) {
      ++secondCalls;
      secondText = a.ErrToStr(e, -1);
    });
    ASSERT_TRUE(ui_.processUntil([&] { return firstCalls > 0 && secondCalls > 0; }, 60s));
    ASSERT_TRUE(ui_.processUntil([&] { return Dev().IsIdle(); }, 10s));
    EXPECT_EQ(firstCalls, 1);
    EXPECT_EQ(secondCalls, 1);
    EXPECT_EQ(firstErr, errOk);
    EXPECT_EQ(secondText, kModeSwitchBusyText);
    EXPECT_TRUE(device_->SetupMode()) << "the first chain ran to its end";
    EXPECT_FALSE(Dev().ModeSwitching());
    EXPECT_EQ(ProtoTypeOf(Driver().Proto().get()), prOrvex);
  }
}

TEST_F(DeviceChain, IskraWhen20IsSilent) {
  sim::TDeviceOptions o;
  o.speaks20 = false;
  o.adminPassword = 55;
  Start(o, testing::kSomeSilenceTimeoutMs);
  Dev().SetPass(55);
  const Done d = Enter();
  ASSERT_EQ(d.err, 0) << d.text;
  EXPECT_TRUE(device_->SetupMode());
  EXPECT_EQ(Dev().ID(), 123456);  // read through Orvex after the switch
}

TEST_F(DeviceChain, SilentDeviceFailsAfterTheFallbacks) {
  sim::TDeviceOptions o;
  o.speaks20 = false;
  o.speaksIskra = false;
  Start(o, testing::kSilenceTimeoutMs);
  sim::TLineFaults silent;
  silent.silent = true;
  line_->SetFaults(silent);
  const Done d = Enter();
  EXPECT_EQ(d.err, errNoAnswer);
  EXPECT_EQ(d.text, "Устройство не отвечает");
  EXPECT_EQ(Dev().ID(), 0);
}

TEST_F(DeviceChain, KindFromRegister54) {
  sim::TDeviceOptions converter;
  converter.deviceType = 0;  // no register 54
  Start(converter);
  ASSERT_EQ(Enter().err, 0);
  EXPECT_EQ(Dev().DevType(), dv288);

  TearDown();
  sim::TDeviceOptions odd;
  odd.deviceType = 77;
  Start(odd);
  const Done d = Enter();
  EXPECT_EQ(d.err, errText);
  EXPECT_EQ(d.text, "Неизвестный тип устройства: 77");
  EXPECT_EQ(Dev().ID(), 0);
}

// Whether the device must be taken back to working mode after the entry
// chain: a "740", and any device whose kind stayed unknown once the
// setup-mode request had gone out; not another kind, nor a device that never
// got the request.
TEST_F(DeviceChain, WhoMustLeaveSetupModeAfterTheEntry) {
  struct Case {
    const char* what;
    std::int32_t deviceType;
    bool type54Unavailable;
    bool silent;
    bool mustLeave;
  };
  const Case cases[] = {
      {"740", 52, false, false, true},
      {"612-44", 54, false, false, false},
      {"unknown kind 77", 77, false, false, true},
      {"kind register unreadable", 52, true, false, true},
      {"silent line", 52, false, true, false},
  };
  for (const Case& c : cases) {
    TearDown();
    sim::TDeviceOptions o;
    o.deviceType = c.deviceType;
    if (c.silent) o.speaks20 = o.speaksIskra = false;
    Start(o, c.silent ? testing::kSilenceTimeoutMs : testing::kAnsweredTimeoutMs);
    if (c.silent) {
      sim::TLineFaults silent;
      silent.silent = true;
      line_->SetFaults(silent);
    }
    if (c.type54Unavailable) {
      sim::TRegisterDef kind;
      kind.code = 54;
      kind.access = sim::TRegAccess::ReadOnly;
      kind.temporarilyUnavailable = true;
      device_->Define(kind);
    }
    Enter();
    EXPECT_EQ(Dev().MustLeaveSetupMode(), c.mustLeave) << c.what;
  }
}

TEST_F(DeviceChain, SoprModeTellsA740InEveryProtocol) {
  Start(sim::TDeviceOptions{});
  ASSERT_EQ(Enter().err, 0);
  const Done d = Run([&](TCompleteEvent c) { Dev().EnterSoprMode(std::move(c)); });
  EXPECT_EQ(d.err, 0) << d.text;
  EXPECT_TRUE(device_->InSoprMode());
}

TEST_F(DeviceChain, WrongPasswordStopsTheChainWithItsText) {
  sim::TDeviceOptions o;
  o.adminPassword = 55;
  Start(o);
  Dev().SetPass(56);
  const Done d = Enter();
  EXPECT_EQ(d.text, "Пароль отклонен");
  EXPECT_FALSE(device_->SetupMode());
}

TEST_F(DeviceChain, ThroughTheConverterKeepsTheLineAlive) {
  Start(sim::TDeviceOptions{});
  const Done d = Run([&](TCompleteEvent c) { Dev().EnterSetupMode(std::move(c), true); });
  ASSERT_EQ(d.err, 0) << d.text;
  EXPECT_TRUE(Dev().OverMode());
  EXPECT_TRUE(Driver().Canal()->IsOpened());  // held open between actions
  EXPECT_TRUE(device_->InSoprMode());        // the converter was put into pass-through first
  // A keep-alive ping goes out through the queue (a lone 0x00 the device ignores).
  const int before = device_->RequestsSeen();
  Dev().SendPing();
  TValueEx v;
  ASSERT_EQ(Run([&](TCompleteEvent c) { Dev().LeaveSetupMode(std::move(c)); }).err, 0);
  EXPECT_GT(device_->RequestsSeen(), before);
  Dev().SetOverMode(false);
  EXPECT_FALSE(Dev().OverMode());
  EXPECT_FALSE(Driver().Canal()->IsOpened());
}

// The keep-alive runs on the UI thread while the worker may be mid-exchange:
// a ping, a protocol change and the device's end must touch nothing the
// worker is using (the thread sanitizer preset runs this suite).
TEST_F(DeviceChain, KeepAliveLeavesTheWorkersExchangeAlone) {
  Start(sim::TDeviceOptions{});
  ASSERT_EQ(Run([&](TCompleteEvent c) { Dev().EnterSetupMode(std::move(c), true); }).err, 0);
  auto wait = [&](bool& done) { ASSERT_TRUE(ui_.processUntil([&] { return done; }, std::chrono::seconds(30))); };
  for (int round = 0; round < 3; ++round) {
    // The timer's tick during a signed write.
    bool written = false;
    TErrCode result = errNotProcessed;
    TParRec rec;
    rec.InitForWrite(orxRegFromCode(222), TorxValue::Int(2220 + round));
    Dev().WriteParam({rec}, [&](TAction&, const TErrCode& e) {
      result = e;
      written = true;
    });
    Dev().SendPing();
    wait(written);
    EXPECT_EQ(result, errOk);

    // The next chain switches protocols while the worker still reads.
    bool read = false;
    Dev().ReadConfig([&](TAction&, const TErrCode& e) {
      result = e;
      read = true;
    });
    Dev().ChangeProto(pr20);
    wait(read);
    EXPECT_EQ(result, errOk) << "the line changed under the running read";
    Dev().ChangeProto(prOrvex);
  }
  Dev().SendPing();
  TCanal& canal = *Driver().Canal();
  Driver().SetDevice(nullptr);  // ends while a ping may still be on the line
  EXPECT_FALSE(canal.IsOpened());
}

TEST_F(DeviceChain, ReadConfigurationIntoTheDocument) {
  Start(sim::TDeviceOptions{});
  ASSERT_EQ(Enter().err, 0);
  const Done d = Run([&](TCompleteEvent c) { Dev().ReadConfig(std::move(c)); });
  ASSERT_EQ(d.err, 0) << d.text;
  TXmlTree& doc = *Driver().XmlTree();
  EXPECT_EQ(doc.ID(), 123456);
  EXPECT_EQ(doc.DevTypeName(), "740");
  EXPECT_EQ(doc.ProtoName(), "Orvex");
  EXPECT_TRUE(doc.AllowFueling());
  const pugi::xml_node common = doc.Root().child("Common");
  EXPECT_EQ(common.attribute("scheme").as_int(), 1);
  EXPECT_EQ(common.attribute("sideCount").as_int(), 2);
  EXPECT_EQ(common.attribute("protoInfoReg").as_int(), 616);
  EXPECT_EQ(common.attribute("protoInfoGroup").as_int(), 8);
  std::vector<std::string> protos;
  for (const auto& p : common.children("Proto")) protos.push_back(p.attribute("name").as_string());
  EXPECT_EQ(protos, (std::vector<std::string>{"2-Н", "Ifsf", "Орвекс", "2.0"}));
  const auto sides = doc.Sides();
  ASSERT_EQ(sides.size(), 2u);
  EXPECT_EQ(sides[1].attribute("addr").as_int(), 2);
  EXPECT_EQ(sides[1].attribute("channel").as_int(), 1);
  EXPECT_STREQ(sides[1].attribute("IFSFAddr").as_string(), "1.18");
  EXPECT_STREQ(sides[1].attribute("protoName").as_string(), "Ifsf");
  const auto nozzles = TXmlTree::Nozzles(sides[1]);
  ASSERT_EQ(nozzles.size(), 2u);
  EXPECT_EQ(nozzles[1].attribute("addr").as_int(), 4);  // numbered through all sides
  EXPECT_EQ(nozzles[1].attribute("mode").as_int(), 0);
  EXPECT_EQ(TActionReadConfig::DocumentChannel(2, 3, 2, 2), 5);
  EXPECT_EQ(TActionReadConfig::DocumentChannel(2, 4, 2, 2), 7);
}

TEST(CmdDevice, NamesAndExactLookup) {
  EXPECT_EQ(CmdDeviceName(dv740), "740");
  EXPECT_EQ(CmdDeviceName(dv61244), "612-44");
  EXPECT_EQ(CmdDeviceByName("288"), dv288);
  EXPECT_EQ(CmdDeviceByName("none"), dvNull);
  EXPECT_FALSE(CmdDeviceByName("r2vzm"));  // case matters
  EXPECT_FALSE(CmdDeviceByName(" 740"));
  EXPECT_EQ(TActionReadDevInfo::KindFromType(23), dv288);
  EXPECT_EQ(TActionReadDevInfo::KindFromType(56), dvR2VzM);
}

}  // namespace
}  // namespace kelmar
