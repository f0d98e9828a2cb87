// kelmar740-cli as scripts and users of other command line tools expect it:
// exit codes by one rule, error lines that name what they are about, help
// whose columns line up in characters, suggestions for typos.
#include "tests/cli/cli_support.h"

#include "apps/cli/cli_help.h"
#include "common/text_case.h"

namespace kelmar {
namespace {

bool Holds(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// An argument error of any command exits 2 before anything is sent, after
// the tool's name, and points to that command's own help.
TEST(CliExitRule, BadArgumentsOfEveryCommandExit2) {
  const struct {
    std::vector<std::string> args;
    const char* text;
  } kCases[] = {
      {{"ports", "extra"}, "лишний аргумент extra"},
      {{"identify", "--jsn"}, "неизвестный параметр --jsn; возможно, имелось в виду --json"},
      {{"config", "extra"}, "лишний аргумент extra"},
      {{"sopr", "extra"}, "лишний аргумент extra"},
      {{"show"}, "не указан обязательный параметр FILE.dev"},
      {{"params", "--code", "x"}, "код параметра - целое число"},
      {{"backup"}, "не указан обязательный параметр FILE.dev"},
      {{"restore", "a.dev", "--keep-snapshots", "0"}, "число снимков - целое число"},
      {{"config-write"}, "не указан обязательный параметр FILE.dev"},
      {{"diff"}, "не указан обязательный параметр FILE.dev"},
      {{"set", "abc", "1"}, "код параметра - целое число"},
      {{"reg-read", "zz"}, "неверный адрес регистра: zz"},
      {{"reg-write", "102.-7.1"}, "не указан обязательный параметр VALUE"},
      {{"status", "--side", "x"}, "сторона - целое число от 1 до 255: x"},
      {{"dose", "--side", "1", "--nozzle", "1", "--liters", "abc"}, ""},
      {{"fuel", "go", "--side", "1"}, "неизвестная команда налива go"},
      {{"fill", "--side", "1", "--nozzle", "1"}, "укажите дозу одним из"},
      {{"term"}, "не указан обязательный параметр LINE"},
      {{"text", "Цена", "--blink", "1,x"}, "'x' не является целым числом"},
      {{"passwd", "1234567"}, "Введено некорректное значение пароля"},
      {{"journal", "--since", "2026-13-45"}, "Неверная дата \"2026-13-45\""},
      {{"journal", "--since", "2026-02-30"}, "Неверная дата \"2026-02-30\""},
      {{"journal", "pull"}, "неизвестное действие pull; возможно, имелось в виду push"},
      {{"company", "drop", "postgresql://localhost/company"}, "неизвестное действие drop; возможно, имелось в виду init"},
      {{"snapshot", "get", "--id", "1", "-o", "x.dev"}, "не указан обязательный параметр --from"},
      {{"report", "--id", "1", "-o", "r.pdf", "--since", "2026-99-99"}, "Неверная дата \"2026-99-99\""},
      {{"report", "--id", "1", "-o", "r.pdf", "--since", "2026-05-02", "--until", "2026-05-01"},
       "Начало периода (2026-05-02) позже его конца (2026-05-01)"},
  };
  std::set<std::string> covered;
  for (const auto& c : kCases) {
    std::vector<std::string> args{"-p", "/dev/kelmar-no-such-port"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const CliRun r = Cli(args);
    const std::string& command = c.args[0];
    covered.insert(command);
    SCOPED_TRACE(command + ": " + r.err);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err.rfind("kelmar740-cli: ", 0), 0u);
    EXPECT_TRUE(Holds(r.err, c.text));
    EXPECT_TRUE(Holds(r.err, "Справка: kelmar740-cli " + command + " --help\n")) << "the command's own help";
    EXPECT_FALSE(Holds(r.err, "не найден")) << "the port was opened";
    EXPECT_TRUE(r.out.empty());
  }
  for (const cli::TCommandHelp& c : cli::CommandLineHelp().commands)
    EXPECT_TRUE(covered.count(c.name)) << "no bad-argument case for " << c.name;
}

// diff answers with its exit code: 0 equal, 1 differs, 2 anything that kept
// it from comparing.
TEST(CliExitRule, DiffTellsTroubleFromDifference) {
  testing::TempDir dir;
  const std::string image = (dir / "a.dev").string();
  sim::TDemoSimulator device;
  ASSERT_EQ(Cli({"-p", device.Port(), "set", "110", "3", "--side", "1"}).code, 0);
  ASSERT_EQ(Cli({"-p", device.Port(), "backup", image}).code, 0);
  EXPECT_EQ(Cli({"-p", device.Port(), "diff", image}).code, 0);
  ASSERT_EQ(Cli({"-p", device.Port(), "set", "110", "4", "--side", "1"}).code, 0);
  EXPECT_EQ(Cli({"-p", device.Port(), "diff", image}).code, 1);
  const CliRun noPort = Cli({"-p", "/dev/kelmar-no-such-port", "diff", image});
  EXPECT_EQ(noPort.code, 2) << noPort.err;
  EXPECT_EQ(noPort.err, "kelmar740-cli: /dev/kelmar-no-such-port: такого порта нет в системе\n");
  const CliRun noFile = Cli({"-p", device.Port(), "diff", (dir / "none.dev").string()});
  EXPECT_EQ(noFile.code, 2) << noFile.err;
  const CliRun json = Cli({"--json", "-p", "/dev/kelmar-no-such-port", "diff", image});
  EXPECT_EQ(json.code, 2);
  EXPECT_EQ(nlohmann::json::parse(json.out).value("code", -1), 2) << json.out;
}

// Every error line names the file or port it is about, in Russian, without
// a bare code number.
TEST(CliErrors, NameTheFileOrPort) {
  testing::TempDir dir;
  // A missing folder is refused, and not made.
  const std::filesystem::path missing = dir / "no" / "such";
  CliRun r = Cli({"-p", "demo", "backup", (missing / "x.dev").string()});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, Told("Папка \"" + missing.string() + "\" не существует\n"));
  EXPECT_FALSE(std::filesystem::exists(dir / "no"));
  r = Cli({"-p", "demo", "--log", (missing / "x.log").string(), "identify"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, Told("Не удалось открыть журнал обмена: Папка \"" + missing.string() + "\" не существует\n"));
  EXPECT_FALSE(std::filesystem::exists(dir / "no"));

  const struct {
    std::string port, text;
  } kPorts[] = {{dir.Path().string(), "это папка, а не COM-порт"}, {"/dev/null", "это не COM-порт"}};
  for (const auto& p : kPorts) {
    r = Cli({"-p", p.port, "identify"});
    EXPECT_EQ(r.code, 1) << p.port;
    EXPECT_EQ(r.err, Told(p.port + ": " + p.text + "\n"));
  }

  // A truncated image: the reader's position, after the file's name.
  const std::string image = (dir / "a.dev").string(), cut = (dir / "cut.dev").string();
  ASSERT_EQ(Cli({"-p", "demo", "backup", image}).code, 0);
  std::string bytes;
  {
    std::ifstream in(image, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  std::ofstream(cut, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
  for (const char* command : {"show", "restore", "config-write"}) {
    r = Cli({"-p", "/dev/kelmar-no-such-port", command, cut});
    EXPECT_EQ(r.code, 1) << command;
    EXPECT_EQ(r.err.rfind(Told(cut + ": "), 0), 0u) << command << ": " << r.err;
  }
}

// The description column starts at the same character on every row, however
// many bytes the names before it take.
TEST(CliHelp, ColumnsAlignInCharacters) {
  std::vector<std::vector<std::string>> helps{{"--help"}};
  for (const cli::TCommandHelp& c : cli::CommandLineHelp().commands) helps.push_back({c.name, "--help"});
  for (const auto& args : helps) {
    const CliRun r = Cli(args);
    ASSERT_EQ(r.code, 0);
    std::istringstream lines(r.out);
    std::set<std::size_t> starts;
    for (std::string line; std::getline(lines, line);) {
      const std::u32string l = Utf8ToCodePoints(line);
      if (l.size() < 3 || l[0] != U' ' || l[1] != U' ' || l[2] == U' ') continue;  // not a row
      const std::size_t gap = l.find(U"  ", 2);
      if (gap == std::u32string::npos) continue;  // the text is on the next line
      starts.insert(l.find_first_not_of(U' ', gap));
    }
    EXPECT_EQ(starts, std::set<std::size_t>{30}) << args[0] << ":\n" << r.out;
  }
}

// A command's help: its synopsis marks what is required the usual way, and
// lists only the general options that act on it.
TEST(CliHelp, CommandHelpShowsWhatActsOnIt) {
  CliRun r = Cli({"status", "--help"});
  EXPECT_TRUE(Holds(r.out, "Использование: kelmar740-cli [ОБЩИЕ ПАРАМЕТРЫ] status --side N\n")) << r.out;
  r = Cli({"restore", "--help"});
  EXPECT_TRUE(Holds(r.out, "restore [ПАРАМЕТРЫ] FILE.dev\n")) << r.out;
  EXPECT_FALSE(Holds(r.out, "обязательный")) << r.out;
  EXPECT_TRUE(Holds(r.out, "--stay")) << r.out;
  for (const char* command : {"show", "journal", "report", "ports"}) {
    r = Cli({command, "--help"});
    EXPECT_TRUE(Holds(r.out, "--json")) << command;
    for (const char* general : {"--port", "--timeout", "--password", "--stay", "--log", "--master-key"})
      EXPECT_FALSE(Holds(r.out, general)) << command << " lists " << general << ":\n" << r.out;
  }
}

TEST(CliHelp, TypoGetsTheNearestWord) {
  CliRun r = Cli({"identfy"});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err, "kelmar740-cli: неизвестная команда identfy; возможно, имелось в виду identify\n"
                   "Справка: kelmar740-cli --help\n");
  r = Cli({"journal", "--al"});
  EXPECT_TRUE(Holds(r.err, "неизвестный параметр --al; возможно, имелось в виду --all")) << r.err;
  r = Cli({"zzzzzz"});
  EXPECT_FALSE(Holds(r.err, "возможно")) << r.err;
  EXPECT_EQ(cli::NearestWord("bakup", {"backup", "show"}), "backup");
  EXPECT_EQ(cli::NearestWord("sohw", {"backup", "show"}), "show");
  EXPECT_EQ(cli::NearestWord("x", {"backup", "show"}), "");
}

// The simulator has as many sides as the devices: up to 13.
TEST(CliSimulator, ThirteenSides) {
  SimProcess sim({"--sides", "13"});
  ASSERT_FALSE(sim.Path().empty());
  const CliRun r = Cli({"--json", "-p", sim.Path(), "config"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(nlohmann::json::parse(r.out).value("sideCount", 0), 13) << r.out;
}

}  // namespace
}  // namespace kelmar
