// kelmar740-cli end to end: the commands against the built-in demo device
// and the simulator, through the real serial code.
#include <gtest/gtest.h>

#include <sstream>

#include <nlohmann/json.hpp>

#include "apps/cli/cli_app.h"
#include "apps/cli/cli_options.h"
#include "apps/cli/stop_signals.h"
#include "image/xml_tree.h"
#include "common/user_folders.h"
#include "model/snapshot.h"
#include "sim/demo.h"
#include "support/sim_process.h"
#include "support/temp_dir.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <future>
#include <chrono>
#include <fstream>
#include <iterator>
#include <map>
#include <thread>

#include <poll.h>

#include "protocols/proto_orvex.h"
#include "transport/canal.h"
#include "transport/my_com_port.h"

namespace kelmar {
namespace {

// Every command that writes records it in the user's journal of changes: the
// suite's own, never the user's.
class JournalHome : public ::testing::Environment {
 public:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("kelmar-cli-journal-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    ::setenv("XDG_DATA_HOME", dir_.c_str(), 1);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

 private:
  std::filesystem::path dir_;
};
const auto* const kJournalHome = ::testing::AddGlobalTestEnvironment(new JournalHome);

// A device or file error as the tool tells it: after its name, as a usage error is.
std::string Told(const std::string& text) { return "kelmar740-cli: " + text; }

struct CliRun {
  int code;
  std::string out, err;
};

CliRun Cli(std::vector<std::string> args) {
  std::ostringstream out, err;
  const int code = cli::Main(args, out, err);
  return {code, out.str(), err.str()};
}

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
    EXPECT_NE(r.err.find("kelmar740-cli --help"), std::string::npos) << what;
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
  for (const char* option : {"-p,--port PORT", "-t,--timeout MS", "--json", "--log FILE", "--stay"})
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
            "    Рукав 1: адрес 3, режим 1\n    Рукав 2: адрес 4, режим 1\n"
            "Параметров: 0\n");
  r = Cli({"-p", "demo", "--json", "config"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("\"sideCount\": 2"), std::string::npos) << r.out;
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
  EXPECT_EQ(r.err, "kelmar740-cli: Порт /dev/kelmar-no-such-port не найден: такого порта нет в системе\n");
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
    EXPECT_EQ(r.err, std::string("kelmar740-cli: Нет прав доступа к порту ") + locked +
                         ": добавьте пользователя в группу dialout (sudo usermod -aG dialout "
                         "имя_пользователя) и войдите в систему заново\n");
  }
  sim::TDemoSimulator device;
  TMyComPort holder;
  ASSERT_TRUE(holder.Open(device.Port(), true));
  const CliRun r = Cli({"-p", device.Port(), "identify"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "kelmar740-cli: COM-порт занят другим приложением\n");
}

// orvex-sim as a separate program: it prints the terminal it serves.
struct SimProcess : testing::SimProcess {
  explicit SimProcess(std::vector<std::string> args) : testing::SimProcess(ORVEX_SIM_PATH, std::move(args)) {}
};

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

TEST(Cli, ShowChecksTheImageAndSummarises) {
  testing::TempDir dir;
  TXmlTree tree;
  tree.SetID(1638);
  tree.SetProtoName("Орвекс");
  tree.SetDevTypeName("740");
  pugi::xml_node common = tree.Section("Common");
  SetAttribute(common, "scheme", "1");
  SetAttribute(common, "sideCount", "2");
  pugi::xml_node proto = common.append_child("Proto");
  SetAttribute(proto, "name", "2.0");
  SetAttribute(proto, "allow", "1");
  for (int n = 1; n <= 2; ++n) {
    pugi::xml_node side = tree.Root().append_child("SIDE");
    SetAttribute(side, "num", std::to_string(n));
    SetAttribute(side, "addr", std::to_string(n));
    SetAttribute(side, "channel", "1");
    SetAttribute(side, "proto", "0");
    SetAttribute(side, "protoName", "2.0");
    side.append_child("Nozzle");
    side.append_child("Nozzle");
  }
  tree.ParByCode("200");
  tree.ParByCode("201");
  std::string error;
  ASSERT_TRUE(tree.SaveToFile(dir / "a.dev", error)) << error;

  CliRun r = Cli({"show", (dir / "a.dev").string()});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            "ID: 1638\nТип: 740\nПротокол: Орвекс\nСхема: 1\nСторон: 2\nПротоколы: 2.0\n"
            "  Сторона 1: пистолетов 2, адрес 1, канал 1, протокол 2.0\n"
            "    Рукав 1: адрес 0, режим 0\n    Рукав 2: адрес 0, режим 0\n"
            "  Сторона 2: пистолетов 2, адрес 2, канал 1, протокол 2.0\n"
            "    Рукав 1: адрес 0, режим 0\n    Рукав 2: адрес 0, режим 0\n"
            "Параметров: 2\n");
  r = Cli({"--json", "show", (dir / "a.dev").string()});
  ASSERT_EQ(r.code, 0);
  EXPECT_NE(r.out.find("\"parameterCount\": 2"), std::string::npos) << r.out;

  std::string bytes = testing::ReadFileBytes(dir / "a.dev");
  bytes.replace(bytes.find("1638"), 4, "1639");  // changed by hand
  std::ofstream(dir / "b.dev", std::ios::binary) << bytes;
  r = Cli({"show", (dir / "b.dev").string()});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "kelmar740-cli: Файл образа поврежден или изменен\n");
  EXPECT_EQ(Cli({"show"}).code, 2);
  EXPECT_EQ(Cli({"show", (dir / "missing.dev").string()}).code, 1);
}


// Ctrl-C ends work on files as it ends work with a device.
TEST(Cli, StopRequestEndsFileWork) {
  testing::TempDir dir;
  const std::string file = (dir / "a.dev").string();
  ASSERT_EQ(Cli({"-p", "demo", "backup", file}).code, 0);
  cli::RequestStop(true);
  const CliRun r = Cli({"show", file});
  cli::RequestStop(false);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "kelmar740-cli: Прервано пользователем\n");
  EXPECT_EQ(r.out, "");
}

TEST(Cli, BackupOfTheDemoThenShow) {
  testing::TempDir dir;
  const std::string file = (dir / "sub" / "x.dev").string();
  CliRun r = Cli({"-p", "demo", "backup", file});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "Образ устройства сохранен в файл: " + file + "\n");
  r = Cli({"show", file});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("ID: 1638\nТип: 740\n"), std::string::npos) << r.out;
  TXmlTree tree;
  std::string error;
  ASSERT_TRUE(tree.LoadFromFile(file, error)) << error;
  EXPECT_GT(tree.Params().size(), 20u);
  EXPECT_STREQ(TXmlTree::ParValues(tree.ParByCode("54"))[0].text().get(), "52");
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

// One device across invocations: the value set by one is read by the next.
// Outputs that must not be written: an existing target that is not a
// regular file stays as it was, and a log that cannot be written fails the
// command before anything is sent to the device.
TEST(Cli, UnwritableOutputsAreRefusedUntouched) {
  testing::TempDir dir;
  const std::string fifo = (dir / "fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_directory(dir / "folder");
  const std::string folder = (dir / "folder").string();
  // A node like /dev/full of our own (root may make one): the real one must
  // not be put at risk by a failing test.
  const std::string node = (dir / "full").string();
  const bool haveNode = ::mknod(node.c_str(), S_IFCHR | 0600, makedev(1, 7)) == 0;
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string told;
  };
  std::vector<Case> cases = {
      {"backup onto a FIFO", {"backup", fifo}, "Файл \"" + fifo + "\" не является обычным файлом\n"},
      {"backup onto a folder", {"backup", folder}, "Файл \"" + folder + "\" является папкой\n"},
      {"log onto a device node", {"--log", "/dev/full", "identify"},
       "Не удалось открыть журнал обмена: Файл \"/dev/full\" не является обычным файлом\n"},
      {"log onto a folder", {"--log", folder, "identify"},
       "Не удалось открыть журнал обмена: Файл \"" + folder + "\" является папкой\n"},
  };
  if (haveNode) {
    cases.push_back({"backup onto a device node", {"backup", node},
                     "Файл \"" + node + "\" не является обычным файлом\n"});
    cases.push_back({"log onto a device node of ours", {"--log", node, "identify"},
                     "Не удалось открыть журнал обмена: Файл \"" + node + "\" не является обычным файлом\n"});
  }
  for (const auto& c : cases) {
    sim::TDemoSimulator device;
    std::vector<std::string> args{"-p", device.Port()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const CliRun r = Cli(args);
    EXPECT_EQ(r.code, 1) << c.what;
    EXPECT_EQ(r.err, Told(c.told)) << c.what;
    EXPECT_EQ(device.Device().RequestsSeen(), 0) << c.what << ": the device was touched";
    struct stat st {};
    ASSERT_EQ(::stat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << c.what << ": the FIFO was replaced";
    EXPECT_TRUE(std::filesystem::is_empty(dir / "folder")) << c.what;
    if (haveNode) {
      ASSERT_EQ(::stat(node.c_str(), &st), 0);
      EXPECT_TRUE(S_ISCHR(st.st_mode)) << c.what << ": the device node was replaced";
    }
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), haveNode ? 3 : 2)
      << "a file was left behind";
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

TEST(Cli, InputRefusedBeforeTheDevice) {
  struct Case {
    std::vector<std::string> args;
    int code;
    const char* err;
  };
  const Case cases[] = {
      {{"passwd", "12a"}, 1, "Введено некорректное значение пароля\n"},
      {{"passwd", "1234567"}, 1, "Введено некорректное значение пароля\n"},
      {{"text", "Цена", "--blink", "1,x"}, 1, "'x' не является целым числом\n"},
      {{"dose", "--side", "1", "--nozzle", "1", "--liters", "abc"}, 1, nullptr},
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

// A side the device does not have is an error on every device kind, not a
// status of errors.
TEST(Cli, StatusOfASideTheDeviceLacks) {
  const struct {
    std::vector<std::string> sim;
    const char* side;
  } cases[] = {{{}, "3"}, {{"--sides", "1"}, "2"}, {{"--kind", "612-44"}, "200"}, {{"--kind", "288"}, "1"}};
  for (const auto& c : cases) {
    SimProcess sim(c.sim);
    ASSERT_FALSE(sim.Path().empty());
    const CliRun r = Cli({"-p", sim.Path(), "status", "--side", c.side});
    EXPECT_EQ(r.code, 1) << c.side << ": " << r.out;
    EXPECT_NE(r.err.find(std::string("Сторона ") + c.side + ": устройство не поддерживает налив"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.out.find("Рукавов"), std::string::npos) << r.out;
    const CliRun json = Cli({"--json", "-p", sim.Path(), "status", "--side", c.side});
    EXPECT_EQ(json.code, 1);
    EXPECT_NE(json.out.find("\"error\""), std::string::npos) << json.out;
  }
  SimProcess sim({});
  EXPECT_EQ(Cli({"-p", sim.Path(), "status", "--side", "2"}).code, 0);
}

// Backup, change, restore and read back on one simulator across invocations.
TEST(Cli, RestoreWritesTheImageBack) {
  SimProcess sim({});
  ASSERT_FALSE(sim.Path().empty());
  testing::TempDir dir;
  const std::string file = (dir / "a.dev").string();
  ASSERT_EQ(Cli({"-p", sim.Path(), "backup", file}).code, 0);
  CliRun r = Cli({"-p", sim.Path(), "reg-write", "102.-7.1", "9"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Cli({"-p", sim.Path(), "reg-read", "102.-7.1"}).out, "102.-7.1: 9\n");

  r = Cli({"-p", sim.Path(), "restore", file});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "Образ успешно записан в устройство\n");
  EXPECT_EQ(Cli({"-p", sim.Path(), "reg-read", "102.-7.1"}).out, "102.-7.1: 1\n");

  // Another kind's image: refused, nothing written.
  TXmlTree tree;
  std::string error;
  ASSERT_TRUE(tree.LoadFromFile(file, error)) << error;
  tree.SetDevTypeName("612-44");
  SetAttribute(tree.Sides()[0], "addr", "5");
  ASSERT_TRUE(tree.SaveToFile(dir / "b.dev", error)) << error;
  r = Cli({"-p", sim.Path(), "restore", (dir / "b.dev").string()});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "kelmar740-cli: Выбранный образ не соответствует данному типу устройства\n");
  EXPECT_EQ(Cli({"-p", sim.Path(), "reg-read", "102.-7.1"}).out, "102.-7.1: 1\n");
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

using testing::ReadSetupRegister;

// kelmar740-cli as a separate program, its exchange log in a file.
class CliProcess {
 public:
  explicit CliProcess(std::vector<std::string> args) {
    args.insert(args.begin(), KELMAR_CLI_PATH);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    if (::pipe(err_) == 0) {
      posix_spawn_file_actions_adddup2(&fa, err_[1], 2);
      posix_spawn_file_actions_addclose(&fa, err_[0]);
    }
    if (posix_spawn(&pid_, KELMAR_CLI_PATH, &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    ::close(err_[1]);
  }
  ~CliProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(err_[0]);
  }
  void Signal(int sig) { ::kill(pid_, sig); }
  // Waits for the exit within the bound: its exit code and standard error.
  bool Finish(std::chrono::seconds bound, int& code, std::string& err) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    ::fcntl(err_[0], F_SETFL, O_NONBLOCK);
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{err_[0], POLLIN, 0};
      ::poll(&p, 1, 50);
      char buf[512];
      for (ssize_t n; (n = ::read(err_[0], buf, sizeof buf)) > 0;) err.append(buf, static_cast<std::size_t>(n));
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        for (ssize_t n; (n = ::read(err_[0], buf, sizeof buf)) > 0;) err.append(buf, static_cast<std::size_t>(n));
        code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return true;
      }
    }
    return false;
  }

 private:
  pid_t pid_ = -1;
  int err_[2] = {-1, -1};
};

// Waits until the file holds the text, within the bound.
bool WaitForText(const std::string& file, const std::string& text, std::chrono::seconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream in(file, std::ios::binary);
    const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (content.find(text) != std::string::npos) return true;
    ::poll(nullptr, 0, 20);
  }
  return false;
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

// A restore checks every value before it touches the device, and tells each
// value the device refused; the device goes back to working mode either way.
TEST(Cli, RestoreRefusesBadImagesAndTellsRefusedValues) {
  sim::TDemoSimulator device;
  testing::TempDir dir;
  const std::string file = (dir / "a.dev").string();
  ASSERT_EQ(Cli({"-p", device.Port(), "backup", file}).code, 0);
  TXmlTree tree;
  std::string error;
  ASSERT_TRUE(tree.LoadFromFile(file, error)) << error;
  pugi::xml_node value = TXmlTree::ParValues(tree.ParByCode("222"))[0];
  const std::string good = value.text().get();
  SetElementText(value, {});
  pugi::xml_node sub = value.append_child("sub");
  SetAttribute(sub, "type", "3");
  sub.text().set("12abc");
  ASSERT_TRUE(tree.SaveToFile(dir / "bad.dev", error)) << error;
  const int seen = device.Device().RequestsSeen();
  CliRun r = Cli({"-p", device.Port(), "restore", (dir / "bad.dev").string()});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "kelmar740-cli: Параметр 222 (222): Значение \"12abc\" не является целым числом\n");
  EXPECT_EQ(device.Device().RequestsSeen(), seen) << "the device was touched";

  // A number parameter holding a text: refused by its description before
  // the device is touched, not by the device after the configuration.
  value.remove_child(sub);
  SetElementText(value, good);
  pugi::xml_node minDose = TXmlTree::ParValues(tree.ParByCode("110"))[0];
  const std::string goodDose = minDose.text().get();
  SetElementText(minDose, "1x1");
  ASSERT_TRUE(tree.SaveToFile(dir / "text.dev", error)) << error;
  r = Cli({"-p", device.Port(), "restore", (dir / "text.dev").string()});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "kelmar740-cli: Параметр 110 (" + std::string(minDose.attribute("addr").value()) +
                       "): Значение \"1x1\" не является числом\n");
  EXPECT_EQ(device.Device().RequestsSeen(), seen) << "the device was touched";
  SetElementText(minDose, goodDose);

  // Records the device must not get: a repeated one, and one of a code the
  // catalogue does not list for the kind.
  const struct {
    const char* what;
    std::function<void(TXmlTree&)> change;
    const char* err;
  } refused[] = {
      {"repeated",
       [](TXmlTree& t) { t.Root().child("PARAMETERS").append_copy(t.ParByCode("970")); },
       "В образе повторяется параметр 970"},
      {"foreign",
       [](TXmlTree& t) {
         pugi::xml_node p = t.Root().child("PARAMETERS").append_child("PAR");
         SetAttribute(p, "code", "250");
         SetAttribute(p.append_child("value"), "addr", "250");
         SetElementText(p.child("value"), "7");
       },
       "Параметр 250 отсутствует в списке параметров устройства этого типа"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    TXmlTree changed;
    ASSERT_TRUE(changed.LoadFromFile(file, error)) << error;
    c.change(changed);
    ASSERT_TRUE(changed.SaveToFile(dir / "refused.dev", error)) << error;
    r = Cli({"-p", device.Port(), "restore", (dir / "refused.dev").string()});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, std::string("kelmar740-cli: ") + c.err + "\n");
    EXPECT_EQ(device.Device().RequestsSeen(), seen) << "the device was touched";
  }

  sim::TRegisterDef busy;
  busy.code = 517;  // a writable parameter the device holds
  busy.temporarilyUnavailable = true;
  device.Device().Define(busy);
  r = Cli({"-p", device.Port(), "restore", file});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Образ записан в устройство не полностью:\n  параметр 517 (517): Параметр временно недоступен для записи\n");
  EXPECT_FALSE(device.Device().SetupMode());
}

// diff: equal right after a backup (exit 0); after one register changed on
// the device exactly that value is listed (exit 1); a damaged file is refused.
TEST(Cli, DiffListsWhatTheDeviceHoldsDifferently) {
  SimProcess sim({});
  ASSERT_FALSE(sim.Path().empty());
  testing::TempDir dir;
  const std::string file = (dir / "a.dev").string();
  ASSERT_EQ(Cli({"-p", sim.Path(), "backup", file}).code, 0);
  CliRun r = Cli({"-p", sim.Path(), "diff", file});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "Образ совпадает с устройством\n");

  ASSERT_EQ(Cli({"-p", sim.Path(), "reg-write", "102.-7.1", "9"}).code, 0);
  r = Cli({"-p", sim.Path(), "diff", file});
  EXPECT_EQ(r.code, 1) << r.err;
  EXPECT_EQ(r.out, "Найдены отличия образа от устройства\nСторона 1: адрес: образ 1, устройство 9\n");
  r = Cli({"-p", sim.Path(), "--json", "diff", file});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find("\"equal\": false"), std::string::npos) << r.out;

  {
    std::ofstream damaged(dir / "b.dev");
    damaged << "<?xml version=\"1.0\"?><DEVICE/>";
  }
  r = Cli({"-p", sim.Path(), "diff", (dir / "b.dev").string()});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "kelmar740-cli: Файл образа поврежден или изменен\n");
  EXPECT_EQ(Cli({"diff"}).code, 2);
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

}  // namespace
}  // namespace kelmar

namespace kelmar {
namespace {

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

namespace kelmar {
namespace {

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

}  // namespace
}  // namespace kelmar


namespace kelmar {
namespace {

// The one JSON schema of every command: the type(s) each field name may have.
// A field not listed here, or of another type, fails: the same name must mean
// the same thing in every command.
const std::map<std::string, std::vector<nlohmann::json::value_t>>& Schema() {
  using V = nlohmann::json::value_t;
  const std::vector<V> number{V::number_integer, V::number_unsigned, V::number_float};
  auto orNull = [](std::vector<V> v) {
    v.push_back(V::null);
    return v;
  };
  static const std::map<std::string, std::vector<V>> schema{
      {"error", {V::string}},          {"code", number},
      {"message", {V::string}},        {"file", {V::string}},
      {"ports", {V::array}},           {"id", orNull(number)},
      {"kind", {V::string}},           {"programVariant", number},
      {"proto", {V::string}},          {"allowFueling", {V::boolean}},
      {"scheme", number},              {"sideCount", number},
      {"protocols", {V::array}},       {"name", {V::string}},
      {"allowTwo", {V::boolean}},      {"sides", {V::array}},
      {"num", number},                 {"nozzles", number},
      {"addr", number},                {"channel", number},
      {"ifsfAddr", {V::string}},       {"nozzleList", {V::array}},
      {"mode", number},                {"parameterCount", number},
      {"parameters", {V::array}},      {"units", {V::string}},
      {"supported", {V::boolean}},     {"instances", {V::array}},
      {"instance", {V::string}},       {"register", {V::string}},
      {"value", {V::string}},          {"values", {V::array}},
      {"replies", {V::array}},         {"command", number},
      {"side", number},                {"status", orNull({V::string})},
      {"state", orNull({V::array})},   {"block", orNull(number)},
      {"volume", orNull(number)},      {"mass", orNull(number)},
      {"sum", orNull(number)},         {"volumeAtBlock", orNull(number)},
      {"massAtBlock", orNull(number)}, {"sumAtBlock", orNull(number)},
      {"lifted", orNull({V::array})},  {"activeNozzle", orNull(number)},
      {"alarm", orNull({V::array})},   {"lost", orNull({V::array})},
      {"nozzleCount", number},         {"errors", {V::object}},
      {"nozzle", number},              {"unit", {V::string}},
      {"dose", number},                {"filled", number},
      {"stopped", {V::boolean}},       {"equal", {V::boolean}},
      {"differences", {V::array}},     {"what", {V::string}},
      {"image", {V::string}},          {"device", {V::string}},
  };
  return schema;
}

void CheckAgainstSchema(const nlohmann::json& j, const std::string& where, bool underErrors = false) {
  if (j.is_array()) {
    for (const auto& item : j) CheckAgainstSchema(item, where);
    return;
  }
  if (!j.is_object()) return;
  for (const auto& [key, value] : j.items()) {
    if (underErrors) {  // "errors" maps field names to texts
      EXPECT_TRUE(Schema().count(key)) << where << ": errors." << key;
      EXPECT_TRUE(value.is_string()) << where << ": errors." << key;
      continue;
    }
    const auto it = Schema().find(key);
    if (it == Schema().end()) {
      ADD_FAILURE() << where << ": field \"" << key << "\" is not in the schema";
      continue;
    }
    EXPECT_NE(std::find(it->second.begin(), it->second.end(), value.type()), it->second.end())
        << where << ": field \"" << key << "\" has type " << value.type_name();
    CheckAgainstSchema(value, where, key == "errors");
  }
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
    CheckAgainstSchema(doc, where);
  }
}

}  // namespace
}  // namespace kelmar

#include "apps/cli/progress_line.h"

namespace kelmar {
namespace {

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

// The journal of changes lists what set, reg-write and restore wrote, with
// the value last read and the value written; its JSON follows the schema.
TEST(CliJournal, WritesAreListedWithOldAndNewValues) {
  SimProcess sim({"--id", "4242"});
  ASSERT_FALSE(sim.Path().empty());
  testing::TempDir dir;
  const std::string file = (dir / "a.dev").string();
  ASSERT_EQ(Cli({"-p", sim.Path(), "backup", file}).code, 0);
  ASSERT_EQ(Cli({"-p", sim.Path(), "set", "110", "7", "--side", "1"}).code, 0);
  ASSERT_EQ(Cli({"-p", sim.Path(), "reg-write", "102.-7.1", "9"}).code, 0);
  ASSERT_EQ(Cli({"-p", sim.Path(), "restore", file}).code, 0);
  ASSERT_EQ(Cli({"-p", sim.Path(), "passwd", "4321"}).code, 0);

  const CliRun r = Cli({"--json", "journal", "--id", "4242"});
  ASSERT_EQ(r.code, 0) << r.err;
  const auto doc = nlohmann::json::parse(r.out);
  const auto& entries = doc.at("entries");
  ASSERT_EQ(entries.size(), 4u) << r.out;  // newest first; backup wrote nothing
  const std::vector<std::string> operations = {"Запись параметра", "Восстановление образа", "Запись регистра",
                                               "Запись параметра"};
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].at("operation"), operations[i]);
    EXPECT_EQ(entries[i].at("result"), "выполнено");
    EXPECT_EQ(entries[i].at("id"), 4242);
    EXPECT_EQ(entries[i].at("frontEnd"), "CLI");
    EXPECT_EQ(entries[i].at("port"), sim.Path());
    EXPECT_EQ(entries[i].at("kind"), "740");
  }
  const auto& set = entries[3].at("values").at(0);
  EXPECT_EQ(set.at("parameter"), 110);
  EXPECT_EQ(set.at("register"), "110.-7.1");
  EXPECT_FALSE(set.at("old").get<std::string>().empty()) << "the value last read";
  EXPECT_EQ(set.at("new"), "7");
  EXPECT_EQ(entries[2].at("values").at(0).at("new"), "C2 R102.-7.1 9");
  EXPECT_FALSE(entries[1].at("values").empty()) << "the restore lists the values it writes";
  EXPECT_EQ(r.out.find("4321"), std::string::npos) << "a password reached the journal";

  // The restore saved what the device held first: a signed image with the
  // value set before, and its values are the entry's old ones.
  const std::string snapshot = entries[1].at("snapshot").get<std::string>();
  EXPECT_EQ(std::filesystem::path(snapshot).parent_path().filename(), "740-4242");
  const CliRun shown = Cli({"--json", "show", snapshot});
  ASSERT_EQ(shown.code, 0) << shown.err;
  const auto restored = std::find_if(entries[1].at("values").begin(), entries[1].at("values").end(),
                                     [](const auto& v) { return v.at("register") == "110.-7.1"; });
  ASSERT_NE(restored, entries[1].at("values").end());
  EXPECT_EQ(restored->at("old"), "7") << "the snapshot's value, set before the restore";
  EXPECT_EQ(restored->at("new"), set.at("old"));
  for (std::size_t i : {0u, 2u, 3u}) EXPECT_TRUE(entries[i].at("snapshot").is_null()) << i;

  EXPECT_EQ(Cli({"journal", "--since", "13.12.2026"}).code, 2);
  EXPECT_EQ(Cli({"--json", "journal", "--id", "4243"}).out.find("\"operation\""), std::string::npos);
}

// The simulator's own configuration repeats nozzle addresses on its two
// sides, which the configuration rules refuse: the image gets its second
// side's nozzles 3 and 4, and side 1 the address given.
bool MakeValidConfig(const std::string& file, const char* side1Addr) {
  TXmlTree image;
  std::string error;
  if (!image.LoadFromFile(file, error)) return false;
  const std::vector<pugi::xml_node> sides = image.Sides();
  if (sides.size() != 2) return false;
  sides[0].attribute("addr").set_value(side1Addr);
  int addr = 3;
  for (pugi::xml_node nozzle : TXmlTree::Nozzles(sides[1])) nozzle.attribute("addr").set_value(addr++);
  return image.SaveToFile(file, error);
}

// A configuration write from an image: checked by the window's rules first,
// a snapshot before, the entry with the sides' old and new values.
TEST(CliJournal, ConfigWriteTakesASnapshotAndRecordsTheChange) {
  SimProcess sim({"--id", "4545"});
  ASSERT_FALSE(sim.Path().empty());
  testing::TempDir dir;
  const std::string file = (dir / "a.dev").string();
  ASSERT_EQ(Cli({"-p", sim.Path(), "backup", file}).code, 0);
  ASSERT_TRUE(MakeValidConfig(file, "9"));

  CliRun r = Cli({"-p", sim.Path(), "config-write", file});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "Конфигурация записана\n");
  r = Cli({"--json", "-p", sim.Path(), "config"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(nlohmann::json::parse(r.out).at("sides").at(0).at("addr"), 9);

  const auto entries = nlohmann::json::parse(Cli({"--json", "journal", "--id", "4545"}).out).at("entries");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].at("operation"), "Запись конфигурации");
  EXPECT_EQ(entries[0].at("result"), "выполнено");
  EXPECT_EQ(Cli({"show", entries[0].at("snapshot").get<std::string>()}).code, 0);
  const auto& address = entries[0].at("values").at(0);
  EXPECT_EQ(address.at("register"), "Сторона 1: адрес");
  EXPECT_EQ(address.at("old"), "1");
  EXPECT_EQ(address.at("new"), "9");
}

// Each restore leaves one snapshot more, up to the number the user keeps.
TEST(CliJournal, OnlyTheSnapshotsAskedForAreKept) {
  SimProcess sim({"--id", "4747"});
  ASSERT_FALSE(sim.Path().empty());
  testing::TempDir dir;
  const std::string file = (dir / "a.dev").string();
  ASSERT_EQ(Cli({"-p", sim.Path(), "backup", file}).code, 0);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(Cli({"-p", sim.Path(), "restore", "--keep-snapshots", "2", file}).code, 0);
  const auto folder = SnapshotFolder("740", 4747);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 2);
  // A customer's equipment: the snapshots and their folders are the user's alone.
  using std::filesystem::perms;
  const auto rights = [](const std::filesystem::path& p) {
    return std::filesystem::status(p).permissions() & perms::all;
  };
  for (const auto& f : {folder, folder.parent_path(), UserDataFolder()}) EXPECT_EQ(rights(f), perms::owner_all) << f;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    EXPECT_EQ(rights(e.path()), perms::owner_read | perms::owner_write) << e.path();
  EXPECT_EQ(rights(UserDataFolder() / "journal.sqlite"), perms::owner_read | perms::owner_write);
  EXPECT_EQ(Cli({"-p", sim.Path(), "restore", "--keep-snapshots", "0", file}).code, 2);
}

// Without a snapshot nothing is written, unless the user says so.
TEST(CliJournal, NoSnapshotNoWriteUnlessAskedFor) {
  testing::TempDir home;
  const char* before = std::getenv("XDG_DATA_HOME");
  const std::string saved = before ? before : "";
  ::setenv("XDG_DATA_HOME", home.Path().c_str(), 1);
  // A file where the snapshots' folder belongs: no snapshot can be saved.
  std::filesystem::create_directories(home / "Orvex" / "Kelmar740");
  std::ofstream(home / "Orvex" / "Kelmar740" / "snapshots") << "";
  SimProcess sim({"--id", "4646"});
  ASSERT_FALSE(sim.Path().empty());
  const std::string file = (home / "a.dev").string();
  ASSERT_EQ(Cli({"-p", sim.Path(), "backup", file}).code, 0);
  ASSERT_TRUE(MakeValidConfig(file, "1"));
  for (const char* command : {"restore", "config-write"}) {
    const CliRun r = Cli({"-p", sim.Path(), command, file});
    EXPECT_EQ(r.code, 1) << command;
    EXPECT_NE(r.err.find("Не удалось сохранить снимок устройства"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("--no-snapshot"), std::string::npos) << r.err;
  }
  EXPECT_EQ(Cli({"--json", "journal"}).out.find("\"operation\""), std::string::npos) << "something was written";
  const CliRun r = Cli({"-p", sim.Path(), "restore", "--no-snapshot", file});
  EXPECT_EQ(r.code, 0) << r.err;
  const auto entries = nlohmann::json::parse(Cli({"--json", "journal"}).out).at("entries");
  ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_TRUE(entries[0].at("snapshot").is_null());
}

// A program killed in the middle of a restore leaves its entry, marked not
// completed.
TEST(CliJournal, KilledRestoreLeavesAnUnfinishedEntry) {
  testing::TempDir dir;
  const std::string file = (dir / "a.dev").string();
  {
    SimProcess fast({"--id", "4343"});
    ASSERT_EQ(Cli({"-p", fast.Path(), "backup", file}).code, 0);
  }
  SimProcess sim({"--id", "4343", "--baud", "2400"});  // a slow line: the restore takes seconds
  ASSERT_FALSE(sim.Path().empty());
  CliProcess restore({"-p", sim.Path(), "-t", "5000", "restore", file});
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool started = false;
  while (!started && std::chrono::steady_clock::now() < deadline) {
    started = Cli({"--json", "journal", "--id", "4343"}).out.find("не завершено") != std::string::npos;
    if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(50));  // polls the file
  }
  ASSERT_TRUE(started) << "the restore's entry never appeared";
  restore.Signal(SIGKILL);
  int code = 0;
  std::string err;
  ASSERT_TRUE(restore.Finish(std::chrono::seconds(10), code, err));
  const auto doc = nlohmann::json::parse(Cli({"--json", "journal", "--id", "4343"}).out);
  ASSERT_EQ(doc.at("entries").size(), 1u);
  EXPECT_EQ(doc.at("entries")[0].at("operation"), "Восстановление образа");
  EXPECT_EQ(doc.at("entries")[0].at("result"), "не завершено");
  // The snapshot made before the restore is whole.
  EXPECT_EQ(Cli({"show", doc.at("entries")[0].at("snapshot").get<std::string>()}).code, 0);
}

}  // namespace
}  // namespace kelmar
