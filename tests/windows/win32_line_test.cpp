// The channel and the three protocols over the Windows port, against the
// simulated device behind the COM port: the line settings each protocol
// needs (19200 8N1, 4800 7E2, 9600 8N1), reads, a signed write and setup
// mode switched on through "2.0" and through Iskra. One device serves the
// whole suite, so each test leaves setup mode as it found it (off).
#include <gtest/gtest.h>

#include <regex>

#include "common/cp1251.h"
#include "protocols/proto_20.h"
#include "protocols/proto_iskra.h"
#include "protocols/proto_orvex.h"
#include "support/temp_dir.h"
#include "support/timeouts.h"
#include "transport/canal.h"
#include "transport/port_error.h"
#include "windows/line_under_test.h"

namespace kelmar {
namespace {

class Win32Line : public ::testing::Test {
 protected:
  void SetUp() override {
    canal_.SetTimeout(testing::kSomeSilenceTimeoutMs);
    canal_.Log().SetFileName((dir_ / "exchange.txt").string());
    canal_.Log().SetActive(true);
    ASSERT_EQ(canal_.Open(), 0);
    addr_ = TorxAddress::Create(testing::SimId(), 1, addrID);
  }
  void TearDown() override {
    // Back to working mode for the next test, through the Orvex protocol.
    TProtoOrvex orvex(&canal_);
    orvex.Pass().fData = {testing::SimAdminPassword(), 0};
    if (orvex.Init(addr_, nullptr) == 0 && SetupRegister() != 0) {
      EXPECT_EQ(orvex.WriteParam(addr_, orxRegFromCode(614), TValueEx(TorxValue::Int(0)), nullptr), 0);
    }
    canal_.Close();
  }
  // Register 614 (setup mode) as the Orvex protocol reads it.
  std::int64_t SetupRegister() {
    TProtoOrvex orvex(&canal_);
    EXPECT_EQ(orvex.Init(addr_, nullptr), 0);
    TValueEx v;
    EXPECT_EQ(orvex.ReadParam(addr_, orxRegFromCode(614), v, nullptr), 0);
    return v.Count() ? v.AsInt64() : -1;
  }
  std::string Log() { return Cp1251ToUtf8(testing::ReadFileBytes(dir_ / "exchange.txt")); }

  testing::TempDir dir_;
  TComCanal canal_{testing::LinePort()};
  TorxAddress addr_;
};

TEST_F(Win32Line, ChannelOpensLogsAndCloses) {
  EXPECT_TRUE(canal_.IsOpened());
  EXPECT_FALSE(canal_.SetParams("19200-8-N-9", true));  // refused, nothing changes
  EXPECT_TRUE(canal_.SetParams("9600-8-N-1", true));    // already in force: not logged
  TProtoOrvex orvex(&canal_);
  std::int64_t id = 0;
  ASSERT_EQ(orvex.ReadID(id, nullptr), 0);
  EXPECT_EQ(id, testing::SimId());
  canal_.Close();
  EXPECT_FALSE(canal_.IsOpened());
  const std::string log = Log();
  EXPECT_TRUE(std::regex_search(log, std::regex(R"(\d\d:\d\d:\d\d\.\d\d\d \*\* Порт открыт \(9600-8-N-1\)\r\n)"))) << log;
  EXPECT_TRUE(std::regex_search(log, std::regex(R"(\*\* Порт закрыт\r\n)"))) << log;
  EXPECT_EQ(log.find("** Порт 9600-8-N-1"), std::string::npos) << log;
  // The Orvex protocol sets its own line.
  EXPECT_NE(log.find("** Порт 19200-8-N-1"), std::string::npos) << log;
  EXPECT_NE(log.find(">>"), std::string::npos);
  EXPECT_NE(log.find("<<"), std::string::npos);
  ASSERT_EQ(canal_.Open(), 0);  // for TearDown
}

TEST_F(Win32Line, ChannelOnAMissingPortNamesIt) {
  TComCanal missing("COM97");
  const TErrCode e = missing.Open();
  EXPECT_EQ(e.fCode, kPortNotFound);
  TProtoOrvex orvex(&missing);
  EXPECT_EQ(orvex.ErrToStrEx(e), "Порт COM97 не найден: такого порта нет в системе");
}

TEST_F(Win32Line, OrvexReadsAndSignsAWrite) {
  TProtoOrvex orvex(&canal_);
  ASSERT_EQ(orvex.Init(addr_, nullptr), 0);
  const TorxValue reg = orxRegFromCode(101);
  TValueEx before;
  ASSERT_EQ(orvex.ReadParam(addr_, reg, before, nullptr), 0);
  const std::int64_t value = before.AsInt64() == 6 ? 7 : 6;

  TErrCode e = orvex.WriteParam(addr_, reg, TValueEx(TorxValue::Int(value)), nullptr);
  EXPECT_EQ(orvex.ErrToStr(e, 2), "Требуется пароль администратора");
  orvex.Pass().fData = {testing::SimAdminPassword() + 1, 0};
  e = orvex.WriteParam(addr_, reg, TValueEx(TorxValue::Int(value)), nullptr);
  EXPECT_EQ(orvex.ErrToStr(e, 2), "Неверный пароль");
  orvex.Pass().fData = {testing::SimAdminPassword(), 0};
  ASSERT_EQ(orvex.WriteParam(addr_, reg, TValueEx(TorxValue::Int(value)), nullptr), 0);

  TValueEx after;
  ASSERT_EQ(orvex.ReadParam(addr_, reg, after, nullptr), 0);
  EXPECT_EQ(after.AsInt64(), value);
}

TEST_F(Win32Line, SetupModeThrough20At4800With7E2) {
  TProto20 p20(&canal_);
  std::int64_t id = 0;
  ASSERT_EQ(p20.ReadID(id, nullptr), 0);
  EXPECT_EQ(id, testing::SimId());
  p20.Pass().fData = {testing::SimAdminPassword(), 0};
  const TErrCode r = p20.WriteParam(id, TorxValue::Int(614), TorxValue::Int(1), nullptr);
  ASSERT_EQ(r, 0) << p20.ErrToStrEx(r);
  EXPECT_EQ(SetupRegister(), 1);
  const std::string log = Log();
  EXPECT_TRUE(std::regex_search(log, std::regex(R"(\*\* Порт 4800-7-E-2\r\n)"))) << log;
  EXPECT_TRUE(std::regex_search(log, std::regex(R"(\*\* Порт 19200-8-N-1\r\n)"))) << log;
}

TEST_F(Win32Line, SetupModeThroughIskraAt9600) {
  EXPECT_EQ(SetupRegister(), 0);  // the line is at 19200 now
  TProtoIskra iskra(&canal_);
  iskra.Pass().fData = {testing::SimAdminPassword() - 1, 0};
  TErrCode r = iskra.WriteParam(0, TorxValue::Int(614), TorxValue::Int(1), nullptr);
  EXPECT_EQ(iskra.ErrToStrEx(r), "Не задан или неверный пароль для записи");
  iskra.Pass().fData = {testing::SimAdminPassword(), 0};
  r = iskra.WriteParam(0, TorxValue::Int(614), TorxValue::Int(1), nullptr);
  ASSERT_EQ(r, 0) << iskra.ErrToStrEx(r);
  EXPECT_EQ(SetupRegister(), 1);
  EXPECT_TRUE(std::regex_search(Log(), std::regex(R"(\*\* Порт 9600-8-N-1\r\n)"))) << Log();
}

}  // namespace
}  // namespace kelmar
