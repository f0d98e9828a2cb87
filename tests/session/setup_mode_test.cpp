// Setup mode as both programs run it: the entry, the leave on a fresh Orvex
// protocol object, interface conversion after leaving setup mode, and the
// guard that returns the device to working mode on the way out.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "protocols/proto_orvex.h"
#include "session/setup_mode.h"
#include "tests/session/session_fixture.h"
#include "session/session_internal.h"

namespace kelmar {
namespace {

class SetupMode : public SessionTest {
 protected:
  TEnterResult Enter() {
    return Await<TEnterResult>([&](auto done) { EnterSetupMode(S(), false, true, nullptr, std::move(done)); });
  }
};

TEST_F(SetupMode, EnterIdentifiesAndConnects) {
  Start();
  const TEnterResult r = Enter();
  ASSERT_TRUE(r.Ok()) << r.text;
  EXPECT_EQ(r.id, 123456);
  EXPECT_EQ(r.kind, dv740);
  EXPECT_TRUE(S().Connected());
  EXPECT_EQ(S().ConnectedKind(), dv740);
  EXPECT_TRUE(Sim().SetupMode());
}

// The device gets its leave on a protocol object of its own, whatever state
// the one before was left in.
TEST_F(SetupMode, LeaveGoesOnAFreshOrvexProtocol) {
  Start();
  ASSERT_TRUE(Enter().Ok());
  const TProto* before = TSessionInternal::Device(S()).Proto().get();
  const TOpResult r = Await<TOpResult>([&](auto done) { LeaveSetupMode(S(), nullptr, std::move(done)); });
  ASSERT_TRUE(r.Ok()) << r.text;
  EXPECT_FALSE(Sim().SetupMode());
  EXPECT_FALSE(S().Connected());
  EXPECT_NE(TSessionInternal::Device(S()).Proto().get(), before);
  EXPECT_NE(dynamic_cast<TProtoOrvex*>(TSessionInternal::Device(S()).Proto().get()), nullptr);
}

// A "740" in setup mode ignores the "2.0" and Iskra conversion commands: it
// leaves setup mode first, and all three protocols reach it in working mode.
TEST_F(SetupMode, ConversionLeavesSetupModeFirst) {
  Start();
  ASSERT_TRUE(Enter().Ok());
  const TOpResult r = Await<TOpResult>([&](auto done) { ConvertInterfaces(S(), line_->SlavePath(), nullptr, std::move(done)); });
  ASSERT_TRUE(r.Ok()) << r.text;
  EXPECT_EQ(Sim().SoprCommands(), (std::vector<std::string>{"2.0", "Искра", "Орвекс"}));
  EXPECT_TRUE(Sim().InSoprMode());
  EXPECT_FALSE(Sim().SetupMode());
  EXPECT_FALSE(S().Connected());
}

// Another kind is not in setup mode: its command goes on the port's fresh channel.
TEST_F(SetupMode, ConversionOfAnotherKind) {
  sim::TDeviceOptions o;
  o.deviceType = 54;  // "612-44"
  Start(o);
  ASSERT_TRUE(Enter().Ok());
  ASSERT_EQ(S().ConnectedKind(), dv61244);
  const TOpResult r = Await<TOpResult>([&](auto done) { ConvertInterfaces(S(), line_->SlavePath(), nullptr, std::move(done)); });
  ASSERT_TRUE(r.Ok()) << r.text;
  EXPECT_EQ(Sim().SoprCommands(), (std::vector<std::string>{"2.0"}));
  EXPECT_TRUE(Sim().InSoprMode());
}

// Armed, the guard returns the device to working mode when it goes out of
// scope (a command's every way out); released, it leaves the device as it is.
TEST_F(SetupMode, GuardLeavesOnTheWayOut) {
  Start();
  const auto wait = [this](const std::function<bool()>& done) { return Until(done); };
  for (const bool armed : {true, false}) {
    ASSERT_TRUE(Enter().Ok());
    {
      TSetupModeGuard guard(S(), wait);
      guard.Arm();
      if (!armed) guard.Release();
    }
    EXPECT_EQ(Sim().SetupMode(), !armed) << (armed ? "armed" : "released");
    S().SetConnected(false);
  }
}

// A leave that cannot go out says so in the system's words.
TEST_F(SetupMode, GuardTellsAFailedLeave) {
  Start({}, testing::kSilenceTimeoutMs);
  ASSERT_TRUE(Enter().Ok());
  sim::TLineFaults silent;
  silent.silent = true;
  line_->SetFaults(silent);
  TSetupModeGuard guard(S(), [this](const std::function<bool()>& done) { return Until(done); });
  guard.Arm();
  const TOpResult r = guard.Leave();
  EXPECT_FALSE(r.Ok());
  EXPECT_EQ(r.text.rfind("Не удалось вернуть устройство в рабочий режим: ", 0), 0u) << r.text;
  EXPECT_FALSE(guard.Armed());
}

// On a line that loses half of the requests and half of the replies the
// leave is never reported done while the device stays in setup mode: it is
// seen in working mode, or the failure is told.
TEST_F(SetupMode, LeaveIsConfirmedOnALossyLine) {
  for (const std::uint32_t seed : {1u, 2u, 3u, 4u}) {
    Start({}, testing::kSomeSilenceTimeoutMs);
    ASSERT_TRUE(Enter().Ok());
    sim::TLineFaults lossy;
    lossy.dropPercent = 50;
    lossy.lostRequestPercent = 50;
    lossy.seed = seed;
    line_->SetFaults(lossy);
    const TOpResult r = Await<TOpResult>([&](auto done) { LeaveSetupMode(S(), nullptr, std::move(done)); });
    if (r.Ok()) EXPECT_FALSE(Sim().SetupMode()) << "seed " << seed << ": told done, left in setup mode";
    else EXPECT_EQ(r.text.rfind("Не удалось вернуть устройство в рабочий режим: ", 0), 0u) << r.text;
    session_.reset();
    line_.reset();
  }
}

// After a run killed mid-exchange the device may stay deaf for a while (its
// replies lost while it finishes what it was doing): the entry gets through
// a burst of lost replies, with the line drained before it tries again.
TEST_F(SetupMode, EntryGetsThroughABurstOfLostReplies) {
  for (const int lost : {4, 12}) {
    SCOPED_TRACE(lost);
    Start({}, testing::kSomeSilenceTimeoutMs);
    sim::TLineFaults f;
    f.dropNext = lost;
    line_->SetFaults(f);
    const TEnterResult r = Enter();
    EXPECT_TRUE(r.Ok()) << r.text;
    EXPECT_EQ(r.id, 123456);
    EXPECT_TRUE(S().Connected());
    session_.reset();
    line_.reset();
  }
}

// A line that stays silent through the whole entry gains nothing from a
// second one: it fails after one chain (counted by the times the line was set
// to the "2.0" settings), with the same text; a line that answered
// something (a burst of lost replies) still gets its second chain above.
TEST_F(SetupMode, ASilentLineCostsOneEntryChain) {
  logFile_ = (std::filesystem::path(home_.Path()) / "exchange.log").string();
  Start({}, testing::kSilenceTimeoutMs);
  sim::TLineFaults silent;
  silent.silent = true;
  line_->SetFaults(silent);
  const TEnterResult r = Enter();
  EXPECT_FALSE(r.Ok());
  EXPECT_EQ(r.text, "Устройство не отвечает");
  session_.reset();  // the log is complete
  std::ifstream in(logFile_, std::ios::binary);
  int chains = 0;
  for (std::string line; std::getline(in, line);)
    if (line.find("4800-7-E-2") != std::string::npos) ++chains;
  EXPECT_EQ(chains, 1);
}

// The leave's replies are damaged while the device did switch: its mode is
// read, and the leave is done, never reported failed from the damaged reply.
TEST_F(SetupMode, ALeaveWithDamagedRepliesIsJudgedByTheModeRead) {
  Start({}, testing::kSomeSilenceTimeoutMs);
  ASSERT_TRUE(Enter().Ok());
  sim::TLineFaults damaged;
  damaged.corruptNext = 3;  // the leave and the line's repeats of it
  line_->SetFaults(damaged);
  const TOpResult r = Await<TOpResult>([&](auto done) { LeaveSetupMode(S(), nullptr, std::move(done)); });
  EXPECT_TRUE(r.Ok()) << r.text;
  EXPECT_FALSE(Sim().SetupMode());
  EXPECT_FALSE(S().Connected());
}

// The adapter is pulled and another port takes its name at once (a
// pseudo-terminal's number given again, a new adapter): the connected
// device is still told gone, from the open port's hang-up.
TEST_F(SetupMode, PortGoneUnderANameThatCameBack) {
  Start();
  const std::filesystem::path link = std::filesystem::path(home_.Path()) / "ttyAdapter";
  std::filesystem::create_symlink(line_->SlavePath(), link);
  ASSERT_EQ(S().OpenPort(link.string()), "");
  ASSERT_TRUE(Enter().Ok());
  EXPECT_EQ(S().PortGone(), "");

  sim::TOrvexDevice other;
  other.AddStandardRegisters();
  sim::TSimLine otherLine(other);
  otherLine.Start();
  line_.reset();
  std::filesystem::remove(link);
  std::filesystem::create_symlink(otherLine.SlavePath(), link);
  EXPECT_EQ(S().PortGone(), "Порт " + link.string() + " больше не доступен (адаптер отключен?). Подключитесь заново");
  session_.reset();
}

}  // namespace
}  // namespace kelmar
