// kelmar740-cli end to end: the commands against the built-in demo device
// and the simulator, through the real serial code.
#include <gtest/gtest.h>

#include <sstream>

#include "apps/cli/cli_app.h"
#include "sim/demo.h"

namespace kelmar {
namespace {

struct CliRun {
  int code;
  std::string out, err;
};

CliRun Cli(std::vector<std::string> args) {
  std::ostringstream out, err;
  const int code = cli::Main(args, out, err);
  return {code, out.str(), err.str()};
}

TEST(Cli, UsageErrorsExit2) {
  for (const auto& args : std::vector<std::vector<std::string>>{
           {}, {"--bogus", "ports"}, {"-t", "x", "ports"}, {"-p"}, {"frobnicate"},
           {"--master-key", "123", "identify"}, {"--password", "-1", "identify"}}) {
    const CliRun r = Cli(args);
    EXPECT_EQ(r.code, 2) << (args.empty() ? "" : args[0]);
    EXPECT_NE(r.err.find("usage: kelmar740-cli"), std::string::npos);
  }
  const CliRun help = Cli({"--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_NE(help.out.find("identify"), std::string::npos);
}

TEST(Cli, PortsListIncludesDemo) {
  CliRun r = Cli({"ports"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("demo\n"), std::string::npos);
  r = Cli({"--json", "ports"});
  ASSERT_EQ(r.code, 0);
  EXPECT_NE(r.out.find("\"ports\""), std::string::npos);
  EXPECT_NE(r.out.find("\"demo\""), std::string::npos);
}

TEST(Cli, IdentifyTheDemoDevice) {
  CliRun r = Cli({"-p", "demo", "identify"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "ID: 1638\nТип: 740\nВариант программы: 3\n");
  r = Cli({"-p", "demo", "--json", "identify"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("\"id\": 1638"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"kind\": \"740\""), std::string::npos) << r.out;
}

TEST(Cli, IdentifyThroughIskraAndLeavesWorkingMode) {
  sim::TDeviceOptions o = sim::DemoOptions();
  o.speaks20 = false;
  sim::TDemoSimulator device(o);
  const CliRun r = Cli({"-p", device.Port(), "-t", "200", "identify"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("ID: 1638"), std::string::npos);
  EXPECT_FALSE(device.Device().SetupMode());  // returned to working mode
  const CliRun stay = Cli({"-p", device.Port(), "-t", "200", "--stay", "identify"});
  ASSERT_EQ(stay.code, 0) << stay.err;
  EXPECT_TRUE(device.Device().SetupMode());
}

TEST(Cli, SilentDeviceExits1WithTheText) {
  sim::TDeviceOptions o = sim::DemoOptions();
  o.speaks20 = o.speaksIskra = false;
  sim::TDemoSimulator device(o);
  sim::TLineFaults silent;  // nothing answers at all
  silent.silent = true;
  device.Line().SetFaults(silent);
  const CliRun r = Cli({"-p", device.Port(), "-t", "30", "--master-key", "0123456789ABCDEF",
                        "--password", "1", "identify"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "Устройство не отвечает\n");
}

TEST(Cli, MissingPortExits1) {
  const CliRun r = Cli({"-p", "/dev/kelmar-no-such-port", "identify"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "Ошибка с кодом 2\n");
}

}  // namespace
}  // namespace kelmar
