#include "transport/canal.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <future>
#include <regex>

#include "common/cp1251.h"
#include "support/pty_peer.h"
#include "support/temp_dir.h"
#include "support/timeouts.h"
#include "transport/port_error.h"

namespace kelmar {
namespace {

using testing::PtyPeer;
using testing::TempDir;

class CanalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    canal_.Log().SetFileName((dir_ / "exchange.txt").string());
    canal_.Log().SetActive(true);
    ASSERT_TRUE(canal_.Log().Open()) << canal_.Log().LastOpenError();
    canal_.SetTimeout(testing::kAnsweredTimeoutMs);
    ASSERT_TRUE(canal_.SetParams("19200-8-N-1", false));
  }

  // The log as UTF-8 lines without their CR LF; fails the test on a bare LF.
  std::vector<std::string> LogLines() {
    const std::string text = Cp1251ToUtf8(testing::ReadFileBytes(dir_ / "exchange.txt"));
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
      const auto end = text.find("\r\n", start);
      if (end == std::string::npos) {
        ADD_FAILURE() << "log line not ended by CR LF: " << text.substr(start);
        break;
      }
      lines.push_back(text.substr(start, end - start));
      start = end + 2;
    }
    return lines;
  }

  int Requests(const std::string& tx) {
    const std::string got = peer_.Received();
    int n = 0;
    for (auto p = got.find(tx); p != std::string::npos; p = got.find(tx, p + tx.size())) ++n;
    return n;
  }

  TempDir dir_;
  PtyPeer peer_;
  TComCanal canal_{peer_.SlavePath()};
};

const char* const kTime = R"(\d\d:\d\d:\d\d\.\d\d\d)";

TEST_F(CanalTest, OpenCloseAndSettingsLines) {
  ASSERT_EQ(canal_.Open(), 0);
  EXPECT_TRUE(canal_.IsOpened());
  EXPECT_TRUE(canal_.SetParams("19200-8-N-1", true));  // already in force: no line
  EXPECT_TRUE(canal_.SetParams("4800-7-E-2", true));
  EXPECT_FALSE(canal_.SetParams("4800-9-E-2", true));
  canal_.Close();
  canal_.Close();  // closed already: no second line
  const auto lines = LogLines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(std::regex_match(lines[0], std::regex(std::string(kTime) + R"( \*\* Порт открыт \(19200-8-N-1\))")))
      << lines[0];
  EXPECT_TRUE(std::regex_match(lines[1], std::regex(std::string(kTime) + R"( \*\* Порт 4800-7-E-2)")))
      << lines[1];
  EXPECT_TRUE(std::regex_match(lines[2], std::regex(std::string(kTime) + R"( \*\* Порт закрыт)")))
      << lines[2];
}

TEST_F(CanalTest, SilentPeerCostsOneAttempt) {
  canal_.SetTimeout(testing::kSilenceTimeoutMs);
  ASSERT_EQ(canal_.Open(), 0);
  peer_.Start(nullptr);
  std::string rx = "old";
  const TErrCode r =
      canal_.WriteRead("\x01\x02", rx, [](std::string&, TCommonLogger&) { return false; },
                       "Чтение параметров");
  EXPECT_EQ(r, errNoAnswer);
  EXPECT_EQ(rx, "");
  ASSERT_TRUE(peer_.WaitReceived(2));
  EXPECT_EQ(Requests("\x01\x02"), 1);
  const auto lines = LogLines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[1], " ** Чтение параметров");
  EXPECT_TRUE(std::regex_match(lines[2], std::regex(std::string(kTime) + " >> 01 02"))) << lines[2];
  EXPECT_TRUE(std::regex_match(lines[3], std::regex(std::string(kTime) + " << "))) << lines[3];
}

TEST_F(CanalTest, UnacceptableAnswerIsTriedThreeTimes) {
  canal_.SetTimeout(testing::kSomeSilenceTimeoutMs);  // each attempt waits past the answer
  ASSERT_EQ(canal_.Open(), 0);
  peer_.Start([](std::string& pending) {
    pending.clear();
    return std::string("\xEE\xEE", 2);
  });
  std::string rx;
  const TErrCode r =
      canal_.WriteRead("\x05", rx, [](std::string&, TCommonLogger&) { return false; }, "");
  EXPECT_EQ(r, errBadAnswer);
  EXPECT_EQ(rx, "\xEE\xEE");  // the bytes of the last attempt
  EXPECT_EQ(Requests("\x05"), 3);
  const auto lines = LogLines();
  ASSERT_EQ(lines.size(), 7u);  // the open line, then a request and a reply per attempt
  for (int i = 1; i < 7; i += 2) {
    EXPECT_TRUE(std::regex_match(lines[i], std::regex(std::string(kTime) + " >> 05"))) << lines[i];
    EXPECT_TRUE(std::regex_match(lines[i + 1], std::regex(std::string(kTime) + " << EE EE")))
        << lines[i + 1];
  }
}

TEST_F(CanalTest, AcceptedAnswerEndsTheReadAtOnce) {
  ASSERT_EQ(canal_.Open(), 0);
  canal_.SetTimeout(30000);
  peer_.Start([](std::string& pending) {
    pending.clear();
    return std::string("OK");
  });
  std::string rx;
  int calls = 0;
  const auto start = std::chrono::steady_clock::now();
  const TErrCode r = canal_.WriteRead(
      "Q", rx,
      [&](std::string& buf, TCommonLogger&) {
        ++calls;
        return buf == "OK";
      },
      "");
  EXPECT_EQ(r, 0);
  EXPECT_EQ(rx, "OK");
  EXPECT_GE(calls, 1);
  // Far below the 30 s time-out: the read did not wait it out.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

TEST_F(CanalTest, CallbackMayDropNoise) {
  ASSERT_EQ(canal_.Open(), 0);
  peer_.Start([](std::string& pending) {
    pending.clear();
    return std::string("##OK");
  });
  std::string rx;
  const TErrCode r = canal_.WriteRead(
      "Q", rx,
      [](std::string& buf, TCommonLogger&) {
        while (!buf.empty() && buf[0] == '#') buf.erase(0, 1);
        return buf == "OK";
      },
      "");
  EXPECT_EQ(r, 0);
  EXPECT_EQ(rx, "OK");
}

TEST_F(CanalTest, PurgeDropsStaleInput) {
  ASSERT_EQ(canal_.Open(), 0);
  peer_.Send("stale");
  ASSERT_TRUE(peer_.WaitSlaveInput(5));
  peer_.Start([](std::string& pending) {
    pending.clear();
    return std::string("OK");
  });
  std::string rx;
  const TErrCode r = canal_.WriteRead(
      "Q", rx, [](std::string& buf, TCommonLogger&) { return buf == "OK"; }, "");
  EXPECT_EQ(r, 0);
  EXPECT_EQ(rx, "OK");
}

TEST_F(CanalTest, WriteWithoutReply) {
  ASSERT_EQ(canal_.Open(), 0);
  peer_.Start(nullptr);
  EXPECT_EQ(canal_.Write("\x33", 0, "Переход в режим СОПР"), 0);
  ASSERT_TRUE(peer_.WaitReceived(1));
  EXPECT_EQ(peer_.Received(), "\x33");
  const auto lines = LogLines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], " ** Переход в режим СОПР");
  EXPECT_TRUE(std::regex_match(lines[2], std::regex(std::string(kTime) + " >> 33"))) << lines[2];
}

// Requests written back to back, as a mode switch sends them, all reach the
// far end whole, however late it reads them: a purge never drops output.
TEST_F(CanalTest, BackToBackRequestsAllGoOut) {
  canal_.SetTimeout(testing::kSilenceTimeoutMs);  // nobody reads until the third
  ASSERT_EQ(canal_.Open(), 0);
  ASSERT_EQ(canal_.Write("first", 0, ""), 0);
  ASSERT_EQ(canal_.Write("second", 0, ""), 0);
  std::string rx;
  EXPECT_EQ(canal_.WriteRead("third", rx, nullptr, ""), errNoAnswer);
  peer_.Start(nullptr);
  const std::string all = "firstsecondthird";
  peer_.WaitReceived(all.size(), std::chrono::milliseconds(2000));
  EXPECT_EQ(peer_.Received(), all);
}

// A two-wire converter returns every request before the reply. Some replies
// repeat their request byte for byte (a command without arguments answered
// as it came): a lone copy is the reply on a line not known to echo.
TEST_F(CanalTest, EchoOfTheRequestIsNotTheReply) {
  struct Case {
    const char* name;
    bool echo;          // the line returns the request first
    const char* reply;  // what the device answers ("" nothing)
    TErrCode result;
    std::string rx;
    int requests;
  };
  const Case table[] = {
      {"echo, then the reply", true, "OK", errOk, "OK", 1},
      // The echo shows the line is there: the missing reply is asked for again.
      {"echo of a silent device", true, "", errNoAnswer, "", 3},
      {"a reply that repeats the request", false, "Q", errOk, "Q", 1},
  };
  for (const Case& c : table) {
    PtyPeer peer;
    peer.Start([&c](std::string& pending) {
      std::string out = c.echo ? pending : std::string();
      pending.clear();
      return out + c.reply;
    });
    TComCanal canal(peer.SlavePath());
    canal.SetTimeout(testing::kSomeSilenceTimeoutMs);
    ASSERT_EQ(canal.Open(), 0);
    std::string rx;
    const TErrCode r = canal.WriteRead(
        "Q", rx, [&c](std::string& buf, TCommonLogger&) { return buf == c.reply; }, "");
    EXPECT_EQ(r, c.result) << c.name;
    EXPECT_EQ(rx, c.rx) << c.name;
    EXPECT_EQ(peer.Received(), std::string(static_cast<std::size_t>(c.requests), 'Q')) << c.name;
  }
}

// A mask set for an exchange hides its bytes in every line of it (each
// attempt's request, the line's echo, the reply) and holds for that exchange
// only; the far end gets the true bytes.
TEST_F(CanalTest, MaskedExchangeHidesItsBytesInEveryLineOfIt) {
  canal_.SetTimeout(testing::kSomeSilenceTimeoutMs);  // the first reply is waited out
  ASSERT_EQ(canal_.Open(), 0);
  const std::string request = "P:1234;";
  // The peer's thread outlives this body: it owns what it counts.
  peer_.Start([request, answers = 0](std::string& pending) mutable {
    if (pending.size() < request.size()) return std::string();
    std::string echo = pending.substr(0, request.size());
    pending.erase(0, request.size());
    ++answers;
    return answers == 1 ? echo + "X1234" : answers == 2 ? echo + "=1234" : std::string();
  });
  const TLogMasker masker = [](std::string_view, bool reply) {
    return reply ? TByteRanges{{1, 4}} : TByteRanges{{2, 4}};
  };
  canal_.MaskNextExchange(masker);
  std::string rx;
  ASSERT_EQ(canal_.WriteRead(request, rx, [](std::string& b, TCommonLogger&) { return b == "=1234"; }, ""),
            errOk);
  canal_.MaskNextExchange(masker);
  ASSERT_EQ(canal_.Write(request, 0, ""), errOk);
  ASSERT_EQ(canal_.Write(request, 0, ""), errOk);  // no mask set for this one
  ASSERT_TRUE(peer_.WaitReceived(4 * request.size()));
  EXPECT_EQ(peer_.Received(), request + request + request + request);

  const auto lines = LogLines();
  const std::vector<std::string> expected = {
      " >> 50 3A ****** 3B", " ## 50 3A ****** 3B", " << 58 ******",  // an answer not taken
      " >> 50 3A ****** 3B", " ## 50 3A ****** 3B", " << 3D ******",
      " >> 50 3A ****** 3B",  // the write
      " >> 50 3A 31 32 33 34 3B",
  };
  ASSERT_EQ(lines.size(), expected.size() + 1) << "the open line first";
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const std::string& line = lines[i + 1];
    EXPECT_TRUE(std::regex_match(line.substr(0, 12), std::regex(kTime))) << line;
    EXPECT_EQ(line.substr(std::min<std::size_t>(12, line.size())), expected[i]);
  }
}

// On an echoing line the first reply lost is asked for again, as on a line
// whose device has answered before: its echo came, so the line is there.
TEST_F(CanalTest, LostFirstReplyOnAnEchoingLineIsAskedForAgain) {
  canal_.SetTimeout(testing::kSomeSilenceTimeoutMs);
  ASSERT_EQ(canal_.Open(), 0);
  std::atomic<int> seen{0};
  peer_.Start([&seen](std::string& pending) {
    std::string out = pending;  // the converter returns the request
    pending.clear();
    if (++seen > 1) out += "OK";  // the first reply is lost
    return out;
  });
  std::string rx;
  EXPECT_EQ(canal_.WriteRead("R", rx, [](std::string& buf, TCommonLogger&) { return buf == "OK"; }, ""), 0);
  EXPECT_EQ(rx, "OK");
  EXPECT_EQ(seen, 2);
}

// A device about to restart (the configuration's apply) answers with silence:
// on an echoing line the echo alone must not make that request go again, or
// the resend reaches the restarted device and is executed a second time.
TEST_F(CanalTest, OnAnEchoingLineExpectedSilenceIsNotResent) {
  canal_.SetTimeout(testing::kSomeSilenceTimeoutMs);
  ASSERT_EQ(canal_.Open(), 0);
  std::atomic<int> seen{0};
  peer_.Start([&seen](std::string& pending) {
    std::string out = pending;  // the converter returns the request
    pending.clear();
    if (++seen != 2) out += "OK";  // the second request gets no reply
    return out;
  });
  const auto accept = [](std::string& buf, TCommonLogger&) { return buf == "OK"; };
  std::string rx;
  ASSERT_EQ(canal_.WriteRead("R", rx, accept, ""), 0);
  EXPECT_FALSE(canal_.SilenceExpected());
  canal_.ExpectSilence();
  EXPECT_TRUE(canal_.SilenceExpected());
  EXPECT_EQ(canal_.WriteRead("A", rx, accept, ""), errNoAnswer);
  EXPECT_EQ(seen, 2) << "sent once";
  EXPECT_TRUE(canal_.SilenceExpected()) << "still quiet: nothing has answered since";
  EXPECT_EQ(canal_.WriteRead("R", rx, accept, ""), 0);
  EXPECT_FALSE(canal_.SilenceExpected());
}

// Once the line is known to echo, a reply that repeats the request comes
// after the echo and is the one taken.
TEST_F(CanalTest, OnAnEchoingLineTheSecondCopyIsTheReply) {
  ASSERT_EQ(canal_.Open(), 0);
  peer_.Start([](std::string& pending) {
    std::string out = pending + (pending == "first" ? "OK" : pending);
    pending.clear();
    return out;
  });
  std::string rx;
  const auto accept = [](std::string& buf, TCommonLogger&) { return buf == "OK" || buf == "same"; };
  ASSERT_EQ(canal_.WriteRead("first", rx, accept, ""), 0);
  EXPECT_EQ(rx, "OK");
  canal_.SetTimeout(30000);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(canal_.WriteRead("same", rx, accept, ""), 0);
  EXPECT_EQ(rx, "same");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));  // not waited out
}

// A device that has answered and then misses one reply is on a noisy line:
// the same request goes again. Before any answer, after a change of line
// settings, or when the device is about to go quiet, silence ends at once.
TEST_F(CanalTest, LostReplyIsAskedForAgainOnceTheDeviceHasAnswered) {
  canal_.SetTimeout(testing::kSomeSilenceTimeoutMs);
  ASSERT_EQ(canal_.Open(), 0);
  std::atomic<int> seen{0};
  peer_.Start([&seen](std::string& pending) {
    pending.clear();
    // Every second request of "R" goes unanswered.
    return ++seen % 2 == 0 ? std::string() : std::string("OK");
  });
  const auto accept = [](std::string& buf, TCommonLogger&) { return buf == "OK"; };
  std::string rx;
  ASSERT_EQ(canal_.WriteRead("R", rx, accept, ""), 0);  // answered: seen 1
  EXPECT_EQ(canal_.WriteRead("R", rx, accept, ""), 0);  // lost (2), resent (3)
  EXPECT_EQ(seen, 3);
  // Operations open and close the port around them: the device is still known.
  canal_.Close();
  ASSERT_EQ(canal_.Open(), 0);
  EXPECT_EQ(canal_.WriteRead("R", rx, accept, ""), 0);  // lost (4), resent (5)
  EXPECT_EQ(canal_.WriteRead("R", rx, accept, ""), 0);  // lost (6), resent (7)
  EXPECT_EQ(seen, 7);

  canal_.ExpectSilence();
  EXPECT_EQ(canal_.WriteRead("R", rx, accept, ""), errNoAnswer);  // 8: silent, not resent
  ASSERT_TRUE(peer_.WaitReceived(8));
  EXPECT_EQ(seen, 8);
  EXPECT_EQ(canal_.WriteRead("R", rx, accept, ""), 0);  // 9
  ASSERT_TRUE(canal_.SetParams("9600-8-N-1", true));    // another protocol: detected anew
  EXPECT_EQ(canal_.WriteRead("R", rx, accept, ""), errNoAnswer);  // 10
  ASSERT_TRUE(peer_.WaitReceived(10));
  EXPECT_EQ(seen, 10);
}

// A device that answered and then stays silent through every resend has gone:
// from then on a silence costs one attempt again, as before any answer.
TEST_F(CanalTest, DeviceSilentThroughTheResendsCountsAsGone) {
  canal_.SetTimeout(testing::kSomeSilenceTimeoutMs);
  ASSERT_EQ(canal_.Open(), 0);
  std::atomic<bool> answering{true};
  peer_.Start([&answering](std::string& pending) {
    pending.clear();
    return answering ? std::string("OK") : std::string();
  });
  const auto accept = [](std::string& buf, TCommonLogger&) { return buf == "OK"; };
  std::string rx;
  ASSERT_EQ(canal_.WriteRead("R", rx, accept, ""), 0);
  answering = false;
  EXPECT_EQ(canal_.WriteRead("R", rx, accept, ""), errNoAnswer);  // three attempts
  EXPECT_EQ(canal_.WriteRead("R", rx, accept, ""), errNoAnswer);  // one
  ASSERT_TRUE(peer_.WaitReceived(5));
  EXPECT_EQ(Requests("R"), 5);
}

TEST_F(CanalTest, ZeroTimeoutIsAProgrammingError) {
  ASSERT_EQ(canal_.Open(), 0);
  canal_.SetTimeout(0);
  std::string rx;
  try {
    static_cast<void>(canal_.WriteRead("Q", rx, nullptr, ""));
    FAIL() << "no exception";
  } catch (const ECanalError& e) {
    EXPECT_STREQ(e.what(), "Задан нулевой таймаут");
  }
}

TEST_F(CanalTest, OpenFailuresReturnThePortCode) {
  TComCanal missing("/dev/kelmar-no-such-port");
  const TErrCode notFound = missing.Open();
  EXPECT_EQ(notFound, kPortNotFound);
  EXPECT_EQ(notFound.fData, TorxValue::Str("/dev/kelmar-no-such-port"));  // for the text
  ASSERT_EQ(canal_.Open(), 0);
  TComCanal second(peer_.SlavePath());
  EXPECT_EQ(second.Open(), kPortBusy);
  EXPECT_FALSE(second.IsOpened());
}

TEST_F(CanalTest, VanishingPortEndsTheExchangeAndCanBeReopened) {
  ASSERT_EQ(canal_.Open(), 0);
  canal_.SetTimeout(30000);
  peer_.Start(nullptr);
  auto exchange = std::async(std::launch::async, [&] {
    std::string rx;
    return canal_.WriteRead("Q", rx, [](std::string&, TCommonLogger&) { return false; }, "");
  });
  ASSERT_TRUE(peer_.WaitReceived(1));
  peer_.Vanish();
  ASSERT_EQ(exchange.wait_for(std::chrono::seconds(20)), std::future_status::ready)
      << "the exchange hangs after the port vanished";
  const TErrCode r = exchange.get();
  EXPECT_EQ(r, kOsErrorBase + EIO);
  canal_.Close();
  EXPECT_FALSE(canal_.IsOpened());

  PtyPeer replacement;
  replacement.Start([](std::string& pending) {
    pending.clear();
    return std::string("OK");
  });
  canal_.Port().SetPort(replacement.SlavePath());
  ASSERT_EQ(canal_.Open(), 0);
  canal_.SetTimeout(2000);
  std::string rx;
  EXPECT_EQ(canal_.WriteRead("Q", rx, [](std::string& b, TCommonLogger&) { return b == "OK"; }, ""),
            0);
}

}  // namespace
}  // namespace kelmar
