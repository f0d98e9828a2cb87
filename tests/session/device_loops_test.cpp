// The loops that hold the channel between their reads (the continuous
// dispensing poll, the card watch) and the parameter use cases, against the
// simulator: the channel is held only while the loop runs, a loop ends by
// itself on failures, and a parameter is set only as its scope and checks
// allow.
#include <gtest/gtest.h>

#include "model/fuel_side.h"
#include "parsinfo/param_list.h"
#include "session/card_watch.h"
#include "session/device_reads.h"
#include "session/dispensing_poll.h"
#include "session/parameters.h"
#include "session/session_internal.h"
#include "session/setup_mode.h"
#include "tests/session/session_fixture.h"
#include "transport/canal.h"

namespace kelmar {
namespace {

class DeviceLoops : public SessionTest {
 protected:
  // Starts the simulator with nozzleMode 1 and defines the card register with 4711 before setup
  // mode is entered. The card watch tests expect that value as their first code. The failure tests
  // pass the silence timeout so that a silent line fails their reads.
  void Connect(int timeoutMs = testing::kAnsweredTimeoutMs) {
    sim::TDeviceOptions o;
    o.nozzleMode = 1;
    Start(o, timeoutMs);
    sim::TRegisterDef card;
    card.code = kCardRegister;
    card.initial = {TorxValue::Int(4711)};
    Sim().Define(card);
    const TEnterResult r =
        Await<TEnterResult>([&](auto done) { EnterSetupMode(S(), false, true, nullptr, std::move(done)); });
    ASSERT_TRUE(r.Ok()) << r.text;
  }
  // Reaches through the session's internals to the connection's channel. A missing channel counts
  // as closed.
  bool ChannelOpen() {
    TCanal* canal = TSessionInternal::Connection(S()).Canal();
    return canal && canal->IsOpened();
  }
};

TEST_F(DeviceLoops, DispensingPollHoldsTheChannelWhileItLoopsAndReleasesItAfter) {
  Connect();
  TDispensingPoll poll(S());
  int rounds = 0;
  bool goOn = true, ended = false, openBetween = true;
  poll.Side = [] { return 1; };
  poll.GoOn = [&] { return goOn; };
  poll.OnPoll = [&](const TPollResult& r) {
    EXPECT_TRUE(r.Ok()) << r.text;
    // From the second round on, records whether the channel was still open at each round, so one
    // closed moment between rounds fails the test.
    if (++rounds >= 2) openBetween = openBetween && ChannelOpen();
  };
  poll.OnEnded = [&](const TDispensingPoll::TEnd&) { ended = true; };
  poll.Start();
  ASSERT_TRUE(Until([&] { return rounds >= 4; }));
  EXPECT_TRUE(poll.Holding());
  EXPECT_TRUE(openBetween) << "the channel was closed between two rounds";
  // Setting GoOn false is how the page ends the loop. OnEnded must then stay silent, because it is
  // meant only for ends the loop reaches by itself.
  goOn = false;
  // (The worker closes the channel once the release reaches it.)
  ASSERT_TRUE(Until([&] { return !poll.Holding() && !poll.Busy() && !ChannelOpen(); }));
  EXPECT_FALSE(ended) << "a loop the page ended did not end by itself";
  const int seen = rounds;
  // Runs the event loop for three poll paces with a condition that never holds, so any round that
  // came late would show in rounds.
  ui_.processUntil([] { return false; }, 3 * TDispensingPoll::kPace);
  EXPECT_EQ(rounds, seen) << "rounds went on after the loop ended";
}

TEST_F(DeviceLoops, DispensingPollEndsAfterFailuresInARowAndSaysWhy) {
  Connect(testing::kSilenceTimeoutMs);
  TDispensingPoll poll(S());
  int rounds = 0, failures = 0;
  std::optional<TDispensingPoll::TEnd> end;
  poll.Side = [] { return 1; };
  poll.GoOn = [] { return true; };
  poll.OnPoll = [&](const TPollResult& r) {
    ++rounds;
    if (!r.Ok()) ++failures;
  };
  poll.OnEnded = [&](const TDispensingPoll::TEnd& e) { end = e; };
  poll.Start();
  // Waits for one good round, then makes the line silent so that every later request goes
  // unanswered.
  ASSERT_TRUE(Until([&] { return rounds >= 1; }));
  sim::TLineFaults silent;
  silent.silent = true;
  line_->SetFaults(silent);
  ASSERT_TRUE(Until([&] { return end.has_value(); }));
  // failures must equal TPollFailures::kLimit exactly. Fewer means a single lost reply ended the
  // loop; more means it waited past the limit.
  EXPECT_EQ(failures, TPollFailures::kLimit) << "a lost reply ended the loop, or too many were waited for";
  EXPECT_FALSE(end->why.empty());
  // The end came from failed polls, not from being refused the channel, so channelRefused stays
  // false.
  EXPECT_FALSE(end->channelRefused);
  EXPECT_FALSE(poll.Holding());
  EXPECT_TRUE(Until([&] { return !ChannelOpen(); }));
}

TEST_F(DeviceLoops, ASingleStatusRequestHoldsNothing) {
  Connect();
  TDispensingPoll poll(S());
  std::optional<TPollResult> got;
  poll.Side = [] { return 1; };
  poll.GoOn = [] { return true; };
  poll.OnPoll = [&](const TPollResult& r) { got = r; };
  // Request runs one poll without Start. Holding stays false afterwards, so a single request does
  // not keep the channel.
  poll.Request();
  ASSERT_TRUE(Until([&] { return got.has_value() && !poll.Busy(); }));
  EXPECT_TRUE(got->Ok()) << got->text;
  EXPECT_FALSE(poll.Holding());
}

TEST_F(DeviceLoops, CardWatchTellsTheCodeAndLetsTheChannelGoWhenUnwanted) {
  Connect();
  TCardWatch watch(S());
  std::vector<std::string> codes;
  bool wanted = true;
  watch.GoOn = [&] { return wanted; };
  watch.OnCode = [&](const std::string& code) { codes.push_back(code); };
  watch.OnFailed = [](const std::string& why) { ADD_FAILURE() << why; };
  watch.Start();
  ASSERT_TRUE(Until([&] { return codes.size() >= 3; }));
  // 4711 is the value Connect gave the card register.
  EXPECT_EQ(codes.front(), "4711");
  EXPECT_TRUE(ChannelOpen());
  // With GoOn false the watch must stop by itself and the channel must close. No explicit stop is
  // called.
  wanted = false;
  ASSERT_TRUE(Until([&] { return !watch.Busy() && !ChannelOpen(); }));
}

TEST_F(DeviceLoops, CardWatchEndsOnAFailedRead) {
  Connect(testing::kSilenceTimeoutMs);
  TCardWatch watch(S());
  std::optional<std::string> failed;
  int codes = 0;
  watch.GoOn = [] { return true; };
  watch.OnCode = [&](const std::string&) { ++codes; };
  watch.OnFailed = [&](const std::string& why) { failed = why; };
  watch.Start();
  ASSERT_TRUE(Until([&] { return codes >= 1; }));
  sim::TLineFaults silent;
  silent.silent = true;
  // Silencing the line after a first code makes the next read fail. OnFailed must then carry a
  // reason and the watch must stop.
  line_->SetFaults(silent);
  ASSERT_TRUE(Until([&] { return failed.has_value(); }));
  EXPECT_FALSE(failed->empty());
  EXPECT_FALSE(watch.Busy());
  EXPECT_TRUE(Until([&] { return !ChannelOpen(); }));
}

// The window lets the session go before its pages: a loop still holding the
// channel then must not touch the session (the sanitizer build catches it).
TEST_F(DeviceLoops, LoopsThatOutliveTheSessionLeaveItAlone) {
  Connect();
  auto poll = std::make_unique<TDispensingPoll>(S());
  auto watch = std::make_unique<TCardWatch>(S());
  int rounds = 0, codes = 0;
  poll->Side = [] { return 1; };
  poll->GoOn = [] { return true; };
  poll->OnPoll = [&](const TPollResult&) { ++rounds; };
  watch->GoOn = [] { return true; };
  watch->OnCode = [&](const std::string&) { ++codes; };
  poll->Start();
  ASSERT_TRUE(Until([&] { return rounds >= 2 && poll->Holding(); }));
  watch->Start();
  ASSERT_TRUE(Until([&] { return codes >= 1; }));
  // The session is destroyed while both loops are still running with GoOn always true. Each loop
  // is destroyed after it.
  session_.reset();
  poll.reset();
  watch.reset();
}

TEST_F(DeviceLoops, SetParameterKeepsToTheScopeAndTheValuesItTakes) {
  Connect();
  struct Case {
    const char* what;
    TParamTarget target;
    TSetOutcome outcome;
    const char* text;  // the start of the result's text
  };
  // The cases run in order on one session. The second repeats the first's target to get Unchanged.
  // The second field is the side, as the side errors and the final reads show. Side 3 and side 0
  // both fail with the 1-to-2 range.
  const Case cases[] = {
      {"written", {110, 2, 0, 0, "12.5"}, TSetOutcome::Written, "Параметр записан"},
      {"the same again", {110, 2, 0, 0, "12.5"}, TSetOutcome::Unchanged, "Запись не требуется"},
      {"no such side", {110, 3, 0, 0, "1"}, TSetOutcome::NoSuchInstance, "укажите сторону --side от 1 до 2"},
      {"no side named", {110, 0, 0, 0, "1"}, TSetOutcome::NoSuchInstance, "укажите сторону --side от 1 до 2"},
      {"not a number", {110, 1, 0, 0, "abc"}, TSetOutcome::NotANumber, "Недопустимое значение параметра 110: abc"},
      {"unknown code", {9999, 0, 0, 0, "1"}, TSetOutcome::Refused, "Параметр с кодом 9999 не известен"},
  };
  for (const Case& c : cases) {
    const TSetResult r =
        Await<TSetResult>([&](auto done) { SetParameter(S(), c.target, nullptr, std::move(done)); });
    EXPECT_EQ(r.outcome, c.outcome) << c.what << ": " << r.text;
    // rfind(text, 0) == 0 holds only when the result's text starts with the expected text.
    EXPECT_EQ(r.text.rfind(c.text, 0), 0u) << c.what << ": " << r.text;
    // Ok() must be true only for Written and Unchanged; every other outcome is a failure.
    EXPECT_EQ(r.Ok(), c.outcome == TSetOutcome::Written || c.outcome == TSetOutcome::Unchanged) << c.what;
  }
  // Only side 2 took the value.
  const auto side2 = Sim().Value(orxRegFromStr("110.-7.2"));
  ASSERT_FALSE(side2.empty());
  EXPECT_EQ(side2.front().AsDouble(), 12.5);
  const auto side1 = Sim().Value(orxRegFromStr("110.-7.1"));
  ASSERT_FALSE(side1.empty());
  EXPECT_NE(side1.front().AsDouble(), 12.5);
}

TEST_F(DeviceLoops, ReadingAPartOfTheCatalogueLeavesItNotWhollyRead) {
  Connect();
  ASSERT_TRUE(Await<TOpResult>([&](auto done) { ReadConfiguration(S(), nullptr, std::move(done)); }).Ok());
  // IndexByCode gives a negative index for an unknown code, hence the ASSERT_GE before using i as
  // a range.
  const int i = S().Params().IndexByCode(110);
  ASSERT_GE(i, 0);
  // Reading only index i after the full configuration read must leave IsRead false. A later full
  // ReadParameters is what sets it.
  const TOpResult part = Await<TOpResult>([&](auto done) { ReadParameters(S(), i, i, nullptr, std::move(done)); });
  ASSERT_TRUE(part.Ok()) << part.text;
  EXPECT_FALSE(S().Params().IsRead());
  const TOpResult all = Await<TOpResult>([&](auto done) { ReadParameters(S(), nullptr, std::move(done)); });
  ASSERT_TRUE(all.Ok()) << all.text;
  EXPECT_TRUE(S().Params().IsRead());
}

}  // namespace
}  // namespace kelmar
