// kelmar740-cli end to end. Identification, configuration, parameters, registers, the terminal and the
// password against the demo device and the simulator program, and the way
// back to working mode on every way out.
#include "tests/cli/cli_support.h"

#include <pugixml.hpp>

#include "parsinfo/par_info.h"

namespace kelmar {
namespace {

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

// The entry went out but the identification failed: the device is still
// taken back to working mode, as a "740" would be.
TEST(Cli, FailedIdentificationAfterTheEntryLeavesSetupMode) {
  struct Case {
    const char* what;
    std::int32_t deviceType;
    bool type54Unavailable;
    const char* told;
  };
  const Case cases[] = {
      {"unknown kind", 77, false, "Неизвестный тип устройства: 77\n"},
      {"kind register unreadable", 52, true, "Не удалось определить тип устройства\n"},
  };
  for (const Case& c : cases) {
    sim::TDeviceOptions o = sim::DemoOptions();
    o.deviceType = c.deviceType;
    sim::TDemoSimulator device(o);
    if (c.type54Unavailable) {
      sim::TRegisterDef kind;
      kind.code = 54;
      kind.access = sim::TRegAccess::ReadOnly;
      kind.temporarilyUnavailable = true;
      device.Device().Define(kind);
    }
    const CliRun r = Cli({"-p", device.Port(), "identify"});
    EXPECT_EQ(r.code, 1) << c.what;
    EXPECT_EQ(r.err, Told(c.told)) << c.what;
    EXPECT_FALSE(device.Device().SetupMode()) << c.what << ": left in setup mode";
  }
}

TEST(Cli, ConfigOfTheDemoDevice) {
  CliRun r = Cli({"-p", "demo", "config"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            "ID: 1638\nТип: 740\nПротокол: Orvex\nСхема: 1\nСторон: 2\n"
            "Протоколы: 2-Н, Ifsf, Орвекс (одна сторона на канал), 2.0\n"
            "  Сторона 1: пистолетов 2, адрес 1, канал 1, протокол 2-Н, IFSF 1.17\n"
            "    Рукав 1: адрес 1, режим 1\n    Рукав 2: адрес 2, режим 1\n"
            "  Сторона 2: пистолетов 2, адрес 2, канал 1, протокол Ifsf, IFSF 1.18\n"
            "    Рукав 1: адрес 3, режим 1\n    Рукав 2: адрес 4, режим 1\n");
  r = Cli({"-p", "demo", "--json", "config"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out.find("parameterCount"), std::string::npos) << "a count of parameters it never read: " << r.out;
  EXPECT_NE(r.out.find("\"sideCount\": 2"), std::string::npos) << r.out;
}

TEST(Cli, IdentifyAgainstTheSimulatorProgram) {
  SimProcess sim({"--id", "4242", "--admin-password", "9"});
  ASSERT_FALSE(sim.Path().empty());
  CliRun r = Cli({"-p", sim.Path(), "--password", "9", "identify"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "ID: 4242\nТип: 740\nВариант программы: 3\n");
  r = Cli({"-p", sim.Path(), "--password", "8", "identify"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "kelmar740-cli: Пароль отклонен\n");
}

// Behind a converter that returns every request, with a password: the
// commands work as on a clean line.
TEST(Cli, ThroughAnEchoingConverter) {
  SimProcess sim({"--echo", "--admin-password", "9"});
  ASSERT_FALSE(sim.Path().empty());
  CliRun r = Cli({"-p", sim.Path(), "--password", "9", "identify"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "ID: 1638\nТип: 740\nВариант программы: 3\n");
  testing::TempDir dir;
  r = Cli({"-p", sim.Path(), "--password", "9", "backup", (dir / "a.dev").string()});
  ASSERT_EQ(r.code, 0) << r.err;
  r = Cli({"-p", sim.Path(), "--password", "9", "reg-write", "101", "5"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Cli({"-p", sim.Path(), "--password", "9", "reg-read", "101"}).out, "101: 5\n");
}

// Through a converter that returns every request, a device that does not
// answer "2.0" (it speaks only Iskra, or it is in setup mode already) is
// still identified: the echo is learned whichever protocol answers first.
TEST(Cli, IdentifyThroughAnEchoingLineWhatever20Says) {
  struct Case {
    const char* what;
    bool speaks20, speaksIskra, inSetupMode;
  };
  const Case cases[] = {
      {"only Iskra", false, true, false},
      {"neither 2.0 nor Iskra", false, false, false},
      {"already in setup mode", true, true, true},
  };
  for (const Case& c : cases) {
    sim::TDeviceOptions o = sim::DemoOptions();
    o.speaks20 = c.speaks20;
    o.speaksIskra = c.speaksIskra;
    sim::TDemoSimulator device(o);
    if (c.inSetupMode) device.Device().SetValue(orxRegFromCode(614), {TorxValue::Int(1)});
    sim::TLineFaults echo;
    echo.echo = true;
    device.Line().SetFaults(echo);
    const CliRun r = Cli({"-p", device.Port(), "-t", "300", "identify"});
    EXPECT_EQ(r.code, 0) << c.what << ": " << r.err;
    EXPECT_EQ(r.out, "ID: 1638\nТип: 740\nВариант программы: 3\n") << c.what;
    EXPECT_FALSE(device.Device().SetupMode()) << c.what;
  }
}

TEST(Cli, ParamsAsTextAndJson) {
  CliRun r = Cli({"-p", "demo", "params", "--code", "110"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out.rfind("110\t", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("\tСторона 2:\t"), std::string::npos) << r.out;

  r = Cli({"-p", "demo", "params", "--json"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("\"code\": 54"), std::string::npos);
  EXPECT_NE(r.out.find("\"error\": "), std::string::npos) << "the demo leaves some codes out";

  EXPECT_EQ(Cli({"-p", "demo", "params", "--code"}).code, 2);
  r = Cli({"-p", "demo", "params", "--code", "99999"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "kelmar740-cli: Параметр с кодом 99999 не известен устройству этого типа\n");
}

// The command line names every parameter as the window does: by the
// parameter database (the built-in table's names only where it has none).
TEST(Cli, ParametersNamedAsTheDatabaseNamesThem) {
  const CliRun r = Cli({"-p", "demo", "--json", "params"});
  ASSERT_EQ(r.code, 0) << r.err;
  pugi::xml_document db;
  ASSERT_TRUE(db.load_file((std::string(KELMAR_TEST_SOURCE_DIR) + "/../data/ParsInfo.xml").c_str()));
  const TParInfoList list(&db);
  ASSERT_GT(list.Count(), 100) << list.LastLoadReport();
  int compared = 0;
  const nlohmann::json doc = nlohmann::json::parse(r.out);
  for (const nlohmann::json& p : doc.at("parameters")) {
    IParInfo info;
    if (!list.FindByCode(p.at("code").get<int>(), info) || info->Name().empty()) continue;
    EXPECT_EQ(p.at("name").get<std::string>(), (info->IsHidden() ? "*** " : "") + info->Name())
        << "parameter " << p.at("code");
    ++compared;
  }
  EXPECT_GT(compared, 40) << "the demo device lists parameters the database names";
}

// A relative log name is the current folder's, not the program's folder.
TEST(Cli, RelativeExchangeLogLandsInTheCurrentFolder) {
  testing::TempDir dir;
  const auto before = std::filesystem::current_path();
  std::filesystem::current_path(dir.Path());
  const CliRun r = Cli({"-p", "demo", "--log", "rel.log", "identify"});
  std::filesystem::current_path(before);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_GT(std::filesystem::file_size(dir / "rel.log"), 0u);
}

// The exchange log carries passwords: only its owner may read it.
TEST(Cli, ExchangeLogIsCreatedReadableByItsOwnerOnly) {
  testing::TempDir dir;
  const std::string log = (dir / "exchange.log").string();
  const mode_t old = ::umask(022);
  const CliRun r = Cli({"-p", "demo", "--log", log, "identify"});
  ::umask(old);
  ASSERT_EQ(r.code, 0) << r.err;
  struct stat st {};
  ASSERT_EQ(::stat(log.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(Cli, SetThenReadBackFromTheSimulatorProgram) {
  SimProcess sim({});
  ASSERT_FALSE(sim.Path().empty());
  CliRun r = Cli({"-p", sim.Path(), "set", "110", "12.5", "--side", "2"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "Параметр записан\n");

  r = Cli({"-p", sim.Path(), "--json", "reg-read", "110.-7.2"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("\"12.5\""), std::string::npos) << r.out;
  r = Cli({"-p", sim.Path(), "reg-read", "110.-7.1"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out.find("12.5"), std::string::npos) << "side 1 changed too: " << r.out;

  r = Cli({"-p", sim.Path(), "set", "110", "12.5", "--side", "2"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "Запись не требуется\n");
}

// Ctrl-C while the written value's answer is on its way: the value is in the
// device, and the user is told so instead of a bare "Прервано".
TEST(Cli, InterruptedSetTellsTheValueWasWritten) {
  sim::TDemoSimulator device;
  sim::TLineFaults slow;
  slow.baud = 1200;  // the answer to the write takes a while on the wire
  device.Line().SetFaults(slow);
  struct sigaction old {};
  sigaction(SIGINT, nullptr, &old);
  cli::InstallStopSignals();
  const TorxValue reg = orxRegFromStr("110.-7.2");
  std::thread user([&] {
    if (device.Device().WaitUntil(
            [&] {
              const auto v = device.Device().Value(reg);
              return !v.empty() && orxValueKind(v[0]) == TorxValueKind::Number && v[0].AsDouble() == 12.5;
            },
            std::chrono::seconds(60)))
      ::kill(::getpid(), SIGINT);
  });
  const CliRun r = Cli({"-p", device.Port(), "-t", "3000", "set", "110", "12.5", "--side", "2"});
  user.join();
  sigaction(SIGINT, &old, nullptr);
  cli::RequestStop(false);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "kelmar740-cli: Прервано пользователем: параметр записан\n");
  EXPECT_FALSE(device.Device().SetupMode());
}

// Dates and masks typed on the command line follow the window's rule: a date
// is its mask's fourteen digits (display form or raw), a mask value goes
// without its separators, and a refused value never reaches the device.
TEST(Cli, SetDatesAndMasksByTheirMask) {
  SimProcess sim({});
  ASSERT_FALSE(sim.Path().empty());
  const CliRun before = Cli({"-p", sim.Path(), "reg-read", "125"});
  ASSERT_EQ(before.code, 0) << before.err;
  const std::pair<std::vector<std::string>, std::string> refused[] = {
      {{"set", "125", "12"}, "Пример: 03.11.2021 11:20:03"},
      {{"set", "125", "03.11.2021 11:20:031"}, "Пример: 03.11.2021 11:20:03"},
      {{"set", "445", "423", "--index", "1"}, "Пример: 1-2"},
  };
  for (const auto& [args, format] : refused) {
    std::vector<std::string> all{"-p", sim.Path()};
    all.insert(all.end(), args.begin(), args.end());
    const CliRun r = Cli(all);
    EXPECT_EQ(r.code, 1) << args[2];
    EXPECT_NE(r.err.find(format), std::string::npos) << r.err;
  }
  EXPECT_EQ(Cli({"-p", sim.Path(), "reg-read", "125"}).out, before.out) << "a refused date was sent";

  CliRun r = Cli({"-p", sim.Path(), "set", "445", "4-2", "--index", "1"});
  ASSERT_EQ(r.code, 0) << r.err;
  r = Cli({"-p", sim.Path(), "--json", "reg-read", "445"});
  EXPECT_NE(r.out.find("\"42\""), std::string::npos) << r.out;
  r = Cli({"-p", sim.Path(), "set", "125", "03.11.2021 11:20:03"});
  EXPECT_EQ(r.code, 0) << r.err;
}

TEST(Cli, SetAndRegReadArgumentErrors) {
  struct Case {
    std::vector<std::string> args;
    int code;
  };
  const Case cases[] = {
      {{"set", "110"}, 2},
      {{"set", "x", "1"}, 2},
      {{"set", "110", "1"}, 2},             // a side parameter needs --side
      {{"set", "110", "1", "--side", "3"}, 2},  // the demo has two sides
      {{"set", "110", "1", "--side"}, 2},
      {{"set", "117", "нет такого", "--index", "1"}, 1},  // not an item of the list
      {{"reg-read"}, 2},
      {{"reg-read", "abc"}, 2},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"-p", "demo"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const CliRun r = Cli(args);
    EXPECT_EQ(r.code, c.code) << c.args[0] << " " << (c.args.size() > 1 ? c.args[1] : "") << ": " << r.err;
  }
}

TEST(Cli, TerminalRepliesAndRefusals) {
  CliRun r = Cli({"-p", "demo", "term", "C1", "R52"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "C1: <Reg 52> 1638\n");
  r = Cli({"-p", "demo", "term", "C77"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out.rfind("C77: [", 0), 0u) << r.out;
  r = Cli({"-p", "demo", "term", "C5", "hello"});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err.rfind("kelmar740-cli: Некорректный формат запроса\n", 0), 0u) << r.err;
}

// An empty password resets it and the result says so, not "установлен".
TEST(Cli, PasswdTellsAResetAsOne) {
  const struct {
    const char* value;
    const char* out;
  } cases[] = {{"", "Пароль администратора сброшен\n"}, {"4321", "Новый пароль администратора установлен\n"}};
  for (const auto& c : cases) {
    const CliRun r = Cli({"-p", "demo", "passwd", c.value});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
  }
}

// Every way out of a command that entered setup mode returns a "740" to
// working mode: a refusal, a usage error found only after entering, a
// parameter the device does not know.
TEST(Cli, FailedCommandsLeaveWorkingMode) {
  struct Case {
    std::vector<std::string> args;
    int code;
  };
  const Case cases[] = {
      {{"fuel", "stop", "--side", "1"}, 1},          // nothing to stop: the device refuses
      {{"set", "110", "1", "--side", "9"}, 2},       // the side is checked against the configuration
      {{"params", "--code", "99999"}, 1},            // unknown to this kind
      {{"reg-read", "99999"}, 1},                    // no such register
  };
  sim::TDemoSimulator device;
  for (const Case& c : cases) {
    std::vector<std::string> args{"-p", device.Port()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const CliRun r = Cli(args);
    EXPECT_EQ(r.code, c.code) << c.args[0] << ": " << r.err;
    EXPECT_FALSE(device.Device().SetupMode()) << c.args[0] << " left the device in setup mode";
  }
}

// A device that refuses the way back: the user is told, in the words of a
// write (so the password it needs is named), and the exit code says so.
TEST(Cli, RefusedLeaveIsTold) {
  sim::TDeviceOptions o = sim::DemoOptions();
  o.adjustPassword = 77;
  sim::TDemoSimulator device(o);
  sim::TRegisterDef setup;
  setup.code = 614;
  setup.guard = sim::TRegGuard::Adjust;
  setup.initial = {TorxValue::Int(0)};
  device.Device().Define(setup);
  const char* const kTold = "Не удалось вернуть устройство в рабочий режим: Требуется пароль юстировки";
  const CliRun r = Cli({"-p", device.Port(), "identify"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find(kTold), std::string::npos) << r.err;
  // With --json the result was already printed: the failure still reaches
  // the user, on stderr, and stdout keeps one document.
  const CliRun json = Cli({"-p", device.Port(), "--json", "identify"});
  EXPECT_EQ(json.code, 1);
  EXPECT_NE(json.err.find(kTold), std::string::npos) << json.err;
  EXPECT_TRUE(nlohmann::json::accept(json.out)) << json.out;
}

// Interrupted while it reads the parameters of a slow line, the command
// stops and still returns the device to working mode before it exits.
TEST(Cli, InterruptedCommandReturnsTheDeviceToWorkingMode) {
  for (const int sig : {SIGINT, SIGTERM}) {
    SimProcess sim({"--baud", "2400"});
    ASSERT_FALSE(sim.Path().empty());
    testing::TempDir dir;
    const std::string log = (dir / "exchange.log").string();
    CliProcess cli({"-p", sim.Path(), "-t", "3000", "--log", log, "params"});
    // "Чтение параметров" in the log's code page: setup mode is on by then.
    ASSERT_TRUE(WaitForText(log, "\xD7\xF2\xE5\xED\xE8\xE5 \xEF\xE0\xF0\xE0\xEC\xE5\xF2\xF0\xEE\xE2",
                            std::chrono::seconds(60)));
    cli.Signal(sig);
    int code = 0;
    std::string err;
    ASSERT_TRUE(cli.Finish(std::chrono::seconds(60), code, err)) << "the program did not stop";
    EXPECT_EQ(code, 1) << err;
    EXPECT_EQ(err, "kelmar740-cli: Прервано пользователем\n");
    EXPECT_EQ(ReadSetupRegister(sim.Path()), 0) << "signal " << sig;
  }
}

}  // namespace
}  // namespace kelmar
