/*
 * Tests the Orvex protocol class: how it finds and checks a reply frame in received bytes, its
 * signature primitives and master key, its error texts, which bytes it hides in logs, and whole
 * request and reply exchanges. The exchange tests run a pseudo-terminal peer on its own thread.
 * The peer cuts each request by the length in its first two bytes, records it, and answers with a
 * callback, a fixed reply or nothing. The test thread then parses the recorded requests and
 * compares them with what the protocol should have sent. The mutex guards the request list that
 * both threads share.
 */
#include "protocols/proto_orvex.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <mutex>

#include "common/cp1251.h"
#include "common/exceptions.h"
#include "codec/crc16.h"
#include "support/pty_peer.h"
#include "support/temp_dir.h"
#include "support/timeouts.h"

namespace kelmar {
namespace {

// Builds a whole packet from hex text: the decoded bytes plus a Modbus CRC-16. For example,
// "D00900A1AE52ED" gives seven bytes plus two, so nine bytes in all.
std::string Packet(const std::string& chars) {
  std::string bytes = orxHexToBin(chars);
  const auto crc = Crc16Modbus(bytes);
  // The CRC goes low byte first, then high byte.
  bytes += static_cast<char>(crc & 0xFF);
  bytes += static_cast<char>(crc >> 8);
  return bytes;
}

// A fixed reply as a device sends it: with the sync letter of its request.
std::string WithSync(const std::string& packet, bool sync) {
  // Drops the two CRC bytes and turns the rest back into hex text, so one character can be
  // changed.
  std::string chars = orxBinToHex(packet.substr(0, packet.size() - 2));
  // The first A or B in the hex text is taken as the sync letter, so the packet's hex must hold
  // one.
  chars[chars.find_first_of("AB")] = sync ? 'A' : 'B';
  // The CRC is computed again, because a changed letter would otherwise fail the check.
  return Packet(chars);
}

// Shows that bytes before the header are dropped and logged, that every incomplete prefix is
// refused, and that a bad CRC or text with no header is refused.
TEST(OrvexReplyTest, FindsTheFrameAndChecksIt) {
  TComCanal canal("unused");
  TProtoOrvex proto(&canal);
  testing::TempDir dir;
  TCommonLogger& log = canal.Log();
  log.SetFileName((dir / "log.txt").string());
  log.SetActive(true);

  const std::string reply = Packet("D00900A1AE52ED");
  // Two bytes of noise, 00 and FF, come before the nine-byte reply.
  std::string rx = std::string("\x00\xFF", 2) + reply;
  EXPECT_TRUE(proto.CheckAnswer(rx, log));
  EXPECT_EQ(rx, reply);  // the noise is gone
  const std::string text = Cp1251ToUtf8(testing::ReadFileBytes(dir / "log.txt"));
  EXPECT_NE(text.find(" ## 00 FF\r\n"), std::string::npos) << text;

  // The prefixes run from zero bytes up to eight, so the last one lacks only the final CRC byte.
  for (std::size_t n = 0; n < reply.size(); ++n) {
    std::string part = reply.substr(0, n);
    EXPECT_FALSE(proto.CheckAnswer(part, log)) << n;  // incomplete
  }
  std::string bad = reply;
  // Flipping the lowest bit of the CRC high byte is enough to fail the check.
  bad.back() = static_cast<char>(bad.back() ^ 1);
  EXPECT_FALSE(proto.CheckAnswer(bad, log));
  std::string trailing = reply + "xyz";
  EXPECT_TRUE(proto.CheckAnswer(trailing, log));  // bytes after the packet are ignored
  std::string none = "\x01\x02";
  EXPECT_FALSE(proto.CheckAnswer(none, log));
  EXPECT_EQ(none, "\x01\x02");  // without a header nothing is removed
}

// A header-like byte of noise, or a damaged packet, in front of a good reply:
// the good one is found among the bytes already received.
TEST(OrvexReplyTest, NoiseThatLooksLikeAHeaderHidesNothing) {
  TComCanal canal("unused");
  TProtoOrvex proto(&canal);
  testing::TempDir dir;
  TCommonLogger& log = canal.Log();
  log.SetFileName((dir / "log.txt").string());
  log.SetActive(true);
  const std::string reply = Packet("D00900A1AE52ED");
  std::string damaged = reply;
  // The fourth byte is altered, so this packet keeps its header and length but fails its CRC.
  damaged[3] = static_cast<char>(damaged[3] ^ 0x01);
  const std::pair<std::string, std::string> table[] = {
      {"\xD5", "D5"},
      {std::string("\x00\xD9\xD0", 3), "00 D9 D0"},
      {damaged, "a damaged packet"},
  };
  for (const auto& [noise, logged] : table) {
    std::string rx = noise + reply;
    // Each prefix holds all the noise but not the whole reply. For the damaged packet, the first
    // prefix is exactly that packet, and it must still be refused.
    for (std::size_t n = noise.size(); n < rx.size(); ++n) {
      std::string part = rx.substr(0, n);
      EXPECT_FALSE(proto.CheckAnswer(part, log)) << logged << " " << n;  // not yet whole
    }
    EXPECT_TRUE(proto.CheckAnswer(rx, log)) << logged;
    EXPECT_EQ(rx, reply) << logged;
  }
  const std::string text = Cp1251ToUtf8(testing::ReadFileBytes(dir / "log.txt"));
  EXPECT_NE(text.find(" ## D5\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find(" ## D9 D0\r\n"), std::string::npos) << text;  // after the plain 00
}

TEST(OrvexSignature, ExtractBufForEdsExamples) {
  const std::pair<const char*, const char*> table[] = {
      {"D015016381A2AE517EA0C098DD0000", "A2AE517EA0"},
      {"D01501638A2AE517EA0C098D0000", "2AE517EA0C"},
      {"D015016381A2AE517EA0DD0000", "A2AE517EA0"},
      {"D01501638A2AE517EA0D0000", "2AE517EA0C"},
      {"D015016381A2AE517EA0", "A2AE517EA0"},
      {"D01501638A2AE517EA0", "2AE517EA0C"},
  };
  // Rows 1, 3 and 5 differ only in what follows the signed part, and so do rows 2, 4 and 6. Each
  // group must give the same bytes.
  for (const auto& [packet, bytes] : table) EXPECT_EQ(orxBinToHex(ExtractBufForEds(packet)), bytes);
}

TEST(OrvexSignature, RoundFunctionUsesTheSBoxesLowNibbleFirst) {
  // Nibbles of 0 through K1..K8 give 4, E, 5, 7, 6, 4, D, 1 from the lowest up.
  const std::uint32_t y = 0x1D4675E4u;
  // Shifting left by 11 and right by 21 is a 32-bit rotation left by 11, applied to the word built
  // from the S-box outputs.
  EXPECT_EQ(OrxRound(0), (y << 11) | (y >> 21));
  // 0xFFFFFFFF picks the last entry of every box: 3, 9, B, 3, 2, E, C, C.
  const std::uint32_t z = 0xCCE23B93u;
  EXPECT_EQ(OrxRound(0xFFFFFFFFu), (z << 11) | (z >> 21));
}

TEST(OrvexSignature, DependsOnEveryInput) {
  const std::string data = "\xA2\xAE\x51\x7E\xA0";
  const TMasterKey key = TMasterKey::Default();
  // Each call below changes exactly one input by a small amount, and each must change the
  // signature.
  const std::uint32_t base = OrxSignature(data, 1234, key, 10, 20);
  EXPECT_EQ(base, OrxSignature(data, 1234, key, 10, 20));
  EXPECT_NE(base, OrxSignature(data, 1235, key, 10, 20));
  EXPECT_NE(base, OrxSignature(data, 1234, key, 11, 20));
  EXPECT_NE(base, OrxSignature(data, 1234, key, 10, 21));
  EXPECT_NE(base, OrxSignature("\xA2\xAE\x51\x7E\xA1", 1234, key, 10, 20));
  EXPECT_NE(base, OrxSignature(data, 1234, TMasterKey{1, 2}, 10, 20));
  // A block MAC of nothing is zero; a partial block is zero-padded.
  EXPECT_EQ(OrxBlockMac("", 5, 6).n1, 0u);
  EXPECT_EQ(OrxBlockMac("ab", 5, 6).n1, OrxBlockMac(std::string("ab\0\0\0\0\0\0", 8), 5, 6).n1);

  TMasterKey parsed;
  // The first eight hex characters become k1 and the last eight become k0. ToHex must give back
  // the same text.
  ASSERT_TRUE(TMasterKey::FromHex("0123456789ABCDEF", parsed));
  EXPECT_EQ(parsed, (TMasterKey{0x89ABCDEFu, 0x01234567u}));
  EXPECT_EQ(parsed.ToHex(), "0123456789ABCDEF");
  // Refused inputs: empty text, too short, a non-hex character, and seventeen characters.
  for (const char* bad : {"", "0123", "0123456789ABCDEG", "0123456789ABCDEF0"})
    EXPECT_FALSE(TMasterKey::FromHex(bad, parsed)) << bad;
}

// Known answers computed apart from this code base: they pin the byte and
// word order that client and simulator would otherwise share unseen.
TEST(OrvexSignature, KnownAnswers) {
  // The same key that was parsed from "0123456789ABCDEF" above.
  const TMasterKey key{0x89ABCDEFu, 0x01234567u};
  EXPECT_EQ(OrxRound(0x12345678u), 0x2C2537A0u);
  // Eight bytes fill one block exactly. Eleven bytes fill one block plus a partial block of three,
  // which is zero-padded.
  const std::pair<std::string, TMacResult> macs[] = {
      {std::string("\x00\x01\x02\x03\x04\x05\x06\x07", 8), {0xE3E02CD7u, 0x6F18B602u}},
      {std::string("\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A", 11),
       {0xFAA66824u, 0x745BC566u}},
  };
  for (const auto& [bytes, mac] : macs) {
    const TMacResult got = OrxBlockMac(bytes, key.k0, key.k1);
    EXPECT_EQ(got.n1, mac.n1) << bytes.size();
    EXPECT_EQ(got.n2, mac.n2) << bytes.size();
  }
  EXPECT_EQ(OrxSignature("\xA2\xAE\x10\x1E\x3C", 4321, key, 0x12345678u, 0x9ABCDEF0u),
            0x116ACE45u);
}

// Wraps dotted device error fields, such as {4, 5}, in an error code, the way a device reply
// reports them.
TErrCode Dev(std::vector<std::uint16_t> fields) {
  TErrCode e;
  e.SetDevErr(TorxValue::DevError(std::move(fields)));
  return e;
}

// The same fields can read differently by command code; 7.12 and 4.5 each change between commands
// 1 and 2. Fields with no special text fall back to "Ошибка протокола:", the dotted number and a
// description. An unknown code gets the dotted number alone, and empty fields get a generic text.
TEST(OrvexErrors, TextsByCommand) {
  struct Case {
    std::vector<std::uint16_t> fields;
    int cmd;
    const char* text;
  };
  const Case table[] = {
      {{7, 12}, 2, "Требуется пароль юстировки"},
      {{7, 12}, 1, "Ошибка протокола: 7.12 (Пароль неверен)"},
      {{7, 11}, 2, "Требуется пароль администратора"},
      {{7, 21}, 2, "Попытка подбора пароля"},
      {{7, 1}, 2, "Неверный пароль"},
      {{7}, 2, "Неверный пароль"},
      {{4, 5}, 1, "Временно недоступен"},
      {{4, 5}, 2, "Ошибка протокола: 4.5 (Команда не может быть выполнена в данной ситуации)"},
      {{5}, 1, "Параметр не поддерживается"},
      {{5}, 2, "Параметр не поддерживается"},
      {{5}, 3, "Ошибка протокола: 5 (Регистр не поддерживается)"},
      {{9}, 1, "Параметр только для записи"},
      {{3}, 2, "Неверное значение параметра"},
      {{4, 4}, 2, "Параметр временно недоступен для записи"},
      {{8, 2}, 2, "Параметр только для чтения либо некорректное значение"},
      {{8, 3}, 2, "Параметр только для чтения либо некорректное значение"},
      {{8}, 2, "Параметр только для чтения"},
      {{9}, 21, "Временно недоступен"},
      {{4, 2}, 64, "Устройство занято"},
      {{3, 5}, 74, "Неверно указан номер ёмкости"},
      {{3, 10, 2}, 73, "Отсутствуют данные о реальном объеме"},
      {{3, 10, 8}, 75, "Смена не открыта"},
      {{3, 10, 11}, 74, "Tank Full"},
      {{3, 10, 12}, 74, "Ошибка протокола: 3.10.12 (Команда некорректна)"},
      {{15}, 1, "Ошибка протокола: 15 (Требуется инициализация)"},
      {{16}, 5, "Ошибка протокола: 16 (Устройство находится в защищенном режиме и не выполняет "
                "незашифрованные команды)"},
      {{20}, 5, "Ошибка протокола: 20 (Предыдущая команда не была выполнена (см Игнорировать "
                "команды после ошибки. Команда 76))"},
      {{2}, 77, "Ошибка протокола: 2 (Команда не поддерживается)"},
      {{10}, 2, "Ошибка протокола: 10 (Недопустимое значение регистра)"},
      {{99, 1}, 2, "Ошибка протокола: 99.1"},
      {{}, 2, "Неизвестная ошибка устройства"},
  };
  TComCanal canal("unused");
  TProtoOrvex proto(&canal);
  for (const auto& c : table) {
    EXPECT_EQ(proto.ErrToStr(Dev(c.fields), c.cmd), c.text) << c.text;
    // The static form must agree with the instance method for every row.
    EXPECT_EQ(TProtoOrvex::ErrText(Dev(c.fields), c.cmd), c.text);
  }
  EXPECT_EQ(proto.ErrToStr(TErrCode(errNoAnswer), 1), "Устройство не отвечает");
  // ErrToStrEx gives a device error as its bare dotted number.
  EXPECT_EQ(proto.ErrToStrEx(Dev({4, 5})), "4.5");
}

TEST(OrvexErrors, DottedTextWording) {
  const std::pair<const char*, const char*> table[] = {
      {"5", "не поддерживается"}, {"50", "не поддерживается"}, {"4.5.1", "недоступно"},
      {"8", "только чтение"},     {"3.2", "Ошибка 3.2"},      {"abc", "abc"},
      {"4.4", "Ошибка 4.4"},      {"", ""}};
  // "50" reads like "5" here, just as IsOrvexError matches it below. Text that is not a dotted
  // number comes back unchanged, and empty stays empty.
  for (const auto& [err, text] : table) EXPECT_EQ(ErrToStr(std::string_view(err)), text);
}

TEST(OrvexErrors, IsOrvexErrorForms) {
  EXPECT_TRUE(IsOrvexError("50", "5"));
  EXPECT_FALSE(IsOrvexError("4.5", "5"));
  const TorxValue e45 = TorxValue::DevError({4, 5});
  // Fields are compared only as far as the shorter list goes: {4} and {4, 5, 1} both match 4.5,
  // while {4, 4} does not.
  EXPECT_TRUE(IsOrvexError(e45, {4}));
  EXPECT_TRUE(IsOrvexError(e45, {4, 5, 1}));  // as far as both go
  EXPECT_FALSE(IsOrvexError(e45, {4, 4}));
  // A value that is not a device error is refused with an exception, not with false.
  EXPECT_THROW(IsOrvexError(TorxValue::Int(4), {4}), EorxError);
  EXPECT_TRUE(IsOrvexError(Dev({7, 11}), {7}));
  // An error code with no device error never matches.
  EXPECT_FALSE(IsOrvexError(TErrCode(errNoAnswer), {7}));
  // The single-argument string form accepts only dot-separated numbers.
  EXPECT_TRUE(IsOrvexError(std::string_view("4.5")));
  EXPECT_TRUE(IsOrvexError(std::string_view("5")));
  EXPECT_FALSE(IsOrvexError(std::string_view("4.x")));
  EXPECT_FALSE(IsOrvexError(std::string_view("")));
}

TEST(OrvexErrors, AnyErrorCountsEveryDeviceError) {
  TParArray pars(3);
  for (auto& p : pars) p.Err = errOk;
  // With every parameter at errOk there is nothing to report, whatever the flag.
  EXPECT_FALSE(IsAnyError(pars, false));
  pars[1].Err = Dev({5});
  EXPECT_TRUE(IsAnyError(pars, false));
  // With the flag set, "not supported" (5) is ignored, but other device errors still count.
  EXPECT_FALSE(IsAnyError(pars, true));  // unsupported is fine then
  pars[2].Err = Dev({8, 2});
  EXPECT_TRUE(IsAnyError(pars, true));   // a refusal always counts
  EXPECT_EQ(orxBuildRegAddr(106, {0, 5, 1, 2}), TorxValue::Register({106, -7, 2}));
}

// The requests as the device receives them, answered with a fixed reply.
// The value of the administrator password's register, in a write or in a
// read reply, is hidden with the check value computed from it; nothing else.
TEST(OrvexLogMask, PasswordBytes) {
  // The test looks for the decimal digits of this value in the hex dump. Finding them would show
  // that the password leaked into the log.
  const TorxValue password = TorxValue::Int(2047318596);
  // Builds a full packet, as sent, from an address and a list of (code, arguments) commands.
  const auto packet = [](const TorxAddress& addr, const std::vector<std::pair<int, std::vector<TorxValue>>>& cmds) {
    TorxWriter w(0, 999);
    w.SetAddress(addr);
    for (const auto& [code, args] : cmds) w.WriteCommand(static_cast<std::uint32_t>(code), args);
    return w.GetBuf(true, true);
  };
  const TorxAddress broadcast{0, 1, addrBroadcastAnswer};
  const TorxAddress id{1638, 1, addrID};  // an odd number of address characters
  // Register 101 holds the administrator password. Registers 52 and 1010 are controls that must
  // stay visible.
  const TorxValue r101 = orxRegFromCode(101), r52 = orxRegFromCode(52), r1010 = orxRegFromCode(1010);
  const struct {
    const char* name;
    std::string packet;
    bool hidden;
  } cases[] = {
      {"write", packet(broadcast, {{2, {r101, password}}}), true},
      {"write at an odd character", packet(id, {{2, {r101, password}}}), true},
      {"write after another command", packet(broadcast, {{2, {r52, TorxValue::Int(7)}}, {2, {r101, password}}}), true},
      {"write before another command", packet(id, {{2, {r101, password}}, {1, {r52}}}), true},
      {"read reply", packet(broadcast, {{1, {r101, password}}}), true},
      {"read request", packet(broadcast, {{1, {r101}}}), false},
      {"another register", packet(broadcast, {{2, {r1010, password}}}), false},
      {"the code as a value", packet(broadcast, {{2, {r52, TorxValue::Int(101)}}}), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The byte ranges to mask. For the three control cases this must be empty.
    const TByteRanges hidden = TProtoOrvex::PasswordBytes(c.packet);
    // A hex dump in which the byte ranges above are replaced by the hidden marker.
    const std::string shown = TCommonLogger::MaskedHex(c.packet, hidden);
    if (!c.hidden) {
      EXPECT_TRUE(hidden.empty()) << shown;
      continue;
    }
    std::string flat = shown;
    // Spaces are removed so that digits split across two bytes in the dump can still be found.
    std::erase(flat, ' ');
    EXPECT_EQ(flat.find("2047318596"), std::string::npos) << shown;
    // The check value at the end is computed from the password bytes, so it would reveal them. It
    // must be masked too.
    EXPECT_TRUE(shown.ends_with(kHiddenText)) << "the check value: " << shown;
    // The two header bytes stay readable.
    EXPECT_TRUE(shown.starts_with(TCommonLogger::BufToHex(c.packet.substr(0, 2)))) << "the header: " << shown;
  }
}

class OrvexRequests : public ::testing::Test {
 protected:
  void SetUp() override {
    // Runs on the peer's thread for each chunk of received bytes. It returns the reply to send, or
    // an empty string to send nothing yet.
    peer_.Start([this](std::string& pending) {
      // The length needs the first two bytes before it can be read.
      if (pending.size() < 2) return std::string();
      const auto b0 = static_cast<unsigned char>(pending[0]);
      const auto b1 = static_cast<unsigned char>(pending[1]);
      // The low nibble of the first byte gives hundreds, and the two nibbles of the second byte
      // give tens and units. For example, D0 09 gives 0*100 + 0*10 + 9 = 9 bytes.
      const std::size_t len = (b0 & 0x0F) * 100u + (b1 >> 4) * 10u + (b1 & 0x0F);
      // Waits until the whole request has arrived. The rest stays in pending for the next call.
      if (pending.size() < len) return std::string();
      std::lock_guard lock(mutex_);
      requests_.push_back(pending.substr(0, len));
      pending.erase(0, len);
      // Parsed without raising, so a malformed request still gets recorded.
      const auto request = TorxReader::CreateBin(requests_.back(), toptNotRaise);
      if (answer_) return answer_(*request);
      // An empty fixed reply means the device stays silent, so the request ends in the time-out.
      if (reply_.empty()) return reply_;
      // The fixed reply echoes the request's sync letter, as a real device would.
      return WithSync(reply_, request->Sync());
    });
    canal_.SetTimeout(testing::kAnsweredTimeoutMs);
    ASSERT_EQ(canal_.Open(), 0);
  }
  // Parses the i-th recorded request. at() throws if that request never arrived.
  std::unique_ptr<TorxReader> Request(std::size_t i) {
    std::lock_guard lock(mutex_);
    return TorxReader::CreateBin(requests_.at(i), 0);
  }

  testing::PtyPeer peer_;
  // Members are built in declaration order, so peer_ exists before canal_ opens its slave path,
  // and canal_ exists before proto_ uses it.
  TComCanal canal_{peer_.SlavePath()};
  TProtoOrvex proto_{&canal_};
  // Guards requests_ against the peer's thread, which appends to it while tests read it.
  std::mutex mutex_;
  std::vector<std::string> requests_;
  std::string reply_;
  // Answers each request when set (runs on the peer's thread).
  std::function<std::string(const TorxReader& request)> answer_;
  std::size_t RequestCount() {
    std::lock_guard lock(mutex_);
    return requests_.size();
  }
};

// A reply with the given commands (code, arguments) to a request: its address,
// and its sync letter unless flipSync.
std::string ReplyTo(const TorxReader& request,
                    const std::vector<std::pair<int, std::vector<TorxValue>>>& cmds,
                    bool flipSync = false) {
  TorxWriter w(0, 999);
  w.SetAddress(request.Address());
  // The sync letter is the request's own, or the other one when flipSync is true.
  w.SetSync(request.Sync() != flipSync);
  for (const auto& [code, args] : cmds) w.WriteCommand(static_cast<std::uint32_t>(code), args);
  return w.GetBuf(true, true);
}

// Replies that answer something else (another packet, more commands than
// were sent, other commands) are bad replies: resent like any, never success.
TEST_F(OrvexRequests, RepliesThatAnswerAnotherRequestAreBadAnswers) {
  // Each attempt ends in the time-out, but only after the reply came in.
  canal_.SetTimeout(testing::kSomeSilenceTimeoutMs);
  const TorxAddress addr = TorxAddress::Create(-1, 1, _addrAuto);
  // Fifty characters leave room for one such command per packet. The second case therefore gets
  // two answers to a packet that sent only one command.
  const TorxValue longText = TorxValue::Str(std::string(50, 'x'));  // one per packet
  struct Case {
    const char* name;
    std::vector<std::pair<int, std::vector<TorxValue>>> request;
    std::vector<std::pair<int, std::vector<TorxValue>>> reply;
    bool flipSync;
  };
  const Case table[] = {
      {"the other sync letter", {{1, {orxRegFromCode(52)}}}, {{1, {orxRegFromCode(52), TorxValue::Int(7)}}}, true},
      {"answers beyond the packet", {{68, {longText}}, {68, {longText}}}, {{68, {}}, {68, {}}}, false},
      {"another command", {{1, {orxRegFromCode(52)}}}, {{2, {}}}, false},
  };
  for (const Case& c : table) {
    answer_ = [&c](const TorxReader& request) { return ReplyTo(request, c.reply, c.flipSync); };
    const std::size_t before = RequestCount();
    TCmdArray cmds(c.request.size());
    for (std::size_t i = 0; i < cmds.size(); ++i) cmds[i].Init(c.request[i].first, c.request[i].second);
    int done = -1;
    // Every case must end in errBadAnswer with nothing marked done: no command is counted as
    // processed.
    EXPECT_EQ(proto_.SendCmds(addr, cmds, done, nullptr, "", nullptr), errBadAnswer) << c.name;
    EXPECT_EQ(done, 0) << c.name;
    for (const TCmdRec& cmd : cmds) EXPECT_EQ(cmd.Err, errNotProcessed) << c.name;
    // Waits until the peer has seen the bytes, so the request count below is complete.
    ASSERT_TRUE(peer_.WaitReceived(1));
    EXPECT_EQ(RequestCount() - before, 3u) << c.name;  // one packet, three attempts
  }
}

// The two limits of the reply loop: a reply that answers nothing, and a
// device that asks for initialisation again and again.
TEST_F(OrvexRequests, ReplyLoopGivesUp) {
  canal_.SetTimeout(testing::kSomeSilenceTimeoutMs);
  const TorxAddress addr = TorxAddress::Create(-1, 1, _addrAuto);
  const std::pair<const char*, std::function<std::string(const TorxReader&)>> table[] = {
      {"a reply without commands", [](const TorxReader& r) { return ReplyTo(r, {}); }},
      {"initialisation required, always",
       [](const TorxReader& r) {
         // Answers each request with error 15, initialisation required, so the protocol keeps
         // initialising and never gets a real reply.
         return ReplyTo(r, {{r.GetCommandCode(0), {TorxValue::DevError({15})}}});
       }},
  };
  for (const auto& [name, answer] : table) {
    answer_ = answer;
    const std::size_t before = RequestCount();
    TCmdRec cmd;
    cmd.Init(1, {orxRegFromCode(52)});
    EXPECT_EQ(proto_.SendCmd(addr, cmd, nullptr), errBadAnswer) << name;
    EXPECT_EQ(cmd.Err, errNotProcessed) << name;
    const std::size_t sent = RequestCount() - before;
    // A bad reply is retried at least three times. The upper bound is twice the number of
    // initialisations a packet allows, plus one.
    EXPECT_GE(sent, 3u) << name;
    EXPECT_LE(sent, 2u * (TProtoOrvex::kMaxInitsPerPacket + 1)) << name;
  }
}

// The request size the device gives in command 29: at most what a header
// holds; missing, not a number or too small to hold a command is refused in
// the system's words.
TEST_F(OrvexRequests, PacketSizeFromTheDeviceIsChecked) {
  canal_.SetTimeout(testing::kAnsweredTimeoutMs);
  const TorxAddress addr = TorxAddress::Create(-1, 1, _addrAuto);
  struct Case {
    std::vector<TorxValue> answer;  // arguments of the reply's command 29
    std::string text;               // "" accepted
    int maxTx;
  };
  const Case table[] = {
      {{TorxValue::Int(5000)}, "", TorxWriter::kMaxPacketLength},
      {{TorxValue::Int(150)}, "", 150},
      {{}, "Устройство не сообщило размер пакета", 100},
      {{TorxValue::Str("abc")}, "Устройство не сообщило размер пакета", 100},
      {{TorxValue::Int(10)}, "Устройство сообщило слишком малый размер пакета: 10", 100},
  };
  for (const Case& c : table) {
    // Reset for each case, so a refused size can be seen to leave 100 unchanged.
    proto_.fMaxTxSize = 100;
    answer_ = [&c](const TorxReader& r) {
      // Command 29 is answered with the case's arguments plus a command 98. Every other request
      // gets register 52 with the ID 1638.
      if (r.GetCommandCode(0) == 29) return ReplyTo(r, {{29, c.answer}, {98, {TorxValue::Int(1)}}});
      return ReplyTo(r, {{1, {orxRegFromCode(52), TorxValue::Int(1638)}}});
    };
    const TErrCode r = proto_.Init(addr, nullptr);
    // 5000 is cut to the writer's largest packet, 150 is taken as given, and each refusal keeps
    // 100.
    EXPECT_EQ(proto_.fMaxTxSize, c.maxTx);
    if (!c.text.empty()) {
      EXPECT_EQ(r, errText);
      EXPECT_EQ(r.GetErrText(), c.text);
      continue;
    }
    ASSERT_EQ(r, 0) << proto_.ErrToStrEx(r);
    std::int64_t id = 0;
    EXPECT_EQ(proto_.ReadID(id, nullptr), 0);  // the next exchanges still work
    EXPECT_EQ(id, 1638);
  }
}

TEST_F(OrvexRequests, SignatureCommandCarriesOneArgumentPerPassword) {
  reply_ = Packet("D0000A2C098A5D");
  const TorxAddress addr = TorxAddress::Create(123456, 1, addrID);
  // The password pair maps to command 98's arguments as follows: the master salt first, then one
  // signature for each set slot. An unset first slot leaves a Skip in its place.
  const std::pair<std::array<std::uint32_t, 2>, std::vector<TorxValueKind>> table[] = {
      {{77, 0}, {TorxValueKind::Number, TorxValueKind::Number}},
      {{0, 88}, {TorxValueKind::Number, TorxValueKind::Skip, TorxValueKind::Number}},
      {{77, 88}, {TorxValueKind::Number, TorxValueKind::Number, TorxValueKind::Number}},
  };
  std::size_t n = 0;
  for (const auto& [passwords, kinds] : table) {
    TPassRec pass;
    pass.fData = passwords;
    TCmdArray cmds(1);
    cmds[0].Init(2, {orxRegFromCode(200), TorxValue::Int(5)});
    int done = 0;
    // Read before the call, because the reply changes the slave salt and the signature was made
    // with the old one.
    const std::uint32_t slave = proto_.fSalt.slave;  // the reply brings the next one
    ASSERT_EQ(proto_.SendCmds(addr, cmds, done, nullptr, "", &pass), 0);
    const auto req = Request(n++);
    // The request carries the write followed by command 98.
    ASSERT_EQ(req->Count(), 2);
    EXPECT_EQ(req->GetCommandCode(1), 98);
    ASSERT_EQ(req->GetArgsCount(1), static_cast<int>(kinds.size()));
    for (std::size_t a = 0; a < kinds.size(); ++a)
      EXPECT_EQ(orxValueKind(req->GetArg(1, static_cast<int>(a))), kinds[a]);
    EXPECT_EQ(req->GetArg(1, 0), TorxValue::Int(proto_.fSalt.master));
    // The signature is over the packet from its sync letter to command 98.
    const std::string signedBytes = ExtractBufForEds(req->Buf());
    // The first signature sits at argument 1 when the first password is set, and at argument 2
    // when it is not.
    const int sigArg = passwords[0] ? 1 : 2;
    const std::uint32_t password = passwords[0] ? passwords[0] : passwords[1];
    EXPECT_EQ(static_cast<std::uint32_t>(req->GetArg(1, sigArg).AsInt()),
              OrxSignature(signedBytes, password, proto_.fMasterKey, proto_.fSalt.master, slave));
  }
}

// Every signed request carries a master salt of its own: a reply signed
// for an earlier request cannot be played back.
TEST_F(OrvexRequests, MasterSaltDiffersBetweenSignedRequests) {
  reply_ = Packet("D0000A2C098A5D");
  const TorxAddress addr = TorxAddress::Create(123456, 1, addrID);
  TPassRec pass;
  pass.fData = {77, 0};
  std::vector<TorxValue> salts;
  for (int i = 0; i < 3; ++i) {
    TCmdArray cmds(1);
    cmds[0].Init(2, {orxRegFromCode(200), TorxValue::Int(5)});
    int done = 0;
    ASSERT_EQ(proto_.SendCmds(addr, cmds, done, nullptr, "", &pass), 0);
    const auto req = Request(static_cast<std::size_t>(i));
    ASSERT_EQ(req->GetCommandCode(1), 98);
    salts.push_back(req->GetArg(1, 0));
  }
  // Only neighbouring salts are compared; a repeat two requests apart would not fail this test.
  EXPECT_NE(salts[0], salts[1]);
  EXPECT_NE(salts[1], salts[2]);
}

// A signed reply is checked against the request's master salt and in every
// password slot the request was signed with: a reply signed for another
// salt, or with a wrong signature in either slot, is refused.
TEST_F(OrvexRequests, SignedRepliesAreChecked) {
  const TorxAddress addr = TorxAddress::Create(123456, 1, addrID);
  const TMasterKey key = proto_.fMasterKey;
  struct Case {
    const char* what;
    std::uint32_t saltShift;       // added to the request's master salt
    std::uint32_t adminFlip = 0;   // xor into the administrator slot's signature
    std::uint32_t adjustFlip = 0;  // xor into the adjustment slot's signature
    bool accepted;
  };
  const Case table[] = {
      {"signed for the request", 0, 0, 0, true},
      {"signed for another master salt", 1, 0, 0, false},
      {"wrong administrator signature", 0, 1, 0, false},
      {"wrong adjustment signature", 0, 0, 1, false},
  };
  TPassRec pass;
  pass.fData = {77, 88};
  for (const Case& c : table) {
    answer_ = [&c, key, &pass](const TorxReader& request) {
      // The reply echoes the request's master salt, moved by saltShift when the case wants a
      // mismatch.
      const std::uint32_t master = static_cast<std::uint32_t>(request.GetArg(1, 0).AsInt()) + c.saltShift;
      const std::uint32_t slave = 4242;
      TorxWriter w(0, 999);
      w.SetAddress(request.Address());
      w.SetSync(request.Sync());
      w.WriteCommand(2);
      w.WriteCommand(98);
      // The signed bytes are taken before command 98 gets its arguments, so the signature covers
      // the packet up to command 98, as the client's does.
      const std::string signedBytes = ExtractBufForEds(w.GetBuf(false, false));
      w.WriteArg(TorxValue::Int(slave, varLongWord));
      // Both slots are signed with the same salts and key. Either can be spoiled on its own by its
      // flip value.
      w.WriteArg(TorxValue::Int(OrxSignature(signedBytes, pass.fData[0], key, master, slave) ^ c.adminFlip,
                                varLongWord));
      w.WriteArg(TorxValue::Int(OrxSignature(signedBytes, pass.fData[1], key, master, slave) ^ c.adjustFlip,
                                varLongWord));
      return w.GetBuf(true, true);
    };
    TCmdArray cmds(1);
    cmds[0].Init(2, {orxRegFromCode(200), TorxValue::Int(5)});
    int done = 0;
    if (c.accepted) {
      EXPECT_EQ(proto_.SendCmds(addr, cmds, done, nullptr, "", &pass), 0) << c.what;
      EXPECT_EQ(cmds[0].Err, errOk) << c.what;
      continue;
    }
    try {
      // A refused reply throws rather than returning an error code, so reaching the next line
      // means it was accepted.
      static_cast<void>(proto_.SendCmds(addr, cmds, done, nullptr, "", &pass));
      ADD_FAILURE() << c.what << ": accepted";
    } catch (const EUserError& e) {
      EXPECT_STREQ(e.what(), "Получен ответ с некорректной цифровой подписью") << c.what;
    }
  }
}

TEST_F(OrvexRequests, SyncLetterAlternatesAndDoseArguments) {
  reply_ = Packet("D00000A30D");
  TFuelDoseInfo dose;
  dose.nozzle = 2;
  // Rubles go as dose type 2 with no amount argument, as the checks on the first request show.
  dose.doseFlags = DoseFlag(dfRub);
  const TorxAddress addr = TorxAddress::Create(-1, 1, _addrAuto);
  EXPECT_EQ(proto_.SetDose(addr, dose, nullptr), 0);
  // Mass with full tank goes as type 5, with the volume as a third, currency argument.
  dose.doseFlags = DoseFlag(dfMass) | DoseFlag(dfFullTank);
  dose.volume = TCurrency{125000};
  EXPECT_EQ(proto_.SetDose(addr, dose, nullptr), 0);
  const auto first = Request(0);
  const auto second = Request(1);
  ASSERT_EQ(first->GetCommandCode(0), 30);
  ASSERT_EQ(first->GetArgsCount(0), 2);
  EXPECT_EQ(first->GetArg(0, 0), TorxValue::Int(2));
  EXPECT_EQ(first->GetArg(0, 1), TorxValue::Int(2));
  ASSERT_EQ(second->GetArgsCount(0), 3);
  EXPECT_EQ(second->GetArg(0, 1), TorxValue::Int(5));
  EXPECT_EQ(second->GetArg(0, 2), TorxValue::Currency({125000}));
  EXPECT_NE(first->Sync(), second->Sync());
  EXPECT_TRUE(first->Sync());  // fSync starts false and toggles before the first packet
}

TEST_F(OrvexRequests, DateTimeArgumentsGoAsNumbers) {
  reply_ = Packet("D00000A70D");
  TCmdRec cmd;
  cmd.Init(70, {TorxValue::DateTime({2024, 3, 12, 10, 20, 30}), TorxValue::DateTime({2025, 1, 2})});
  ASSERT_EQ(proto_.SendCmd(TorxAddress::Create(-1, 1, _addrAuto), cmd, nullptr), 0);
  const auto req = Request(0);
  // The first date-time takes six numbers and the date-only value takes three, nine in all.
  ASSERT_EQ(req->GetArgsCount(0), 9);
  EXPECT_EQ(req->GetCommand(0).DateTime(0, false), (TorxDateTime{2024, 3, 12, 10, 20, 30}));
  // The date is read from argument 6 as date only, so the time comes back as zeros.
  EXPECT_EQ(req->GetCommand(0).DateTime(6, true), (TorxDateTime{2025, 1, 2, 0, 0, 0}));
}

TEST_F(OrvexRequests, CommandTooLargeForAnyPacket) {
  TCmdRec cmd;
  // Three hundred characters cannot fit in any packet. The protocol must refuse the command rather
  // than split it.
  cmd.Init(68, {TorxValue::Str(std::string(300, 'x'))});
  try {
    static_cast<void>(proto_.SendCmd(TorxAddress::Create(-1, 1, _addrAuto), cmd, nullptr));
    FAIL() << "no exception";
  } catch (const EUserError& e) {
    EXPECT_STREQ(e.what(), "Не удалось сформировать пакет");
  }
  TCmdRec bad;
  bad.Init(68, {TorxValue()});  // a value the codec cannot write: its own message
  // A default-constructed value cannot be encoded. The codec's own exception passes through.
  EXPECT_THROW(proto_.SendCmd(TorxAddress::Create(-1, 1, _addrAuto), bad, nullptr), EorxError);
}

}  // namespace
}  // namespace kelmar
