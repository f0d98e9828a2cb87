/*
 * Tests the serial port wrapper against a pseudo-terminal peer. It checks that a settings text
 * such as "4800-7-E-2" becomes raw termios flags and reaches the terminal, that a second opener is
 * refused, that system errors map to port codes, that the read time-out modes return when they
 * should, that purging drops stale input, and that a node's identity changes when its name is
 * reused. Each test owns its PtyPeer and port, and the port is opened on the peer's slave path
 * before any read or write.
 */
#include "transport/my_com_port.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>

#include <cerrno>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/pty_peer.h"
#include "transport/dcb_termios.h"
#include "transport/port_error.h"

namespace kelmar {
namespace {

using testing::PtyPeer;

// One settings text and the termios values it must produce.
struct SettingsCase {
  const char* text;
  speed_t speed;
  tcflag_t size;
  tcflag_t parityBits;  // PARENB | PARODD | CMSPAR as they must be
  bool twoStop;
};
// Makes gtest name a failing case by its settings text.
void PrintTo(const SettingsCase& c, std::ostream* os) { *os << c.text; }

class PortSettings : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(PortSettings, BuildRawTerminalSettings) {
  const auto& c = GetParam();
  TMyDCB dcb;
  ASSERT_TRUE(dcb.SetParams(c.text));
  // The struct is zeroed, then canonical mode, echo, signals, CR translation, XON, output
  // processing, hardware flow control and hangup are set, so the checks show that DcbToTermios
  // clears these flags and does not merely leave them unset.
  termios t{};
  t.c_lflag = ICANON | ECHO | ISIG;
  t.c_iflag = ICRNL | IXON;
  t.c_oflag = OPOST;
  t.c_cflag = CRTSCTS | HUPCL;
  ASSERT_TRUE(DcbToTermios(dcb, t));
  EXPECT_EQ(::cfgetospeed(&t), c.speed);
  EXPECT_EQ(::cfgetispeed(&t), c.speed);
  EXPECT_EQ(t.c_cflag & CSIZE, c.size);
  EXPECT_EQ(t.c_cflag & (PARENB | PARODD | CMSPAR), c.parityBits);
  EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.twoStop);
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ICRNL), 0u);
  EXPECT_EQ(t.c_oflag & OPOST, 0u);
  EXPECT_EQ(t.c_cflag & (CRTSCTS | HUPCL), 0u);
  // Only proves that at least one of CREAD and CLOCAL is set.
  EXPECT_NE(t.c_cflag & (CREAD | CLOCAL), 0u);
}

// A pseudo-terminal keeps speed, stop bits and the parity kind, but always
// reports 8 data bits without parity; the rest is checked above.
TEST_P(PortSettings, ReachTheTerminal) {
  const auto& c = GetParam();
  PtyPeer peer;
  TMyComPort port;
  ASSERT_TRUE(port.SetParams(c.text, false));
  ASSERT_TRUE(port.Open(peer.SlavePath(), true)) << port.LastErrCode();
  termios t{};
  ASSERT_EQ(::tcgetattr(peer.SlaveFd(), &t), 0);
  EXPECT_EQ(::cfgetospeed(&t), c.speed);
  EXPECT_EQ(::cfgetispeed(&t), c.speed);
  // PARENB is not compared because the pseudo-terminal drops it; only the parity kind survives.
  EXPECT_EQ(t.c_cflag & (PARODD | CMSPAR), c.parityBits & (PARODD | CMSPAR));
  EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.twoStop);
  // Raw bytes both ways, no flow control.
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ICRNL), 0u);
  EXPECT_EQ(t.c_oflag & OPOST, 0u);
  EXPECT_EQ(t.c_cflag & CRTSCTS, 0u);
  EXPECT_NE(t.c_cflag & CREAD, 0u);
}

// Mark parity is PARENB|PARODD|CMSPAR and space parity is PARENB|CMSPAR. For example,
// "115200-6-S-1" must give B115200, CS6 and PARENB|CMSPAR with one stop bit.
INSTANTIATE_TEST_SUITE_P(
    Table, PortSettings,
    ::testing::Values(SettingsCase{"19200-8-N-1", B19200, CS8, 0, false},
                      SettingsCase{"4800-7-E-2", B4800, CS7, PARENB, true},
                      SettingsCase{"9600-8-O-1", B9600, CS8, PARENB | PARODD, false},
                      SettingsCase{"9600-8-M-1", B9600, CS8, PARENB | PARODD | CMSPAR, false},
                      SettingsCase{"115200-6-S-1", B115200, CS6, PARENB | CMSPAR, false}));

// Settings changed on an open port reach the terminal at once. A text with 9 data bits is rejected
// and leaves the previous settings in force.
TEST(Port, SettingsChangeWhileOpenApplyAtOnce) {
  PtyPeer peer;
  TMyComPort port;
  ASSERT_TRUE(port.Open(peer.SlavePath(), true));
  ASSERT_TRUE(port.SetParams("4800-7-E-2", true));
  termios t{};
  ::tcgetattr(peer.SlaveFd(), &t);
  EXPECT_EQ(::cfgetospeed(&t), static_cast<speed_t>(B4800));
  EXPECT_NE(t.c_cflag & CSTOPB, 0u);
  EXPECT_FALSE(port.SetParams("4800-9-E-2", true));
  EXPECT_EQ(port.ParamsAsString(), "4800-7-E-2");
}

// The refused Open keeps its path, so after the owner closes, ClearError and a path-less
// Open(true) reopen that same terminal.
TEST(Port, OpensExclusively) {
  PtyPeer peer;
  TMyComPort first, second;
  ASSERT_TRUE(first.Open(peer.SlavePath(), true));
  EXPECT_FALSE(second.Open(peer.SlavePath(), true));
  EXPECT_EQ(second.LastErrCode(), static_cast<std::uint32_t>(kPortBusy));
  EXPECT_FALSE(second.Opened());
  EXPECT_TRUE(first.Opened());  // the refused opener did not disturb the owner
  EXPECT_TRUE(first.Close());
  second.ClearError();
  EXPECT_TRUE(second.Open(true));
}

// With no path ever given, Open(true) fails as not found.
TEST(Port, OpenFailures) {
  TMyComPort port;
  EXPECT_TRUE(port.Close());  // closing a closed port is fine
  EXPECT_FALSE(port.Open(true));
  EXPECT_EQ(port.LastErrCode(), static_cast<std::uint32_t>(kPortNotFound));
  // Both a full path and a bare name are tried; DevicePath adds "/dev/" only to the bare one, as
  // checked below. ClearError makes each code come from its own try.
  for (const char* name : {"/dev/kelmar-no-such-port", "ttyKelmarNoSuchPort"}) {
    port.ClearError();
    EXPECT_FALSE(port.Open(name, true)) << name;
    EXPECT_EQ(port.LastErrCode(), static_cast<std::uint32_t>(kPortNotFound)) << name;
  }
  // Not a terminal: a distinct code that says so.
  EXPECT_FALSE(port.Open("/dev/null", true));
  EXPECT_EQ(port.LastErrCode(), static_cast<std::uint32_t>(kOsErrorBase + ENOTTY));
  EXPECT_EQ(PortErrorReason(static_cast<int>(port.LastErrCode())), "это не COM-порт");
  EXPECT_EQ(TMyComPort::DevicePath("ttyUSB0"), "/dev/ttyUSB0");
  EXPECT_EQ(TMyComPort::DevicePath("/dev/pts/3"), "/dev/pts/3");
}

TEST(PortErrors, CodesKeepTheirMeaning) {
  EXPECT_EQ(PortErrorFromSystem(ENOENT), kPortNotFound);
  EXPECT_EQ(PortErrorFromSystem(ENODEV), kPortNotFound);
  EXPECT_EQ(PortErrorFromSystem(EBUSY), kPortBusy);
  // The system's own 5 (EIO) must not read as "held by another program".
  EXPECT_EQ(PortErrorFromSystem(EIO), kOsErrorBase + EIO);
  EXPECT_EQ(PortErrorFromSystem(EACCES), kOsErrorBase + EACCES);
  EXPECT_NE(PortErrorReason(kOsErrorBase + EACCES).find("группу dialout"), std::string::npos);
  EXPECT_EQ(PortErrorReason(17), "");
}

// With nothing sent, the read ends after the short wait and returns empty with no error.
TEST(Port, ReadImmediatelyOrWaitForFirst) {
  PtyPeer peer;
  TMyComPort port;
  ASSERT_TRUE(port.Open(peer.SlavePath(), true));
  port.SetTimeoutsSpec_ReadImmediatelyWaitForFirst(1, 1000, 50);
  std::string got;
  EXPECT_EQ(port.ReadStr(got, 100), 0u);  // nothing comes: empty, no error
  EXPECT_EQ(port.LastErrCode(), 0u);

  peer.Send("hello");
  ASSERT_TRUE(peer.WaitSlaveInput(5));
  // Bytes already queued come back at once even with a 60 s limit.
  port.SetTimeoutsSpec_ReadImmediatelyWaitForFirst(1, 1000, 60000);
  EXPECT_EQ(port.ReadStr(got, 100), 5u);  // what is there comes at once
  EXPECT_EQ(got, "hello");

  peer.Start([](std::string& pending) {
    pending.clear();
    return std::string("pong");
  });
  // The peer answers only after the write, so this read waits for the first byte and then takes
  // what follows without filling the 100.
  EXPECT_EQ(port.WriteStr("ping"), 4u);
  EXPECT_EQ(port.ReadStr(got, 100), 4u);  // waits for the first byte only
  EXPECT_EQ(got, "pong");
  EXPECT_EQ(peer.Received(), "ping");
}

// A count of 4 out of 6 queued bytes takes "abcd" and leaves "ef" for the next no-wait read.
TEST(Port, GeneralTimeoutsCollectUpToTheCount) {
  PtyPeer peer;
  TMyComPort port;
  ASSERT_TRUE(port.Open(peer.SlavePath(), true));
  port.SetTimeouts(1, 1000, 0, 0, 30000);
  peer.Send("abcdef");
  std::string got;
  EXPECT_EQ(port.ReadStr(got, 4), 4u);
  EXPECT_EQ(got, "abcd");
  port.SetTimeoutsSpec_ReadImmediatelyNoWait(1, 1000);
  EXPECT_EQ(port.ReadStr(got, 10), 2u);
  EXPECT_EQ(got, "ef");
  // The text reflects the last time-outs set, the no-wait mode.
  EXPECT_EQ(port.TimeoutsAsString(), "RI:-1 RM:0 RC:0 WM:1 WC:1000");
}

TEST(Port, PurgeDropsStaleInput) {
  PtyPeer peer;
  TMyComPort port;
  ASSERT_TRUE(port.Open(peer.SlavePath(), true));
  peer.Send("stale");
  ASSERT_TRUE(peer.WaitSlaveInput(5));
  // Purging discards the input queued on the slave, so the no-wait read finds nothing.
  ASSERT_TRUE(port.ClearBuffers());
  port.SetTimeoutsSpec_ReadImmediatelyNoWait(1, 1000);
  std::string got;
  EXPECT_EQ(port.ReadStr(got, 10), 0u);
}

// The node of a port is told from the one that takes its name next, even
// when a pseudo-terminal's number is given out again at once.
TEST(Port, NodeIdentityTellsOneAppearanceFromTheNext) {
  // A path that does not exist has an empty identity.
  EXPECT_EQ(TMyComPort::NodeIdentity("/nonexistent/ttyS99"), "");
  auto peer = std::make_unique<PtyPeer>();
  const std::string path = peer->SlavePath();
  const std::string first = TMyComPort::NodeIdentity(path);
  ASSERT_NE(first, "");
  EXPECT_EQ(TMyComPort::NodeIdentity(path), first);
  // Nodes are stamped by the system's coarse clock: a connection lasts longer
  // than its tick, which this one waits out.
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  timespec now{};
  // Spins until the coarse clock passes the node's change time, so a node made after it cannot
  // carry the same stamp. The loop is capped at 10 million spins so it never hangs.
  for (int spins = 0; spins < 10'000'000; ++spins) {
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    if (now.tv_sec > st.st_ctim.tv_sec || (now.tv_sec == st.st_ctim.tv_sec && now.tv_nsec > st.st_ctim.tv_nsec)) break;
    std::this_thread::yield();
  }
  peer->Vanish();
  peer.reset();
  std::vector<std::unique_ptr<PtyPeer>> next;
  // Several new peers make it likely that the freed number is given out again. Whether the path
  // now names a new node or none, its identity must differ from the first.
  for (int i = 0; i < 4; ++i) next.push_back(std::make_unique<PtyPeer>());
  EXPECT_NE(TMyComPort::NodeIdentity(path), first);
}

TEST(Port, VanishedPortFailsWithoutHanging) {
  PtyPeer peer;
  TMyComPort port;
  ASSERT_TRUE(port.Open(peer.SlavePath(), true));
  peer.Vanish();
  // A read that waits for the first byte, with a 60 s limit, must still return 0 with EIO from the
  // vanished terminal instead of blocking.
  port.SetTimeoutsSpec_ReadImmediatelyWaitForFirst(1, 1000, 60000);
  std::string got;
  EXPECT_EQ(port.ReadStr(got, 10), 0u);
  EXPECT_EQ(port.LastErrCode(), static_cast<std::uint32_t>(kOsErrorBase + EIO));
  // Cleared so the write's failure is seen on its own.
  port.ClearError();
  EXPECT_EQ(port.WriteStr("x"), 0u);
  EXPECT_NE(port.LastErrCode(), 0u);
  port.Close();
  EXPECT_FALSE(port.Opened());
}

}  // namespace
}  // namespace kelmar
