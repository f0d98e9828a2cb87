/*
 * Tests for the Iskra packet code: the fixed 23-byte frame, its XOR check byte, reply
 * completeness, the address chosen for each register shape, and the password bytes hidden from the
 * log. The fixture puts a pseudo-terminal peer behind a TComCanal and passes each complete 23-byte
 * request to a reply callback that the test sets. ReadParam and WriteParam therefore run end to
 * end against handwritten answers. Each test sets reply_ before the call that needs it; with no
 * callback the peer stays silent.
 */
#include "protocols/proto_iskra.h"

#include <gtest/gtest.h>

#include "support/pty_peer.h"
#include "support/timeouts.h"

namespace kelmar {
namespace {

TEST(IskraPacket, AddressCharacters) {
  EXPECT_EQ(TProtoIskra::AddrToStr(0x4B), "4B");
  // The expectations write the high digit as '0' plus its value, so 10 and 15 become 0x3A and
  // 0x3F, while the low digit stays an ordinary hex character.
  EXPECT_EQ(TProtoIskra::AddrToStr(0xA5), "\x3A" "5");
  EXPECT_EQ(TProtoIskra::AddrToStr(0x00), "00");
  EXPECT_EQ(TProtoIskra::AddrToStr(0xFF), "\x3F" "F");
}

TEST(IskraPacket, LayoutAndCheck) {
  const std::string p = TProtoIskra::BuildPacket(0x01, 'B', "614", "1");
  ASSERT_EQ(p.size(), 23u);
  // Layout by offset: SOH, two address characters, the command, STX at 4, field 1 at 5..10, field
  // 2 at 11..16, two more two-character fields at 17..20, ETX at 21 and the check byte at 22.
  EXPECT_EQ(p.substr(0, 5), "\x01" "01B\x02");
  // Fields are right-aligned and zero-padded to six characters, so "614" becomes "000614" and "1"
  // becomes "000001".
  EXPECT_EQ(p.substr(5, 16), "000614000001" "0000");
  EXPECT_EQ(p[21], '\x03');
  std::uint8_t x = 0;
  for (std::size_t i = 1; i <= 22; ++i) x ^= static_cast<std::uint8_t>(p[i]);
  EXPECT_EQ(x, 0);  // check byte included, everything after SOH cancels out
  EXPECT_EQ(TProtoIskra::BuildPacket(0, 'A', "123456", "654321").size(), 23u);  // exactly six fits
  // A field value longer than six characters yields an empty packet rather than a truncated one.
  EXPECT_EQ(TProtoIskra::BuildPacket(0, 'A', "1234567", "0"), "");
  EXPECT_EQ(TProtoIskra::BuildPacket(0, 'A', "1", "1234567"), "");
  const TPacketInfo info = TProtoIskra::Split(p);
  EXPECT_EQ(info.Price, "000614");
  EXPECT_EQ(info.Volume, "000001");
  EXPECT_EQ(info.Err, "00");
}

// The password packet, and a reply that echoes it, hide field 2 and the check
// byte computed from it; any other packet hides nothing.
TEST(IskraPacket, PasswordBytes) {
  const struct {
    std::string packet;
    bool hidden;
  } cases[] = {
      {TProtoIskra::BuildPacket(0, 'A', "500", "924673"), true},
      {TProtoIskra::BuildPacket(0x4B, 'A', "500", "55"), true},
      {TProtoIskra::BuildPacket(0, 'A', "500", "924673", "14", "00"), true},  // the device's answer
      {TProtoIskra::BuildPacket(0, 'A', "52", "0"), false},
      {TProtoIskra::BuildPacket(0, 'F', "500", "924673"), false},
      {TProtoIskra::BuildPacket(0, 'B', "614", "1"), false},
      {"\x01" "00A", false},  // too short to be one
  };
  for (const auto& c : cases) {
    const TByteRanges hidden = TProtoIskra::PasswordBytes(c.packet);
    const std::string shown = TCommonLogger::MaskedHex(c.packet, hidden);
    if (!c.hidden) {
      EXPECT_TRUE(hidden.empty()) << shown;
      continue;
    }
    // Masked layout: the 11 bytes before field 2 in hex, field 2 (bytes 11..16) as stars, bytes
    // 17..21 in hex, then the check byte as stars, since it is computed over the password digits.
    EXPECT_EQ(shown, TCommonLogger::BufToHex(c.packet.substr(0, 11)) + " ****** " +
                         TCommonLogger::BufToHex(c.packet.substr(17, 5)) + " ******");
  }
}

TEST(IskraPacket, ReplyCompleteness) {
  TComCanal canal("unused");
  TProtoIskra proto(&canal);
  const std::string ok = TProtoIskra::BuildPacket(0, 'A', "52", "0");
  std::string rx = ok;
  EXPECT_TRUE(proto.CheckAnswer(rx, canal.Log()));
  // Each bad case breaks one rule: one byte short, one extra byte, a wrong check byte, and 0x05 in
  // place of STX at offset 4.
  for (std::string bad : {ok.substr(0, 22), ok + std::string(1, '\0'), std::string(ok).replace(22, 1, "\x7F"),
                          std::string(ok).replace(4, 1, "\x05")})
    EXPECT_FALSE(proto.CheckAnswer(bad, canal.Log()));
}

TEST(IskraPacket, AddressByRegisterShape) {
  // With a simple address, code 3 goes to the address itself and 614 to address 0; for register
  // 106 the result depends on its index list, as the cases below show.
  const TorxAddress simple{7, 0, addrSimple};
  EXPECT_EQ(TProtoIskra::GetAddr(simple, orxRegFromCode(3)), 7);
  EXPECT_EQ(TProtoIskra::GetAddr(simple, orxRegFromCode(614)), 0);
  EXPECT_EQ(TProtoIskra::GetAddr(simple, orxRegCreate(106, {8, 2})), 7);   // side index
  EXPECT_EQ(TProtoIskra::GetAddr(simple, orxRegCreate(106, {12, 5})), 5);  // group 8's index
  EXPECT_EQ(TProtoIskra::GetAddr(simple, orxRegCreate(106, {1, 2, 8, 2})), 0);
  EXPECT_EQ(TProtoIskra::GetAddr(TorxAddress{9, 1, addrID}, orxRegFromCode(614)), 9);
  EXPECT_EQ(TProtoIskra::ErrText(14), "Не задан или неверный пароль для записи");
  EXPECT_EQ(TProtoIskra::ErrText(15),
            "Контроллер не готов к настройке (идет отпуск или выполнен вход в меню)");
  EXPECT_EQ(TProtoIskra::ErrText(99), "Ошибка с кодом 99");
}

// A device whose replies the test writes by hand.
class IskraScripted : public ::testing::Test {
 protected:
  void SetUp() override {
    peer_.Start([this](std::string& pending) {
      // Requests are taken only as whole 23-byte frames; a partial frame stays pending and
      // produces no reply.
      if (pending.size() < 23) return std::string();
      const std::string req = pending.substr(0, 23);
      pending.erase(0, 23);
      return reply_ ? reply_(req) : std::string();
    });
    canal_.SetTimeout(1000);
    ASSERT_EQ(canal_.Open(), 0);
  }
  std::string Answer(const std::string& req, char cmd, const std::string& f1,
                     const std::string& f2, const std::string& err) {
    // The reply is built at address 0, then gets the request's two address characters in bytes
    // 1..2, so each answer names the address it was asked at.
    return TProtoIskra::BuildPacket(0, cmd, f1, f2, err, "00").replace(1, 2, req.substr(1, 2));
  }

  testing::PtyPeer peer_;
  TComCanal canal_{peer_.SlavePath()};
  TProtoIskra proto_{&canal_};
  std::function<std::string(const std::string&)> reply_;
};

TEST_F(IskraScripted, ErrorFieldAndTheURule) {
  TValueEx v;
  // A reply with command 'U' succeeds even though its error field holds 07; the same field under
  // 'A' becomes errDevice with device code 7.
  reply_ = [&](const std::string& req) { return Answer(req, 'U', "52", "1", "07"); };
  EXPECT_EQ(proto_.ReadParam(TorxAddress{0, 0, addrSimple}, orxRegFromCode(52), v, nullptr), 0);
  reply_ = [&](const std::string& req) { return Answer(req, 'A', "52", "1", "07"); };
  const TErrCode e = proto_.ReadParam(TorxAddress{0, 0, addrSimple}, orxRegFromCode(52), v, nullptr);
  EXPECT_EQ(e, errDevice);
  EXPECT_EQ(e.GetDevErr(), TorxValue::Int(7));
  EXPECT_EQ(proto_.ErrToStrEx(e), "Ошибка с кодом 7");
}

TEST_F(IskraScripted, WriteEchoIsChecked) {
  reply_ = [&](const std::string& req) {
    // A write first sends the password packet with command 'A', then the 'B' write; the echoed
    // field 2 must equal the value written, so an echo of 2 for a written 1 gives errBadAnswer.
    if (req[3] == 'A') return Answer(req, 'A', "500", "0", "00");
    return Answer(req, 'B', "614", "2", "00");  // the device says it took another value
  };
  EXPECT_EQ(proto_.WriteParam(0, TorxValue::Int(614), TorxValue::Int(1), nullptr), errBadAnswer);
  reply_ = [&](const std::string& req) {
    if (req[3] == 'A') return Answer(req, 'A', "500", "0", "00");
    return Answer(req, 'B', "614", "1", "00");
  };
  EXPECT_EQ(proto_.WriteParam(0, TorxValue::Int(614), TorxValue::Int(1), nullptr), 0);
}

TEST_F(IskraScripted, LowCodesAreRetriedAtAddressZero) {
  std::vector<std::string> addresses;
  reply_ = [&](const std::string& req) {
    addresses.push_back(req.substr(1, 2));
    // Only address 00 answers: the read of code 3 at 07 times out and is repeated at 00, and the
    // value comes back as the raw padded field "000042".
    return req.substr(1, 2) == "00" ? Answer(req, 'A', "3", "42", "00") : std::string();
  };
  canal_.SetTimeout(testing::kSomeSilenceTimeoutMs);  // address 07 stays silent
  TValueEx v;
  ASSERT_EQ(proto_.ReadParam(TorxAddress{7, 0, addrSimple}, orxRegFromCode(3), v, nullptr), 0);
  EXPECT_EQ(v.AsString(), "000042");
  EXPECT_EQ(addresses, (std::vector<std::string>{"07", "00"}));
}

TEST_F(IskraScripted, TooLongForAFieldIsRefusedBeforeSending) {
  // 12345678 has eight characters, two more than a field holds, so the call fails with errText
  // before anything reaches the line.
  const TErrCode e = proto_.WriteParam(0, TorxValue::Int(614), TorxValue::Int(12345678), nullptr);
  EXPECT_EQ(e, errText);
  EXPECT_EQ(e.GetErrText(),
            "Значение \"12345678\" не помещается в поле пакета Искра (не более 6 символов)");
  EXPECT_EQ(peer_.Received(), "");
}

// A password longer than the field is refused without being shown.
TEST_F(IskraScripted, TooLongPasswordIsRefusedWithoutEchoingIt) {
  // Eight digits exceed the six-character field; the error text must not contain them, and nothing
  // is sent.
  proto_.Pass().fData[0] = 12345678;
  const TErrCode e = proto_.WriteParam(0, TorxValue::Int(614), TorxValue::Int(1), nullptr);
  EXPECT_EQ(e.GetErrText(), "Пароль не помещается в поле пакета Искра (не более 6 цифр)");
  EXPECT_EQ(e.GetErrText().find("12345678"), std::string::npos);
  EXPECT_EQ(peer_.Received(), "");
}

}  // namespace
}  // namespace kelmar
