// kelmar740-cli end to end. The tool's own words: usage errors, help, ports, a port that cannot be used,
// input refused before any device is touched, passwords, the one JSON schema and
// the progress line.
#include "tests/cli/cli_support.h"
#include "tests/support/readme_json_schema.h"

namespace kelmar {
namespace {

// Every usage error exits 2 with the tool's own words before any device is
// touched, and points to the help.
TEST(Cli, UsageErrorsExit2InTheToolsWords) {
  const struct {
    std::vector<std::string> args;
    const char* text;
  } kCases[] = {
      {{}, "не указана команда"},
      {{"--bogus", "ports"}, "неизвестный параметр --bogus"},
      {{"-t", "x", "ports"}, "Ожидается целое число: x"},
      {{"-t", "0", "ports"}, "Таймаут"},
      {{"-p"}, "после --port нужно указать значение"},
      {{"frobnicate"}, "неизвестная команда frobnicate"},
      {{"--master-key", "123", "identify"}, "ключ должен состоять из 16 шестнадцатеричных цифр: 123"},
      {{"--password", "-1", "identify"}, "пароль должен быть целым числом"},
      {{"status"}, "не указан обязательный параметр --side"},
      {{"status", "--side", "0"}, "--side: сторона - целое число от 1 до 255: 0"},
      {{"status", "--side", "x"}, "--side: сторона - целое число от 1 до 255: x"},
      {{"status", "--side", "1", "extra"}, "лишний аргумент extra"},
      {{"backup"}, "не указан обязательный параметр FILE.dev"},
      {{"fuel", "go", "--side", "1"}, "COMMAND: неизвестная команда налива go"},
      {{"dose", "--side", "1", "--nozzle", "1"}, "укажите дозу одним из --liters, --kg, --rub или --full-tank"},
      {{"dose", "--side", "1", "--nozzle", "1", "--liters", "1", "--kg", "2"}, "параметры --liters и --kg исключают друг друга"},
      {{"fill", "--side", "1", "--liters", "1"}, "не указан обязательный параметр --nozzle"},
      {{"set", "110"}, "не указан обязательный параметр VALUE"},
      {{"backup", ""}, "не указано имя файла образа"},
      {{"show", ""}, "не указано имя файла образа"},
      {{"--log", "", "identify"}, "не указано имя файла журнала обмена"},
  };
  for (const auto& c : kCases) {
    const CliRun r = Cli(c.args);
    const std::string what = c.args.empty() ? "(пусто)" : c.args[0];
    EXPECT_EQ(r.code, 2) << what;
    EXPECT_NE(r.err.find(std::string("kelmar740-cli: ") + c.text), std::string::npos) << what << ": " << r.err;
    EXPECT_NE(r.err.find("Справка: kelmar740-cli "), std::string::npos) << what;
    EXPECT_EQ(r.err.find("The following"), std::string::npos) << "CLI11's English reached the user: " << r.err;
    EXPECT_TRUE(r.out.empty()) << what;
  }
}

// Each command has its own help; --help and --version succeed.
TEST(Cli, HelpPerCommandAndVersion) {
  const CliRun general = Cli({"--help"});
  EXPECT_EQ(general.code, 0);
  for (const char* command : {"identify", "backup", "fill", "diff"})
    EXPECT_NE(general.out.find(command), std::string::npos) << command;
  const CliRun backup = Cli({"backup", "--help"});
  EXPECT_EQ(backup.code, 0);
  EXPECT_NE(backup.out.find("kelmar740-cli backup"), std::string::npos) << backup.out;
  EXPECT_NE(backup.out.find("FILE.dev"), std::string::npos);
  EXPECT_EQ(backup.out.find("identify"), std::string::npos) << "the general help instead of the command's";
  // The general options may stand after the command: its help names them.
  for (const char* option : {"-p, --port PORT", "-t, --timeout MS", "--json", "--log FILE", "--stay"})
    EXPECT_NE(backup.out.find(option), std::string::npos) << option << " missing from:\n" << backup.out;
  const CliRun fill = Cli({"-p", "demo", "fill", "-h"});
  EXPECT_EQ(fill.code, 0);
  EXPECT_NE(fill.out.find("--full-tank"), std::string::npos);
  const CliRun version = Cli({"--version"});
  EXPECT_EQ(version.code, 0);
  EXPECT_EQ(version.out.rfind("kelmar740-cli ", 0), 0u) << version.out;
  EXPECT_NE(version.out.find("Revision: "), std::string::npos);
  EXPECT_NE(version.out.find("Hash: "), std::string::npos);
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
  EXPECT_EQ(r.err, "kelmar740-cli: Устройство не отвечает\n");
}

TEST(Cli, MissingPortExits1) {
  const CliRun r = Cli({"-p", "/dev/kelmar-no-such-port", "identify"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "kelmar740-cli: /dev/kelmar-no-such-port: такого порта нет в системе\n");
}

// A port the user may not open, and one another program holds, each told in
// words that say what to do.
TEST(Cli, PortWithoutPermissionOrBusy) {
  // A file even root may not open for writing stands for a port without rights.
  const char* locked = "/proc/sys/kernel/osrelease";
  const int fd = ::open(locked, O_RDWR | O_NOCTTY);
  if (fd >= 0) ::close(fd);
  if (fd < 0 && errno == EACCES) {
    const CliRun r = Cli({"-p", locked, "identify"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, std::string("kelmar740-cli: ") + locked +
                         ": нет прав доступа к порту: добавьте пользователя в группу dialout (sudo usermod -aG dialout "
                         "имя_пользователя) и войдите в систему заново\n");
  }
  sim::TDemoSimulator device;
  TMyComPort holder;
  ASSERT_TRUE(holder.Open(device.Port(), true));
  const CliRun r = Cli({"-p", device.Port(), "identify"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "kelmar740-cli: " + device.Port() + ": COM-порт занят другим приложением\n");
}

TEST(Cli, InputRefusedBeforeTheDevice) {
  struct Case {
    std::vector<std::string> args;
    int code;
    const char* err;
  };
  const Case cases[] = {
      {{"passwd", "12a"}, 2, "Введено некорректное значение пароля\nСправка: kelmar740-cli passwd --help\n"},
      {{"passwd", "1234567"}, 2, "Введено некорректное значение пароля\nСправка: kelmar740-cli passwd --help\n"},
      {{"text", "Цена", "--blink", "1,x"}, 2, "'x' не является целым числом\nСправка: kelmar740-cli text --help\n"},
      {{"dose", "--side", "1", "--nozzle", "1", "--liters", "abc"}, 2, nullptr},
      {{"fuel", "go", "--side", "1"}, 2, nullptr},
      {{"status"}, 2, nullptr},
      {{"reg-write", "102.-7.1"}, 2, nullptr},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"-p", "/dev/kelmar-no-such-port"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const CliRun r = Cli(args);
    EXPECT_EQ(r.code, c.code) << c.args[0] << ": " << r.err;
    if (c.err) {
      EXPECT_EQ(r.err, Told(c.err)) << c.args[0];
    }
  }
}

// Without a port a device command touches no device, not even the built-in
// simulator: a forgotten -p must not look like a written dispenser.
TEST(Cli, DeviceCommandsNeedAPort) {
  testing::TempDir dir;
  const std::string file = (dir / "a.dev").string();
  ASSERT_EQ(Cli({"-p", "demo", "backup", file}).code, 0);
  const std::vector<std::vector<std::string>> commands = {
      {"restore", file}, {"set", "110", "5", "--side", "1"}, {"identify"}, {"backup", (dir / "b.dev").string()}};
  for (const auto& args : commands) {
    const CliRun r = Cli(args);
    EXPECT_EQ(r.code, 2) << args[0];
    EXPECT_NE(r.err.find("kelmar740-cli: не указан порт: -p ПОРТ"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("KELMAR_PORT"), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty()) << args[0] << ": " << r.out;
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "b.dev"));
  // Commands without a device need none; the environment may name the port.
  EXPECT_EQ(Cli({"show", file}).code, 0);
  cli::TPasswordSources src;
  src.getEnv = [](const char* name) -> std::optional<std::string> {
    return std::string(name) == "KELMAR_PORT" ? std::optional<std::string>("demo") : std::nullopt;
  };
  const auto parsed = cli::ParseCommandLine({"identify"}, src);
  ASSERT_TRUE(parsed.options) << parsed.err;
  EXPECT_EQ(parsed.options->port, "demo");
}

// Passwords off the command line: "-" asks (no echo on a terminal, stdin when
// piped), the environment fills what the line leaves out, a number given on
// the line still works.
TEST(CliPasswords, FromPromptEnvironmentOrLine) {
  std::vector<std::string> asked;
  cli::TPasswordSources src;
  src.readSecret = [&](const std::string& prompt) -> std::optional<std::string> {
    asked.push_back(prompt);
    return asked.size() == 1 ? "1234" : "77";
  };
  std::map<std::string, std::string> env;
  src.getEnv = [&](const char* name) -> std::optional<std::string> {
    const auto it = env.find(name);
    if (it == env.end()) return std::nullopt;
    return it->second;
  };
  auto parse = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"-p", "demo"});
    return cli::ParseCommandLine(args, src);
  };

  auto r = parse({"--password", "-", "--adj-password", "-", "identify"});
  ASSERT_TRUE(r.options) << r.err;
  EXPECT_EQ(r.options->password, 1234u);
  EXPECT_EQ(r.options->adjPassword, 77u);
  EXPECT_EQ(asked, (std::vector<std::string>{"пароль администратора", "пароль юстировки"}));

  env = {{"KELMAR_PASSWORD", "55"}, {"KELMAR_ADJ_PASSWORD", "66"}};
  r = parse({"identify"});
  ASSERT_TRUE(r.options) << r.err;
  EXPECT_EQ(r.options->password, 55u);
  EXPECT_EQ(r.options->adjPassword, 66u);
  r = parse({"--password", "9", "identify"});
  ASSERT_TRUE(r.options) << r.err;
  EXPECT_EQ(r.options->password, 9u) << "the line wins over the environment";

  env = {{"KELMAR_PASSWORD", "abc"}};
  r = parse({"identify"});
  EXPECT_FALSE(r.options);
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("пароль должен быть целым числом"), std::string::npos) << r.err;

  src.readSecret = [](const std::string&) { return std::optional<std::string>(); };  // stdin closed
  r = parse({"--password", "-", "identify"});
  EXPECT_FALSE(r.options);
  EXPECT_EQ(r.err, "не удалось прочитать пароль администратора");
}

// Every command's --json output is one document that follows the schema,
// failures included.
TEST(CliJson, EveryCommandFollowsOneSchema) {
  sim::TDemoSimulator device;
  testing::TempDir dir;
  const std::string image = (dir.Path() / "a.dev").string();
  const std::string port = device.Port();
  const std::vector<std::vector<std::string>> commands{
      {"ports"},
      {"identify"},
      {"config"},
      {"params", "--code", "110"},
      {"backup", image},
      {"show", image},
      {"restore", image},
      {"diff", image},
      {"set", "110", "3", "--side", "1"},
      {"reg-read", "52"},
      {"reg-write", "200", "5"},
      {"status", "--side", "1"},
      {"dose", "--side", "1", "--nozzle", "1", "--liters", "1"},
      {"fuel", "start", "--side", "1"},
      {"fuel", "stop", "--side", "1"},
      {"fuel", "finish", "--side", "1"},
      {"fill", "--side", "2", "--nozzle", "1", "--liters", "1"},
      {"term", "C1", "R52"},
      {"text", "ABC", "--blink", "1"},
      // The record of what the commands above did to the device (the report's
      // own document is checked with the report's tests).
      {"journal", "--all"},
      // failures
      {"status"},
      {"reg-read", "99999"},
      {"show", (dir.Path() / "missing.dev").string()},
  };
  for (const auto& command : commands) {
    std::vector<std::string> args{"--json", "-p", port};
    args.insert(args.end(), command.begin(), command.end());
    const CliRun r = Cli(args);
    const std::string where = command[0] + (command.size() > 1 ? " " + command[1] : "");
    nlohmann::json doc;
    ASSERT_NO_THROW(doc = nlohmann::json::parse(r.out)) << where << ": not one JSON document:\n" << r.out;
    EXPECT_TRUE(doc.is_object()) << where;
    if (r.code != 0 && !doc.contains("equal")) {  // diff answers "different" by its exit code
      EXPECT_TRUE(doc.contains("error")) << where;
      EXPECT_EQ(doc.value("code", -1), r.code) << where;
    } else {
      EXPECT_FALSE(doc.contains("error")) << where << ": " << r.out;
    }
    testing::CheckAgainstSchema(doc, where);
  }
}

// The progress line redraws in place, skips repeats and abort queries, and
// leaves a clean line behind; disabled (a pipe, --json) it writes nothing.
TEST(CliProgressLine, RedrawsInPlaceAndClears) {
  std::ostringstream err;
  {
    cli::TProgressLine line(err, true);
    TProgressInfo info;
    info.Init(10, "Чтение параметров");
    info.Progress = 40;
    line.Show(info);
    line.Show(info);  // the same text again: nothing new
    TProgressInfo query = info;
    query.Progress = TProgressInfo::kAbortQuery;
    line.Show(query);
    info.Progress = -3;  // no percentage known
    info.Text = "Запись";
    line.Show(info);
  }  // leaving clears it
  EXPECT_EQ(err.str(), "\rЧтение параметров 40 %\033[K\rЗапись\033[K\r\033[K");

  std::ostringstream piped;
  {
    cli::TProgressLine line(piped, false);
    line.Show("Налив");
  }
  EXPECT_TRUE(piped.str().empty());
  EXPECT_FALSE(cli::ProgressWanted(true)) << "never in JSON mode";
}

}  // namespace
}  // namespace kelmar
