#include "protocols/proto_20.h"

#include <gtest/gtest.h>

#include "sim/orvex_device.h"
#include "sim/sim_line.h"
#include "support/pty_peer.h"
#include "support/temp_dir.h"
#include "support/timeouts.h"

namespace kelmar {
namespace {

std::string Hex(const std::string& s) { return orxBinToHex(s); }

TEST(Proto20Packet, AddressBlocks) {
  const struct {
    std::int64_t id;
    int addr;
    const char* hex;
  } table[] = {
      {0, 0, "02"},       {0, -3, "02"},       {0, 1, "02215E"},
      {0, 15, "022F50"},  {0, 16, "07215E"},   {0, 30, "072F50"},
      {0, 31, "08215E"},  {0, 225, "142F50"},  {0, 226, "02"},
      {123, 5, "025E21304F304F304F304F304F304F304F314E324D334C"},
  };
  for (const auto& c : table) EXPECT_EQ(Hex(TProto20::AddressBlock(c.id, c.addr)), c.hex) << c.addr;
}

TEST(Proto20Packet, CheckByteVectors) {
  // 0x57 ^ 0x31 ^ 0x3F ^ 0x03 = 0x5A, with bit 6 set.
  EXPECT_EQ(Hex(TProto20::BuildPacket(0, 0, "W1?")), "7F025728314E3F4003035A");
  // Address 15: 0x2F ^ 0x4E ^ 0x03 = 0x62.
  EXPECT_EQ(Hex(TProto20::BuildPacket(0, 15, "N")), "7F022F504E31030362");
  EXPECT_EQ(TProto20::CheckByte(orxHexToBin("7F02030300")), 0x43);  // no data: only the end byte
}

TEST(Proto20Reply, Completeness) {
  TComCanal canal("unused");
  TProto20 proto(&canal);
  TCommonLogger& log = canal.Log();
  const std::string data = TProto20::BuildPacket(0, 0, "123");
  const std::string reply = "\x7F\x02" + data.substr(2);  // a data reply is framed alike
  const std::pair<std::string, bool> table[] = {
      {"", false},
      {"\x06", true},
      {"\x15", true},
      {"\x18", true},
      {"\x07", false},
      {"\x7F", false},
      {"\x7F\x06", true},
      {"\x7F\x18", true},
      {"\x06\x06", false},
      {reply, true},
      {reply.substr(1), true},  // without the leading 0x7F
      {reply.substr(0, reply.size() - 1), false},
      {reply.substr(0, reply.size() - 1) + "\x01", false},
  };
  for (auto [rx, complete] : table) EXPECT_EQ(proto.CheckAnswer(rx, log), complete) << Hex(rx);
}

TEST(Proto20Reply, Decoding) {
  std::string data;
  EXPECT_EQ(TProto20::DecodeReply("", false, data), errNoAnswer);
  EXPECT_EQ(TProto20::DecodeReply("\x06", false, data), 0);
  EXPECT_EQ(TProto20::DecodeReply("\x7F\x06", true, data), 0);
  TErrCode nak = TProto20::DecodeReply("\x7F\x15", false, data);
  EXPECT_EQ(nak, errDevice);
  EXPECT_EQ(nak.GetDevErr(), TorxValue::Int(21));
  TComCanal canal("unused");
  TProto20 proto(&canal);
  EXPECT_EQ(proto.ErrToStrEx(nak), "Данные не приняты");
  EXPECT_EQ(TProto20::DecodeReply("\x18", false, data).GetDevErr(), TorxValue::Int(24));
  EXPECT_EQ(TProto20::DecodeReply("\x07", false, data), errBadAnswer);

  auto reply = [](const std::string& chars) {
    std::string p = TProto20::BuildPacket(0, 0, chars);
    return p;  // 0x7F 0x02 pairs 0x03 0x03 check: the data reply form
  };
  EXPECT_EQ(TProto20::DecodeReply(reply("123456"), false, data), 0);
  EXPECT_EQ(data, "123456");
  std::string odd = reply("12");
  odd.insert(3, "\x31");  // one byte too many between header and end
  EXPECT_EQ(TProto20::DecodeReply(odd, false, data), errBadAnswer);
  EXPECT_EQ(TProto20::DecodeReply(reply("SA7"), true, data).GetDevErr(), TorxValue::Int(-107));
  EXPECT_EQ(TProto20::DecodeReply(reply("SA12Q5"), true, data).GetDevErr(), TorxValue::Int(-112));
  EXPECT_EQ(TProto20::DecodeReply(reply("T9"), true, data).GetDevErr(), TorxValue::Int(-209));
  EXPECT_EQ(TProto20::DecodeReply(reply("SAx"), true, data), errParse);
  EXPECT_EQ(TProto20::DecodeReply(reply("SA7"), false, data), 0);  // only long replies say S/T
}

TEST(Proto20Values, LongValueTextBothWays) {
  const std::pair<const char*, const char*> encode[] = {
      {"12.50", "A1250D2"}, {"1000", "A1C3"}, {"100", "A100"},   {"-5", "B5"},
      {"0,001", "A1D3"},    {"1|2", "A1A2"},  {"1.5E3", "A15C2"}, {"0", "A0"},
      {"007", "A7"},        {"1", "A1"}};
  for (const auto& [text, items] : encode) {
    std::string got;
    ASSERT_TRUE(TProto20::EncodeLongValue(text, got)) << text;
    EXPECT_EQ(got, items) << text;
  }
  for (const char* bad : {"", "abc", "1|", "1e", "1E-99999999999999", "1.2.3", "--1", "1e400"}) {
    std::string got;
    EXPECT_FALSE(TProto20::EncodeLongValue(bad, got)) << bad;
  }

  const std::pair<const char*, const char*> decode[] = {
      {"A1250D2", "12.50"}, {"A1C3", "1000"},     {"B5", "-5"},        {"EA7", "0|7"},
      {"G", "0|0|0"},       {"A1D5", "0.00001"},  {"A1C20", "1E20"},   {"A15C2A3", "1500|3"},
      {"O", "0|0|0|0|0|0|0|0|0|0|0"},             {"A123456789012345D20", "123456789012345E-20"}};
  for (const auto& [items, text] : decode) {
    std::string got;
    ASSERT_TRUE(TProto20::DecodeLongItems(items, got)) << items;
    EXPECT_EQ(got, text) << items;
  }
  std::string got;
  EXPECT_FALSE(TProto20::DecodeLongItems("X1", got));
  EXPECT_FALSE(TProto20::DecodeLongItems("A", got));
}

TEST(Proto20Values, CodesDescriptionsAndTexts) {
  EXPECT_EQ(TProto20::ShortCode(48), "0");
  EXPECT_EQ(TProto20::ShortCode(93), "]");
  EXPECT_EQ(TProto20::ShortCode(94), "^0");
  EXPECT_EQ(TProto20::ShortCode(139), "^]");
  EXPECT_TRUE(TProto20::HasShortForm(48));
  EXPECT_FALSE(TProto20::HasShortForm(140));
  EXPECT_EQ(TProto20::DescSuffix(123, 0), " (ID 123)");
  EXPECT_EQ(TProto20::DescSuffix(0, 5), " (Addr 5)");
  EXPECT_EQ(TProto20::DescSuffix(7, 5), " (ID 7   Addr 5)");
  EXPECT_EQ(TProto20::DescSuffix(0, 0), "");
  EXPECT_TRUE(TProto20::IsAdjustmentParam(74));
  EXPECT_FALSE(TProto20::IsAdjustmentParam(614));
  const std::pair<std::int64_t, const char*> texts[] = {
      {21, "Данные не приняты"},
      {-107, "Требуется пароль администратора"},
      {-108, "Выключен тумблер (провод) \"Настройка\""},
      {-302, "Неверный пароль"},
      {-412, "Требуется пароль юстировки"},
      {-413, "Требуется пароль №3"},
      {-420, "Требуется пароль №10"},
      {-421, "Обнаружена попытка подбора пароля"},
      {-999, "Ошибка с кодом -999"},
  };
  for (const auto& [v, t] : texts) EXPECT_EQ(TProto20::ErrText(v), t) << v;
}

// Behind a converter that returns every request, a device that does not
// speak "2.0" (already in setup mode, or one that speaks only Iskra) leaves
// only the request's own copy: that is no reply but silence, so the chain can
// go on to the next protocol.
TEST(Proto20Line, EchoOfAnUnansweredRequestIsSilence) {
  testing::PtyPeer peer;
  peer.Start([](std::string& pending) {
    std::string echo = pending;
    pending.clear();
    return echo;
  });
  TComCanal canal(peer.SlavePath());
  canal.SetTimeout(testing::kSilenceTimeoutMs);
  TProto20 proto(&canal);
  ASSERT_EQ(canal.Open(), 0);
  std::int64_t id = 0;
  EXPECT_EQ(proto.ReadID(id, nullptr), errNoAnswer);
}

// Writing an adjustment parameter sends the main password (501) and the
// adjustment password (74): the device gets both, the exchange log neither,
// also not in the line's echo of the requests.
TEST(Proto20Line, PasswordWritesAreHiddenInTheLog) {
  constexpr std::uint32_t kMain = 3947261805u, kAdjust = 2718093645u;
  for (const bool echo : {false, true}) {
    SCOPED_TRACE(echo ? "the line echoes" : "no echo");
    testing::TempDir dir;
    sim::TDeviceOptions o;
    o.adminPassword = kMain;
    o.adjustPassword = kAdjust;
    sim::TOrvexDevice device(o);
    device.AddStandardRegisters();
    sim::TSimLine line(device);
    line.Start();
    sim::TLineFaults faults;
    faults.echo = echo;
    line.SetFaults(faults);
    TComCanal canal(line.SlavePath());
    canal.SetTimeout(testing::kAnsweredTimeoutMs);
    canal.Log().SetFileName((dir / "exchange.txt").string());
    canal.Log().SetActive(true);
    TProto20 proto(&canal);
    proto.Pass().fData = {kMain, kAdjust};
    ASSERT_EQ(canal.Open(), 0);

    // Parameter 74 written with the adjustment password itself: the device
    // reads 0 from it only when both passwords it got were right.
    const TErrCode r = proto.WriteParam(static_cast<std::int64_t>(o.id), TorxValue::Int(74),
                                        TorxValue::Int64(kAdjust), nullptr);
    EXPECT_EQ(r, errOk) << proto.ErrToStrEx(r);
    EXPECT_EQ(device.PasswordWrites20(), 1);
    canal.Close();

    std::string log = testing::ReadFileBytes(dir / "exchange.txt");
    EXPECT_NE(log.find(kHiddenText), std::string::npos) << log;
    std::erase(log, ' ');
    for (const std::uint32_t password : {kMain, kAdjust}) {
      const std::string digits = std::to_string(password);
      std::string ascii, paired;
      for (const char d : digits) {
        ascii += Hex(std::string(1, d));
        paired += Hex(std::string{d, static_cast<char>(~d & 0x7F)});
      }
      for (const std::string& form : {digits, ascii, paired})
        EXPECT_EQ(log.find(form), std::string::npos) << form << " in\n" << log;
    }
    // The frames are there, only the secret bytes are not: the long write
    // of 501 keeps its head "MQ501" with each letter's complement.
    EXPECT_NE(log.find(Hex(std::string("M2Q.5J0O1N"))), std::string::npos) << log;
  }
}

}  // namespace
}  // namespace kelmar
