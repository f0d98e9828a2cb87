// The Orvex protocol over the real serial port and channel against the
// simulated device on a pseudo-terminal.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "common/cp1251.h"
#include "common/exceptions.h"
#include "protocols/proto_orvex.h"
#include "sim/sim_line.h"
#include "support/sim_bench.h"
#include "support/temp_dir.h"
#include "support/timeouts.h"

namespace kelmar {
namespace {

class OrvexE2E : public ::testing::Test {
 protected:
  void Connect(const sim::TDeviceOptions& options = {}) {
    proto_.reset();
    // Silences (lost replies, protocols not spoken) are part of these lines.
    bench_.Start(options, testing::kSomeSilenceTimeoutMs, dir_ / "exchange.txt");
    ASSERT_EQ(bench_.Opened(), 0);
    device_ = &bench_.Device();
    line_ = &bench_.Line();
    canal_ = bench_.Canal();
    proto_ = std::make_unique<TProtoOrvex>(canal_);
    addr_ = TorxAddress::Create(options.id, 1, addrID);
  }
  TErrCode Init() { return proto_->Init(addr_, nullptr); }

  TParArray Regs(int first, int count) {
    TParArray pars(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) pars[i].SetReg(first + i, 0, 1);
    return pars;
  }
  int LogLinesMatching(const std::string& pattern) {
    const std::string text = Cp1251ToUtf8(testing::ReadFileBytes(dir_ / "exchange.txt"));
    const std::regex re(pattern);
    int n = 0;
    for (std::sregex_iterator it(text.begin(), text.end(), re), end; it != end; ++it) ++n;
    return n;
  }

  testing::TempDir dir_;
  testing::SimBench bench_;
  sim::TOrvexDevice* device_ = nullptr;
  sim::TSimLine* line_ = nullptr;
  TComCanal* canal_ = nullptr;
  std::unique_ptr<TProtoOrvex> proto_;  // destroyed before the bench
  TorxAddress addr_;
};

TEST_F(OrvexE2E, InitReadsTheDeviceLimitAndId) {
  sim::TDeviceOptions o;
  o.maxRequest = 120;
  Connect(o);
  ASSERT_EQ(Init(), 0);
  EXPECT_EQ(proto_->fMaxTxSize, 120);
  EXPECT_EQ(proto_->fSalt.slave, device_->Salt());
  std::int64_t id = 0;
  ASSERT_EQ(proto_->ReadID(id, nullptr), 0);
  EXPECT_EQ(id, 123456);
}

TEST_F(OrvexE2E, LongListTakesSeveralPacketsWithProgress) {
  Connect();
  ASSERT_EQ(Init(), 0);
  ASSERT_EQ(proto_->fMaxTxSize, 100);
  TParArray pars = Regs(200, 30);
  const int before = device_->RequestsSeen();
  std::vector<int> seen;
  const TErrCode r = proto_->ReadParams(addr_, pars, [&](const TProgressInfo& p, bool&) {
    seen.push_back(p.Progress);
    EXPECT_EQ(p.Total, 30);
    EXPECT_EQ(p.Text, "Чтение параметров");
  });
  ASSERT_EQ(r, 0) << proto_->ErrToStrEx(r);
  EXPECT_GT(device_->RequestsSeen() - before, 1);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), 100);
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  for (int i = 0; i < 30; ++i) {
    EXPECT_EQ(pars[i].Err, 0) << i;
    EXPECT_EQ(pars[i].Value.AsInt64(), (200 + i) * 10) << i;
  }
}

TEST_F(OrvexE2E, AbortedReadEndsWithMinus7) {
  Connect();
  ASSERT_EQ(Init(), 0);
  TParArray pars = Regs(200, 30);
  const TErrCode r = proto_->ReadParams(addr_, pars, [](const TProgressInfo&, bool& abort) {
    abort = true;
  });
  EXPECT_EQ(r, errAborted);
  EXPECT_EQ(pars.back().Err, errNotProcessed);  // never reached
}

TEST_F(OrvexE2E, LongDeviceIdStillFillsWholeBatches) {
  sim::TDeviceOptions o;
  o.id = 4000000000u;  // ten digits: more framing than the fixed 8 bytes allow
  Connect(o);
  ASSERT_EQ(Init(), 0);
  TParArray pars = Regs(200, 40);
  const TErrCode r = proto_->ReadParams(addr_, pars, nullptr);
  ASSERT_EQ(r, 0) << proto_->ErrToStrEx(r);
  for (const auto& p : pars) EXPECT_EQ(p.Err, 0);
}

// Whatever the length of the address, a full batch still fits its packet.
TEST_F(OrvexE2E, BatchesFitWhateverTheAddressLength) {
  for (std::uint32_t id : {7u, 12345u, 123456u, 1234567u, 87654321u, 4000000000u}) {
    sim::TDeviceOptions o;
    o.id = id;
    Connect(o);
    ASSERT_EQ(Init(), 0);
    for (int value : {5, 77, 4321, 123456}) {
      TParArray pars(25);
      for (int i = 0; i < 25; ++i)
        pars[i].InitForWrite(orxRegFromCode(200 + i), TorxValue::Int(value));
      const TErrCode r = proto_->WriteParams(addr_, pars, nullptr);
      ASSERT_EQ(r, 0) << "ID " << id << ", value " << value << ": " << proto_->ErrToStrEx(r);
      for (const auto& p : pars) EXPECT_EQ(p.Err, 0);
    }
  }
}

// The device answers only what fits into the reply size we announced and
// drops the rest of the packet; a batch holds only commands whose replies
// are expected to fit, guessed at first and learned from the replies seen.
TEST_F(OrvexE2E, BatchesHoldOnlyWhatTheReplyCanCarry) {
  sim::TDeviceOptions o;
  o.maxRequest = 250;  // a request could ask for more than one reply holds
  Connect(o);
  ASSERT_EQ(Init(), 0);
  const auto readAll = [&](const char* what) {
    TParArray pars = Regs(200, 60);
    const TErrCode r = proto_->ReadParams(addr_, pars, nullptr);
    ASSERT_EQ(r, 0) << what << ": " << proto_->ErrToStrEx(r);
    for (const auto& p : pars) EXPECT_EQ(p.Err, 0) << what;
  };
  readAll("numbers");
  EXPECT_EQ(device_->CommandsUnanswered(), 0) << "the first guess holds a number";

  // Texts longer than the first guess: the first read learns their size...
  for (int i = 0; i < 60; ++i)
    device_->SetValue(orxRegFromCode(200 + i), {TorxValue::Str(std::string(24, 'a'))});
  readAll("texts, first");
  const int afterFirst = device_->CommandsUnanswered();
  // ...and the next read of them fits from its first packet on.
  readAll("texts, again");
  EXPECT_EQ(device_->CommandsUnanswered(), afterFirst);
}

TEST_F(OrvexE2E, SmallReplyLimitIsAnsweredInParts) {
  Connect();
  proto_->fMaxRxSize = 40;
  ASSERT_EQ(Init(), 0);
  TParArray pars = Regs(200, 12);
  ASSERT_EQ(proto_->ReadParams(addr_, pars, nullptr), 0);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(pars[i].Value.AsInt64(), (200 + i) * 10) << i;
}

TEST_F(OrvexE2E, DeviceErrorsPerRecord) {
  Connect();
  ASSERT_EQ(Init(), 0);
  TParArray pars(4);
  pars[0].SetReg(200, 0, 1);
  pars[1].SetReg(999, 0, 1);  // unknown
  pars[2].SetReg(106, 1, 5);  // side 5 of 2
  pars[3].SetReg(106, 1, 2);
  ASSERT_EQ(proto_->ReadParams(addr_, pars, nullptr), 0);
  EXPECT_EQ(pars[0].Err, 0);
  EXPECT_EQ(pars[1].Err, errDevice);
  EXPECT_EQ(proto_->ErrToStr(pars[1].Err, 1), "Параметр не поддерживается");
  EXPECT_EQ(pars[2].Err, errDevice);
  EXPECT_EQ(pars[3].Err, 0);

  TParArray writes(3);
  writes[0].InitForWrite(orxRegFromCode(300), TorxValue::Str("x"));
  writes[1].InitForWrite(orxRegFromCode(200), TorxValue::Int(-1));
  writes[2].InitForWrite(orxRegFromCode(201), TorxValue::Int(77));
  ASSERT_EQ(proto_->WriteParams(addr_, writes, nullptr), 0);
  EXPECT_EQ(proto_->ErrToStr(writes[0].Err, 2), "Параметр только для чтения");
  EXPECT_EQ(proto_->ErrToStr(writes[1].Err, 2), "Неверное значение параметра");
  EXPECT_EQ(writes[2].Err, 0);
  EXPECT_EQ(device_->Value(orxRegFromCode(201)), std::vector<TorxValue>{TorxValue::Int(77)});
}

TEST_F(OrvexE2E, SignedWrites) {
  sim::TDeviceOptions o;
  o.adminPassword = 31337;
  o.adjustPassword = 4242;
  Connect(o);
  ASSERT_EQ(Init(), 0);
  const TorxValue reg = orxRegFromCode(101);
  auto write = [&](const TorxValue& r, int value) {
    TValueEx v(TorxValue::Int(value));
    return proto_->WriteParam(addr_, r, v, nullptr);
  };

  TErrCode e = write(reg, 5);  // no password at all
  EXPECT_EQ(proto_->ErrToStr(e, 2), "Требуется пароль администратора");
  proto_->Pass().fData = {31337, 0};
  EXPECT_EQ(write(reg, 6), 0);
  EXPECT_EQ(device_->Value(reg), std::vector<TorxValue>{TorxValue::Int(6)});
  EXPECT_EQ(write(reg, 7), 0);  // the next request is signed with the device's new salt
  e = write(orxRegFromCode(302), 1);
  EXPECT_EQ(proto_->ErrToStr(e, 2), "Требуется пароль юстировки");
  proto_->Pass().fData = {31337, 4242};
  EXPECT_EQ(write(orxRegFromCode(302), 1), 0);

  proto_->Pass().fData = {31338, 0};
  e = write(reg, 8);
  EXPECT_EQ(proto_->ErrToStr(e, 2), "Неверный пароль");

  proto_->Pass().fData = {31337, 0};
  proto_->fMasterKey = TMasterKey{1, 2};
  e = write(reg, 9);
  EXPECT_EQ(proto_->ErrToStr(e, 2), "Неверный пароль");
  EXPECT_EQ(device_->Value(reg), std::vector<TorxValue>{TorxValue::Int(7)});
}

TEST_F(OrvexE2E, TamperedReplySignatureIsRefused) {
  sim::TDeviceOptions o;
  o.adminPassword = 31337;
  o.tamperSignature = true;
  Connect(o);
  ASSERT_EQ(Init(), 0);
  proto_->Pass().fData = {31337, 0};
  try {
    TValueEx v(TorxValue::Int(1));
    static_cast<void>(proto_->WriteParam(addr_, orxRegFromCode(101), v, nullptr));
    FAIL() << "no exception";
  } catch (const EUserError& e) {
    EXPECT_STREQ(e.what(), "Получен ответ с некорректной цифровой подписью");
  }
}

TEST_F(OrvexE2E, RestartIsHandledTransparently) {
  sim::TDeviceOptions o;
  o.adminPassword = 31337;
  Connect(o);
  ASSERT_EQ(Init(), 0);
  device_->Restart();
  TParArray pars = Regs(200, 3);
  ASSERT_EQ(proto_->ReadParams(addr_, pars, nullptr), 0);
  EXPECT_TRUE(device_->Initialised());
  EXPECT_EQ(pars[2].Value.AsInt64(), 2020);

  // A signed write after a restart is signed anew with the device's new salt.
  device_->Restart();
  proto_->Pass().fData = {31337, 0};
  TValueEx v(TorxValue::Int(12));
  const TErrCode e = proto_->WriteParam(addr_, orxRegFromCode(101), v, nullptr);
  EXPECT_EQ(e, 0) << proto_->ErrToStr(e, 2);
  EXPECT_EQ(device_->Value(orxRegFromCode(101)), std::vector<TorxValue>{TorxValue::Int(12)});
}

// A restart first noticed on an unsigned request: the inserted
// initialisation also fetches the device's new salt, so the next signed write
// is taken at once.
TEST_F(OrvexE2E, SaltIsFreshAfterARestartNoticedOnARead) {
  sim::TDeviceOptions o;
  o.adminPassword = 31337;
  Connect(o);
  ASSERT_EQ(Init(), 0);
  device_->Restart();
  TParArray pars = Regs(200, 1);
  ASSERT_EQ(proto_->ReadParams(addr_, pars, nullptr), 0);
  EXPECT_EQ(proto_->fSalt.slave, device_->Salt());
  proto_->Pass().fData = {31337, 0};
  TValueEx v(TorxValue::Int(13));
  const TErrCode e = proto_->WriteParam(addr_, orxRegFromCode(101), v, nullptr);
  EXPECT_EQ(e, 0) << proto_->ErrToStr(e, 2);
  EXPECT_EQ(device_->Value(orxRegFromCode(101)), std::vector<TorxValue>{TorxValue::Int(13)});
}

// The reply to a signed write is lost: the same packet goes again, and the
// device answers the repeat without executing it a second time.
TEST_F(OrvexE2E, LostReplyToASignedWriteIsAskedForAgain) {
  sim::TDeviceOptions o;
  o.adminPassword = 31337;
  Connect(o);
  ASSERT_EQ(Init(), 0);
  proto_->Pass().fData = {31337, 0};
  sim::TLineFaults lossy;
  lossy.dropNext = 1;
  line_->SetFaults(lossy);
  const int before = device_->RequestsSeen();
  TValueEx v(TorxValue::Int(21));
  const TErrCode e = proto_->WriteParam(addr_, orxRegFromCode(101), v, nullptr);
  EXPECT_EQ(e, 0) << proto_->ErrToStr(e, 2);
  EXPECT_EQ(device_->RequestsSeen() - before, 2);
  EXPECT_EQ(device_->Value(orxRegFromCode(101)), std::vector<TorxValue>{TorxValue::Int(21)});
  EXPECT_EQ(proto_->fSalt.slave, device_->Salt());  // the salt of the one execution
}

TEST_F(OrvexE2E, NoiseBeforeRepliesIsLoggedAndDropped) {
  Connect();
  sim::TLineFaults noisy;
  noisy.noise = std::string("\x00\xFF", 2);
  line_->SetFaults(noisy);
  ASSERT_EQ(Init(), 0);
  TParArray pars = Regs(200, 30);
  ASSERT_EQ(proto_->ReadParams(addr_, pars, nullptr), 0);
  const int replies = line_->RepliesSent();
  EXPECT_GT(replies, 1);
  EXPECT_EQ(LogLinesMatching(R"(\d\d:\d\d:\d\d\.\d\d\d ## 00 FF\r\n)"), replies);
}

TEST_F(OrvexE2E, CorruptedCrcIsTriedThreeTimes) {
  Connect();
  ASSERT_EQ(Init(), 0);
  sim::TLineFaults corrupt;
  corrupt.corruptCrc = true;
  line_->SetFaults(corrupt);
  const int before = device_->RequestsSeen();
  // One exchange (the list operations' own retries aside: see below).
  TCmdRec cmd;
  cmd.Init(orxCmdRead, {orxRegFromCode(200)});
  EXPECT_EQ(proto_->SendCmd(addr_, cmd, nullptr), errBadAnswer);
  EXPECT_EQ(device_->RequestsSeen() - before, 3);
}

// The initialisation meets damaged replies (a noisy line at the start of a
// session): it asks again a bounded number of times, then gives the result.
TEST_F(OrvexE2E, InitAsksAgainAfterDamagedRepliesWithinABound) {
  Connect();
  canal_->SetTimeout(testing::kSilenceTimeoutMs);
  sim::TLineFaults corrupt;
  corrupt.corruptCrc = true;
  line_->SetFaults(corrupt);
  const int before = device_->RequestsSeen();
  EXPECT_EQ(Init(), errBadAnswer);
  EXPECT_EQ(device_->RequestsSeen() - before, 3 * (TProtoOrvex::kInitBadAnswers + 1));
  line_->SetFaults({});
  EXPECT_EQ(Init(), 0);
}

// Lost replies in a row in the middle of a long read: the read goes on from
// its first unanswered register and tells the progress why it is slow.
TEST_F(OrvexE2E, ReadResumesAfterLostRepliesAndSaysSo) {
  Connect();
  ASSERT_EQ(Init(), 0);
  canal_->SetTimeout(testing::kSilenceTimeoutMs);
  TParArray pars = Regs(200, 30);
  std::vector<std::string> texts;
  int calls = 0;
  const TProgressEvent progress = [&](const TProgressInfo& info, bool&) {
    if (++calls == 1) {
      sim::TLineFaults lossy;
      lossy.dropNext = 4;  // the channel's three sends of one packet, and the first retry
      line_->SetFaults(lossy);
    }
    texts.push_back(info.Text);
  };
  ASSERT_EQ(proto_->ReadParams(addr_, pars, progress), 0);
  for (const TParRec& p : pars) EXPECT_EQ(p.Err, errOk);
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Чтение параметров (повтор 1 из 10)"), texts.end());
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Чтение параметров (повтор 2 из 10)"), texts.end());
  EXPECT_EQ(texts.back(), "Чтение параметров");
  EXPECT_EQ(LogLinesMatching("Повтор запроса 2 из 10"), 1);
}

// A device gone silent after it had answered: ten more tries, then the usual result.
TEST_F(OrvexE2E, ReadGivesUpAfterTenRetries) {
  Connect();
  ASSERT_EQ(Init(), 0);
  canal_->SetTimeout(testing::kSilenceTimeoutMs);
  sim::TLineFaults silent;
  silent.silent = true;
  line_->SetFaults(silent);
  const int before = device_->RequestsSeen();
  TParArray pars = Regs(200, 1);
  EXPECT_EQ(proto_->ReadParams(addr_, pars, nullptr), errNoAnswer);
  // Three sends of the first packet, then one per retry (the line is known silent).
  EXPECT_EQ(device_->RequestsSeen() - before, 3 + TProtoOrvex::kLineRetries);
}

// Every reply to a signed write is lost although the device executed it: the
// registers are read back (with the device's new salt) and, as the device holds
// them, nothing is written again; the next signed write is accepted.
TEST_F(OrvexE2E, WriteWhoseRepliesWereLostIsConfirmedNotRepeated) {
  sim::TDeviceOptions o;
  o.adminPassword = 31337;
  Connect(o);
  ASSERT_EQ(Init(), 0);
  canal_->SetTimeout(testing::kSilenceTimeoutMs);
  proto_->Pass().fData = {31337, 0};
  sim::TLineFaults lossy;
  lossy.dropNext = 3;
  line_->SetFaults(lossy);
  const int before = device_->RequestsSeen();
  TParArray pars(2);
  pars[0].InitForWrite(orxRegFromCode(101), TValueEx(TorxValue::Int(21)));
  pars[1].InitForWrite(orxRegFromCode(201), TValueEx(TorxValue::Int(4)));
  ASSERT_EQ(proto_->WriteParams(addr_, pars, nullptr), 0);
  EXPECT_EQ(pars[0].Err, errOk);
  EXPECT_EQ(pars[1].Err, errOk);
  EXPECT_EQ(device_->RequestsSeen() - before, 3 + 1) << "three sends of the write, one read-back";
  EXPECT_EQ(proto_->fSalt.slave, device_->Salt());
  EXPECT_EQ(device_->Value(orxRegFromCode(101)), std::vector<TorxValue>{TorxValue::Int(21)});
  const TErrCode e = proto_->WriteParam(addr_, orxRegFromCode(101), TValueEx(TorxValue::Int(22)), nullptr);
  EXPECT_EQ(e, 0) << proto_->ErrToStr(e, 2);
}

TEST_F(OrvexE2E, SilentDeviceCostsOneTimeout) {
  Connect();
  sim::TLineFaults silent;
  silent.silent = true;
  line_->SetFaults(silent);
  const int before = device_->RequestsSeen();
  TParArray pars = Regs(200, 1);
  EXPECT_EQ(proto_->ReadParams(addr_, pars, nullptr), errNoAnswer);
  EXPECT_EQ(device_->RequestsSeen() - before, 1);
  EXPECT_EQ(pars[0].Err, errNotProcessed);
}

TEST_F(OrvexE2E, PacedLineWithTurnaround) {
  Connect();
  canal_->SetTimeout(testing::kAnsweredTimeoutMs);
  sim::TLineFaults paced;
  paced.baud = 19200;
  paced.turnaroundMs = 20;
  line_->SetFaults(paced);
  ASSERT_EQ(Init(), 0);
  TParArray pars = Regs(200, 10);
  ASSERT_EQ(proto_->ReadParams(addr_, pars, nullptr), 0);
  EXPECT_EQ(pars[9].Value.AsInt64(), 2090);
}

}  // namespace
}  // namespace kelmar
