// kelmar740-cli end to end. Dispensing: a side's status, the dispensing commands and the whole test fill.
#include "tests/cli/cli_support.h"

namespace kelmar {
namespace {

// A side the device does not have is an error on every device kind, not a
// status of errors.
// A device that tells its side count refuses a side it lacks before that
// side is polled; one that does not (a converter) is told by the side's reply.
TEST(Cli, StatusOfASideTheDeviceLacks) {
  const struct {
    std::vector<std::string> sim;
    const char* side;
    std::string told;
  } cases[] = {{{}, "3", "У устройства 2 стороны"},
               {{"--sides", "1"}, "2", "У устройства 1 сторона"},
               {{"--sides", "5"}, "6", "У устройства 5 сторон"},
               {{"--kind", "612-44"}, "200", "У устройства 2 стороны"},
               {{"--kind", "288"}, "1", "Сторона 1: устройство не поддерживает налив"}};
  for (const auto& c : cases) {
    SimProcess sim(c.sim);
    ASSERT_FALSE(sim.Path().empty());
    const auto started = std::chrono::steady_clock::now();
    const CliRun r = Cli({"-p", sim.Path(), "status", "--side", c.side});
    EXPECT_EQ(r.code, 1) << c.side << ": " << r.out;
    EXPECT_NE(r.err.find(c.told), std::string::npos) << r.err;
    if (c.told.rfind("У устройства", 0) == 0) {
      EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4)) << "the side was polled";
    }
    EXPECT_EQ(r.out.find("Рукавов"), std::string::npos) << r.out;
    const CliRun json = Cli({"--json", "-p", sim.Path(), "status", "--side", c.side});
    EXPECT_EQ(json.code, 1);
    EXPECT_NE(json.out.find("\"error\""), std::string::npos) << json.out;
  }
  SimProcess sim({});
  EXPECT_EQ(Cli({"-p", sim.Path(), "status", "--side", "2"}).code, 0);
}

// A fill driven from the command line, one invocation per step, on one device.
TEST(Cli, DoseStartStopFinishOnTheSimulatorProgram) {
  SimProcess sim({});
  ASSERT_FALSE(sim.Path().empty());
  auto status = [&] {
    const CliRun r = Cli({"-p", sim.Path(), "status", "--side", "1"});
    EXPECT_EQ(r.code, 0) << r.err;
    return r.out.substr(0, r.out.find('\n'));
  };
  EXPECT_EQ(status(), "Сторона 1: Свободное состояние");
  CliRun r = Cli({"-p", sim.Path(), "dose", "--side", "1", "--nozzle", "1", "--liters", "10", "--price", "52,3"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "Доза задана\n");
  EXPECT_EQ(status(), "Сторона 1: Готовность к запуску");
  for (const char* cmd : {"start", "stop", "finish"}) {
    r = Cli({"-p", sim.Path(), "fuel", cmd, "--side", "1"});
    ASSERT_EQ(r.code, 0) << cmd << ": " << r.err;
    EXPECT_EQ(r.out, "Команда подана\n");
  }
  EXPECT_EQ(status(), "Сторона 1: Свободное состояние");
  r = Cli({"-p", sim.Path(), "fuel", "stop", "--side", "1"});
  EXPECT_EQ(r.code, 1) << "nothing to stop";
  EXPECT_FALSE(r.err.empty());
}

// A nozzle the side does not have is refused before the dose goes out.
TEST(CliFill, ANozzleTheSideLacksIsRefused) {
  sim::TDemoSimulator device;
  const CliRun r = Cli({"-p", device.Port(), "fill", "--side", "1", "--nozzle", "3", "--liters", "1"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, Told("На стороне 1 2 рукава\n"));
  EXPECT_EQ(device.Device().FuelSide(1).nozzle, 0) << "a dose went out";
  EXPECT_FALSE(device.Device().SetupMode());
}

// The port is one program's from the first exchange of a command to its
// last: a second program is refused at once, changes nothing on the line,
// and the first finishes as if it had been alone.
TEST(Cli, ASecondProgramIsRefusedWhileTheFirstHoldsThePort) {
  testing::TempDir dir;
  sim::TDeviceOptions o = sim::DemoOptions();
  o.fillRate = 0.02;
  sim::TDemoSimulator device(o);
  const std::string image = (dir / "a.dev").string();
  ASSERT_EQ(Cli({"-p", device.Port(), "backup", image}).code, 0);
  sim::TLineFaults slow;
  slow.baud = 4800;  // a backup and a restore take seconds
  device.Line().SetFaults(slow);
  const struct {
    const char* what;
    std::vector<std::string> args;
  } firsts[] = {
      {"fill", {"fill", "--side", "1", "--nozzle", "1", "--liters", "2"}},
      {"backup", {"backup", (dir / "b.dev").string()}},
      {"restore", {"restore", "--all", image}},
  };
  for (const auto& f : firsts) {
    SCOPED_TRACE(f.what);
    const std::string log = (dir / (std::string(f.what) + ".log")).string();
    std::vector<std::string> args{"-p", device.Port(), "-t", "3000", "--log", log};
    args.insert(args.end(), f.args.begin(), f.args.end());
    CliProcess first(args);
    if (std::string(f.what) == "fill")
      ASSERT_TRUE(device.Device().WaitUntil([&] { return device.Device().FuelSide(1).cur == sim::sfFuel; },
                                            std::chrono::seconds(30)));
    else
      ASSERT_TRUE(WaitForText(log, "4800-7-E-2", std::chrono::seconds(30)));
    for (const char* second : {"identify", "backup"}) {
      const CliRun r = second == std::string("identify")
                           ? Cli({"-p", device.Port(), "identify"})
                           : Cli({"-p", device.Port(), "backup", (dir / "c.dev").string()});
      EXPECT_EQ(r.code, 1) << second;
      EXPECT_EQ(r.err, Told(device.Port() + ": COM-порт занят другим приложением\n")) << second;
    }
    int code = -1;
    std::string err;
    ASSERT_TRUE(first.Finish(std::chrono::seconds(120), code, err));
    EXPECT_EQ(code, 0) << err;
    EXPECT_FALSE(device.Device().SetupMode());
  }
}

// A whole test fill in one command: the dose is reached, the transaction
// finished (the side free again) and the device back in working mode.
TEST(CliFill, ReachesTheDoseFinishesAndLeavesSetupMode) {
  sim::TDemoSimulator device;
  const CliRun r = Cli({"-p", device.Port(), "fill", "--side", "1", "--nozzle", "2", "--liters", "3,5"});
  ASSERT_EQ(r.code, 0) << r.err;
  const sim::TSideState side = device.Device().FuelSide(1);
  EXPECT_EQ(side.volume, 35000) << "3.5 l in ten-thousandths";
  EXPECT_EQ(side.nozzle, 2);
  EXPECT_EQ(side.cur, sim::sfReset);
  EXPECT_EQ(side.next, sim::sfNone);
  EXPECT_FALSE(device.Device().SetupMode()) << "register 614 must read 0";
  // Piped output: one plain line per state, then the result.
  EXPECT_NE(r.out.find("Налив\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Налив завершён: 3.50 л\n"), std::string::npos) << r.out;
}

// A dose the side refuses ends the command with the device's text, and the
// device still goes back to working mode.
TEST(CliFill, RefusedDoseLeavesSetupMode) {
  sim::TDemoSimulator device;
  device.Device().SetBlock(1, sim::sbExternal);
  const CliRun r = Cli({"-p", device.Port(), "fill", "--side", "1", "--nozzle", "1", "--liters", "1"});
  EXPECT_EQ(r.code, 1);
  EXPECT_FALSE(r.err.empty());
  EXPECT_FALSE(device.Device().SetupMode());
}

// Ctrl-C during a fill takes the side to free from the state it is in (a
// running fill stopped and finished, a dose not yet started cancelled, also
// when the cancel frees the side at once), ends the command within seconds
// with exit 1 and the device back in working mode.
TEST(CliFill, InterruptStopsTheSideAndLeavesSetupMode) {
  struct Case {
    const char* what;
    double fillRate;
    int settleSteps;
    bool cancelFrees;
    std::function<bool(const sim::TSideState&)> interruptWhen;
  };
  const Case cases[] = {
      {"while filling", 0.01, 1, false, [](const sim::TSideState& s) { return s.volume > 0; }},
      {"while the dose moves in", 0.5, 10, false,
       [](const sim::TSideState& s) { return s.nozzle != 0 && s.next == sim::sfReady; }},
      {"while the dose moves in, a cancel frees the side", 0.5, 10, true,
       [](const sim::TSideState& s) { return s.nozzle != 0 && s.next == sim::sfReady; }},
  };
  for (const Case& c : cases) {
    sim::TDeviceOptions options = sim::DemoOptions();
    options.fillRate = c.fillRate;
    options.settleSteps = c.settleSteps;
    options.cancelFrees = c.cancelFrees;
    sim::TDemoSimulator device(options);
    struct sigaction old {};
    sigaction(SIGINT, nullptr, &old);
    cli::InstallStopSignals();  // as the program does
    std::promise<void> finished;
    std::future<void> finishedSeen = finished.get_future();
    std::atomic<bool> rescued{false};
    std::thread user([&] {
      if (!device.Device().WaitUntil([&] { return c.interruptWhen(device.Device().FuelSide(1)); },
                                     std::chrono::seconds(30)))
        return;
      ::kill(::getpid(), SIGINT);
      // A fill that does not end by itself gets the second Ctrl-C, so that
      // the test fails instead of hanging.
      if (finishedSeen.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        rescued = true;
        ::kill(::getpid(), SIGINT);
      }
    });
    const CliRun r = Cli({"-p", device.Port(), "fill", "--side", "1", "--nozzle", "1", "--liters", "90"});
    finished.set_value();
    user.join();
    sigaction(SIGINT, &old, nullptr);
    cli::RequestStop(false);
    EXPECT_FALSE(rescued) << c.what << ": the fill did not end after one interrupt";
    EXPECT_EQ(r.code, 1) << c.what << ": " << r.err;
    EXPECT_EQ(r.err.rfind("kelmar740-cli: Налив прерван пользователем: сторона остановлена, отпущено ", 0), 0u)
        << c.what << ": " << r.err;
    const sim::TSideState side = device.Device().FuelSide(1);
    EXPECT_LT(side.volume, 900000) << c.what << ": the fill went on to its dose";
    EXPECT_EQ(side.cur, sim::sfReset) << c.what << ": the side is not free";
    EXPECT_EQ(side.next, sim::sfNone) << c.what;
    EXPECT_FALSE(device.Device().SetupMode()) << c.what;
  }
}

// A side that stands still is polled at a pace, not as fast as the line
// answers.
TEST(CliFill, PollsArePaced) {
  sim::TDeviceOptions options = sim::DemoOptions();
  options.settleSteps = 5;  // every transition stays visible for 5 exchanges
  sim::TDemoSimulator device(options);
  const int before = device.Device().RequestsSeen();
  const auto started = std::chrono::steady_clock::now();
  const CliRun r = Cli({"-p", device.Port(), "fill", "--side", "1", "--nozzle", "1", "--liters", "1"});
  const auto elapsed = std::chrono::steady_clock::now() - started;
  ASSERT_EQ(r.code, 0) << r.err;
  const int requests = device.Device().RequestsSeen() - before;
  // Entering, the dose, the commands and leaving are a handful; the polls
  // come at most one per 50 ms.
  EXPECT_LE(requests, 20 + static_cast<int>(elapsed / std::chrono::milliseconds(50)))
      << requests << " requests in " << std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()
      << " ms";
}

}  // namespace
}  // namespace kelmar
