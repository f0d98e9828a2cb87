// Switching setup mode on through "2.0" and Iskra, seen from the Orvex side,
// over the real port and channel against the simulator.
#include <gtest/gtest.h>

#include <regex>

#include "common/cp1251.h"
#include "protocols/proto_20.h"
#include "protocols/proto_iskra.h"
#include "protocols/proto_orvex.h"
#include "sim/sim_line.h"
#include "support/sim_bench.h"
#include "support/temp_dir.h"
#include "support/timeouts.h"

namespace kelmar {
namespace {

class SetupSwitch : public ::testing::Test {
 protected:
  // Restarts the bench with the given options, logging to exchange.txt in the temporary folder,
  // and refreshes the cached device and channel. A test may call it again to swap in a differently
  // configured simulator, as InterfaceConversionAndSilentDevice does.
  void Start(const sim::TDeviceOptions& options) {
    // Silences (lost replies, protocols not spoken) are part of these lines.
    bench_.Start(options, testing::kSomeSilenceTimeoutMs, dir_ / "exchange.txt");
    // A nonzero result stops the helper here, before the device and channel are cached, so both
    // stay at their previous values.
    ASSERT_EQ(bench_.Opened(), 0);
    device_ = &bench_.Device();
    canal_ = bench_.Canal();
  }
  // Register 614 as the Orvex protocol reads it.
  std::int64_t SetupRegisterViaOrvex() {
    TProtoOrvex orvex(canal_);
    // The address is built from the simulated device's own id, so the read follows whatever id the
    // options produced.
    const TorxAddress addr = TorxAddress::Create(device_->Options().id, 1, addrID);
    // EXPECT rather than ASSERT, because the helper returns a value; a failed Init still goes on
    // to the read.
    EXPECT_EQ(orvex.Init(addr, nullptr), 0);
    TValueEx v;
    EXPECT_EQ(orvex.ReadParam(addr, orxRegFromCode(614), v, nullptr), 0);
    return v.AsInt64();
  }
  // The exchange log is stored in CP1251; converting it lets the Cyrillic patterns in these tests
  // match.
  std::string Log() { return Cp1251ToUtf8(testing::ReadFileBytes(dir_ / "exchange.txt")); }

  testing::TempDir dir_;
  testing::SimBench bench_;
  sim::TOrvexDevice* device_ = nullptr;
  TComCanal* canal_ = nullptr;
};

TEST_F(SetupSwitch, By20WithTheId) {
  sim::TDeviceOptions o;
  o.adminPassword = 777;
  Start(o);
  TProto20 p20(canal_);
  std::int64_t id = 0;
  ASSERT_EQ(p20.ReadID(id, nullptr), 0);
  // With only the password set in the options, the device answers with id 123456, the address the
  // later tests write to directly.
  EXPECT_EQ(id, 123456);
  // 777 equals adminPassword, so the write to 614 is accepted after a single password exchange.
  p20.Pass().fData = {777, 0};
  const TErrCode r = p20.WriteParam(id, TorxValue::Int(614), TorxValue::Int(1), nullptr);
  ASSERT_EQ(r, 0) << p20.ErrToStrEx(r);
  EXPECT_EQ(device_->PasswordWrites20(), 1);
  // Reading 614 back over Orvex checks the device itself switched, not just the 2.0 reply.
  EXPECT_EQ(SetupRegisterViaOrvex(), 1);
  const std::string log = Log();
  // The log must show the port set to 4800-7-E-2, with a millisecond timestamp, and also to
  // 19200-8-N-1, as the two protocols take turns on one line.
  EXPECT_TRUE(std::regex_search(log, std::regex(R"(\d\d:\d\d:\d\d\.\d\d\d \*\* Порт 4800-7-E-2\r\n)")));
  EXPECT_TRUE(std::regex_search(log, std::regex(R"(\*\* Порт 19200-8-N-1\r\n)")));
  EXPECT_NE(log.find(" ** SetParamEx 614 (ID 123456)\r\n"), std::string::npos) << log;
}

TEST_F(SetupSwitch, PasswordIsSentOncePerWindowAndAgainAfter47) {
  sim::TDeviceOptions o;
  o.adminPassword = 777;
  Start(o);
  TProto20 p20(canal_);
  p20.Pass().fData = {777, 0};
  ASSERT_EQ(p20.WriteParam(123456, TorxValue::Int(614), TorxValue::Int(1), nullptr), 0);
  ASSERT_EQ(p20.WriteParam(123456, TorxValue::Int(614), TorxValue::Int(0), nullptr), 0);
  // Both writes fall inside one password window, so the device saw the password only once.
  EXPECT_EQ(device_->PasswordWrites20(), 1);
  ASSERT_EQ(p20.WriteParam(123456, TorxValue::Int(47), TorxValue::Int(3), nullptr), 0);
  // Writing register 47 clears the password tick, which closes the window.
  EXPECT_EQ(p20.fPassTick, 0u);
  ASSERT_EQ(p20.WriteParam(123456, TorxValue::Int(614), TorxValue::Int(1), nullptr), 0);
  // With the window closed, the next 614 write sends the password again, making two in all.
  EXPECT_EQ(device_->PasswordWrites20(), 2);
  EXPECT_TRUE(device_->SetupMode());
}

TEST_F(SetupSwitch, NakToThePasswordStillCounts) {
  sim::TDeviceOptions o;
  o.adminPassword = 777;
  o.nakPassword20 = true;
  Start(o);
  TProto20 p20(canal_);
  p20.Pass().fData = {777, 0};
  // The device NAKs the password frame, yet the write still succeeds and setup mode turns on.
  EXPECT_EQ(p20.WriteParam(123456, TorxValue::Int(614), TorxValue::Int(1), nullptr), 0);
  EXPECT_TRUE(device_->SetupMode());
}

TEST_F(SetupSwitch, PasswordRefusalsAndNoPassword) {
  sim::TDeviceOptions o;
  o.adminPassword = 777;
  Start(o);
  TProto20 p20(canal_);
  p20.Pass().fData = {778, 0};
  // 778 differs from the device's 777, so the refusal comes back as a text through ErrToStrEx.
  TErrCode r = p20.WriteParam(123456, TorxValue::Int(614), TorxValue::Int(1), nullptr);
  EXPECT_EQ(p20.ErrToStrEx(r), "Пароль отклонен");
  p20.Pass().fData = {0, 0};  // none set: no password exchange at all
  r = p20.WriteParam(123456, TorxValue::Int(614), TorxValue::Int(1), nullptr);
  EXPECT_EQ(p20.ErrToStrEx(r), "Требуется пароль администратора");
  // Only the refused 778 attempt reached the device; the zero password sent nothing.
  EXPECT_EQ(device_->PasswordWrites20(), 1);
  EXPECT_FALSE(device_->SetupMode());
  // A short-form write refused for want of a password, with none to give.
  r = p20.WriteParam(123456, TorxValue::Int(52), TorxValue::Int(1), nullptr);
  // Register 52 takes the short form, whose refusal surfaces as the raw kNeedsPassword code.
  EXPECT_EQ(r, TProto20::kNeedsPassword);
}

TEST_F(SetupSwitch, ByIskraToAddressZero) {
  sim::TDeviceOptions o;
  o.adminPassword = 777;
  o.speaks20 = false;  // a device that only speaks Iskra
  Start(o);
  TProto20 p20(canal_);
  // Preset to 5 so that the Iskra read below is seen to overwrite it.
  std::int64_t id = 5;
  // A device that does not speak 2.0 stays silent, which gives errNoAnswer.
  EXPECT_EQ(p20.ReadID(id, nullptr), errNoAnswer);

  TProtoIskra iskra(canal_);
  id = 5;
  EXPECT_EQ(iskra.ReadID(id, nullptr), 0);
  // Iskra reports address 0, which becomes the target of the writes below.
  EXPECT_EQ(id, 0);
  iskra.Pass().fData = {776, 0};
  // 776 is wrong for the device's 777.
  TErrCode r = iskra.WriteParam(0, TorxValue::Int(614), TorxValue::Int(1), nullptr);
  EXPECT_EQ(iskra.ErrToStrEx(r), "Не задан или неверный пароль для записи");
  iskra.Pass().fData = {777, 0};
  r = iskra.WriteParam(0, TorxValue::Int(614), TorxValue::Int(1), nullptr);
  ASSERT_EQ(r, 0) << iskra.ErrToStrEx(r);
  EXPECT_TRUE(std::regex_search(Log(), std::regex(R"(\*\* Порт 9600-8-N-1\r\n)")));
  EXPECT_EQ(SetupRegisterViaOrvex(), 1);
}

TEST_F(SetupSwitch, InterfaceConversionAndSilentDevice) {
  sim::TDeviceOptions o;
  Start(o);
  TProto20 p20(canal_);
  EXPECT_EQ(p20.EnterSoprMode(), 0);
  TProtoIskra iskra(canal_);
  EXPECT_EQ(iskra.EnterSoprMode(), 0);
  // Sent without waiting: wait for the device to have seen them.
  EXPECT_TRUE(device_->WaitUntil([&] { return device_->InSoprMode(); }, std::chrono::seconds(5)));

  sim::TDeviceOptions mute;
  mute.speaks20 = false;
  mute.speaksIskra = false;
  // The second start replaces the device; device_ and canal_ now point at the mute one.
  Start(mute);
  std::int64_t id = 0;
  // A device speaking neither protocol gives errNoAnswer to both readers.
  EXPECT_EQ(TProto20(canal_).ReadID(id, nullptr), errNoAnswer);
  EXPECT_EQ(TProtoIskra(canal_).ReadID(id, nullptr), errNoAnswer);
}

// The three conversion packets go out back to back at 4800 baud; each must
// reach the device whole, in order, although the line takes its time.
TEST_F(SetupSwitch, InterfaceConversionBy20OverAPacedLine) {
  Start(sim::TDeviceOptions{});
  sim::TLineFaults paced;
  paced.baud = 4800;
  // The line is throttled after the start, so packets queued faster than 4800 baud sends them must
  // still arrive whole.
  bench_.Line().SetFaults(paced);
  TProto20 p20(canal_);
  EXPECT_EQ(p20.EnterSoprMode(), 0);
  EXPECT_TRUE(device_->WaitUntil([&] { return device_->InSoprMode(); }, std::chrono::seconds(5)));
}

}  // namespace
}  // namespace kelmar
