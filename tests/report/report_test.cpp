// The service report end to end: a simulated device worked on through the
// command line (a value set, a test fill), journal entries with refused and
// adjustment-marked values, a 13 x 8 device image; the report written as a
// PDF by kelmar740-cli's own command and read back with poppler's tools
// (text, page count, fonts) and as JSON.
#include <gtest/gtest.h>

#include <QGuiApplication>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>
#include <algorithm>
#include <iostream>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "apps/cli/cli_app.h"
#include "apps/cli/cli_report.h"
#include "image/dev_text.h"
#include "image/xml_tree.h"
#include "model/journal.h"
#include "model/snapshot.h"
#include "sim/orvex_device.h"
#include "sim/sim_line.h"
#include "tests/support/readme_json_schema.h"
#include "tests/support/temp_dir.h"

namespace kelmar {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Runs a shell command; its standard output.
std::string Output(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

std::string PdfText(const fs::path& pdf) { return Output("pdftotext -enc UTF-8 '" + pdf.string() + "' -"); }

int PdfPages(const fs::path& pdf) {
  std::smatch m;
  const std::string info = Output("pdfinfo '" + pdf.string() + "'");
  return std::regex_search(info, m, std::regex("Pages:\\s+(\\d+)")) ? std::stoi(m[1]) : -1;
}

// Text without spaces and line breaks: pdftotext guesses the spaces between
// words, and a value may wrap in its cell.
std::string Flat(std::string text) {
  std::erase_if(text, [](char c) { return c == ' ' || c == '\n'; });
  return text;
}

// Each test has a user data folder of its own: the journal and snapshots.
class ReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    cli::SetReportCommand(cli::Report);
  }
  int Cli(std::vector<std::string> args) {
    out.str({});
    err.str({});
    return cli::Main(args, out, err);
  }
  TJournal& Journal() {
    if (!journal) journal = std::make_unique<TJournal>(TJournal::DefaultPath());
    return *journal;
  }

  TempDir dir;
  std::ostringstream out, err;
  std::unique_ptr<TJournal> journal;
};

TJournalEntry Entry(std::int64_t id, const std::string& time, const std::string& operation) {
  TJournalEntry e;
  e.time = time;
  e.kind = "740";
  e.deviceId = id;
  e.port = "ttyUSB0";
  e.frontEnd = "GUI";
  e.operation = operation;
  return e;
}

// What a technician did, through the real programs, is what the report says.
TEST_F(ReportTest, TheReportListsTheChangesFillsAndMarksOfThePeriod) {
  sim::TDeviceOptions o;
  sim::TOrvexDevice device(o);
  device.AddStandardRegisters();
  sim::TSimLine line(device);
  line.Start();
  ASSERT_EQ(Cli({"-p", line.SlavePath(), "set", "110", "3", "--side", "1"}), 0) << err.str();
  ASSERT_EQ(Cli({"-p", line.SlavePath(), "fill", "--side", "1", "--nozzle", "1", "--liters", "2"}), 0) << err.str();
  ASSERT_EQ(Cli({"-p", line.SlavePath(), "identify", "--json"}), 0) << err.str();
  const std::int64_t id = nlohmann::json::parse(out.str()).value("id", std::int64_t{0});
  ASSERT_NE(id, 0) << out.str();

  // A refused value and one written under the adjustment password, and an
  // entry of another device and one before the period that must not appear.
  TJournalEntry marks = Entry(id, "", "Запись параметра");
  marks.values = {{"52", "52", "1", "2"}, {"111", "111", "10", "99999"}};
  marks.values[0].adjusted = true;
  const std::int64_t n = Journal().Begin(marks);
  ASSERT_NE(n, 0);
  ASSERT_TRUE(Journal().Refuse(n, 1, "Значение вне допустимого диапазона"));
  ASSERT_TRUE(Journal().Finish(n, "Ошибка при записи параметра"));
  ASSERT_NE(Journal().Begin(Entry(id + 1, "", "Запись конфигурации")), 0);
  ASSERT_NE(Journal().Begin(Entry(id, "2020-01-01 10:00:00", "Восстановление образа")), 0);

  const fs::path pdf = dir / "report.pdf";
  ASSERT_EQ(Cli({"report", "--id", std::to_string(id), "--since", "2021-01-01", "-o", pdf.string(), "--station",
                 "АЗС №7", "--technician", "Иванов И. И."}),
            0)
      << err.str();
  EXPECT_EQ(err.str(), "") << "nothing of Qt's own reaches the user";
  const std::string text = Flat(PdfText(pdf));
  for (const char* expected :
       {"Сервисный отчёт", "АЗС №7", "Иванов И. И.", "Запись параметра", "2 → 3", "Пробные наливы", "Налив завершён",
        "2,00 л", "отклонено: Значение вне допустимого диапазона", "под паролем юстировки", "10 → 99999", "Техник",
        "Представитель АЗС", "Страница 1 из 1", "Снимков устройства за период нет"})
    EXPECT_NE(text.find(Flat(expected)), std::string::npos) << expected << "\n" << text;
  EXPECT_EQ(text.find(Flat("Восстановление образа")), std::string::npos) << "before the period";
  EXPECT_EQ(text.find(Flat("Запись конфигурации")), std::string::npos) << "another device";

  // The station and the technician are remembered: the next report names them unasked.
  ASSERT_EQ(Cli({"report", "--id", std::to_string(id), "--json"}), 0) << err.str();
  const auto json = nlohmann::json::parse(out.str());
  EXPECT_EQ(json["station"], "АЗС №7");
  EXPECT_EQ(json["technician"], "Иванов И. И.");
  ASSERT_EQ(json["fills"].size(), 1u);
  EXPECT_EQ(json["fills"][0]["side"], 1);
  EXPECT_EQ(json["fills"][0]["doseKind"], "л");
  EXPECT_DOUBLE_EQ(json["fills"][0]["volume"].get<double>(), 2.0);
  EXPECT_EQ(json["fills"][0]["ended"], "Налив завершён");
  bool refused = false, adjusted = false;
  for (const auto& c : json["changes"])
    for (const auto& v : c["writtenValues"]) {
      refused = refused || v["refused"] == "Значение вне допустимого диапазона";
      adjusted = adjusted || v["adjustment"] == true;
    }
  EXPECT_TRUE(refused && adjusted) << json.dump(1);
}

// The device's data come from the image named; a 13 x 8 device draws on A4.
TEST_F(ReportTest, ThirteenSidesOfEightNozzlesDrawFromTheImage) {
  sim::TDeviceOptions o;
  o.sides = 13;
  o.nozzlesPerSide = 8;
  sim::TOrvexDevice device(o);
  device.AddStandardRegisters();
  sim::TSimLine line(device);
  line.Start();
  const fs::path image = dir / "big.dev";
  ASSERT_EQ(Cli({"-p", line.SlavePath(), "backup", image.string()}), 0) << err.str();
  ASSERT_EQ(Cli({"show", image.string(), "--json"}), 0) << err.str();
  const std::string id = nlohmann::json::parse(out.str())["id"].dump();

  const fs::path pdf = dir / "big.pdf";
  ASSERT_EQ(Cli({"report", "--id", id, "--image", image.string(), "-o", pdf.string()}), 0) << err.str();
  const std::string text = Flat(PdfText(pdf));
  for (const char* expected : {"Конфигурация", "Номер релиза", "Вариант проекта", "образ big.dev", "Рукав 8"})
    EXPECT_NE(text.find(Flat(expected)), std::string::npos) << expected << "\n" << text;
  // The table beside the picture: every side's row.
  EXPECT_NE(text.find("1314"), std::string::npos) << "side 13 among the rows";
  // The picture rendered, for a person to look at (the tour keeps it).
  if (const char* shots = std::getenv("KELMAR_SCREENSHOTS"))
    Output("pdftoppm -r 100 -png -f 1 -l 1 '" + pdf.string() + "' '" + std::string(shots) + "/report-13x8'");

  // Another device's image is not taken for this one.
  ASSERT_EQ(Cli({"report", "--id", "1", "--image", image.string(), "-o", pdf.string()}), 1);
  EXPECT_NE(err.str().find("снят не с устройства ID 1"), std::string::npos) << err.str();
}

// A long period runs over many pages, each numbered "N из M", fonts embedded;
// snapshots of the period are listed with the MD5 md5sum prints.
TEST_F(ReportTest, ALongPeriodIsPagedWithFontsEmbeddedAndSnapshotsHashed) {
  for (int i = 0; i < 300; ++i) {
    TJournalEntry e = Entry(77, "2026-03-01 10:00:00", "Запись параметра");
    e.values = {{"110", "110.-7.1", std::to_string(i), std::to_string(i + 1)}};
    Journal().Finish(Journal().Begin(e), kJournalDone);
  }
  const fs::path folder = SnapshotFolder("740", 77);
  fs::create_directories(folder);
  const fs::path snapshot = folder / "2026-03-01_09-59-58.dev";
  std::ofstream(snapshot) << "not an image, but a file with a hash";
  const std::string md5 = Md5Hex("not an image, but a file with a hash");

  const fs::path pdf = dir / "long.pdf";
  ASSERT_EQ(Cli({"report", "--id", "77", "-o", pdf.string()}), 0) << err.str();
  const int pages = PdfPages(pdf);
  EXPECT_GT(pages, 5);
  const std::string text = Flat(PdfText(pdf));
  EXPECT_NE(text.find(Flat("Страница 1 из " + std::to_string(pages))), std::string::npos);
  EXPECT_NE(text.find(Flat("Страница " + std::to_string(pages) + " из " + std::to_string(pages))), std::string::npos);
  EXPECT_NE(text.find(Flat("299 → 300")), std::string::npos);
  EXPECT_NE(text.find(md5), std::string::npos) << "the snapshot's MD5";
  EXPECT_NE(text.find("2026-03-01_09-59-58.dev"), std::string::npos);
  // Not readable as an image: the report says there are no device data.
  EXPECT_NE(text.find(Flat("только журнал изменений")), std::string::npos);

  const std::string fonts = Output("pdffonts '" + pdf.string() + "'");
  std::istringstream lines(fonts);
  std::string l;
  int listed = 0;
  while (std::getline(lines, l)) {
    if (l.rfind("name", 0) == 0 || l.rfind("---", 0) == 0 || l.empty()) continue;
    ++listed;
    EXPECT_NE(l.find(" yes "), std::string::npos) << "not embedded: " << l;
  }
  EXPECT_GT(listed, 0) << fonts;
}

// Bad requests are told in the system's words, before anything is written.
TEST_F(ReportTest, BadRequestsAreToldAndWriteNothing) {
  struct Case {
    std::vector<std::string> args;
    int code;
    const char* told;
  };
  const fs::path pdf = dir / "x.pdf";
  // The device is known: the file's own faults are what is told.
  ASSERT_NE(Journal().Begin(Entry(5, "", "Запись параметра")), 0);
  const Case cases[] = {
      {{"report", "--id", "5"}, 2, "не указан файл отчёта"},
      {{"report", "-o", pdf.string()}, 2, "--id"},
      {{"report", "--id", "5", "--since", "2026-13-01", "-o", pdf.string()}, 2, "Неверная дата"},
      {{"report", "--id", "5", "--since", "2026-02-01", "--until", "2026-01-01", "-o", pdf.string()}, 2,
       "позже его конца"},
      {{"report", "--id", "5", "--image", (dir / "none.dev").string(), "-o", pdf.string()}, 1, "none.dev"},
      {{"report", "--id", "5", "-o", dir.Path().string()}, 1, "является папкой"},
      {{"report", "--id", "5", "-o", (dir / "no" / "x.pdf").string()}, 1, "не существует"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Cli(c.args), c.code) << c.args.back();
    EXPECT_NE(err.str().find(c.told), std::string::npos) << err.str();
    EXPECT_FALSE(fs::exists(pdf));
  }
}

// The report's device data are the newest state the record knows: after a
// configuration write and a later restore, what the device holds now.
TEST_F(ReportTest, TheConfigurationIsTheDevicesAfterTheLastWrite) {
  sim::TDeviceOptions o;
  o.id = 4646;
  sim::TOrvexDevice device(o);
  device.AddStandardRegisters();
  sim::TSimLine line(device);
  line.Start();
  const fs::path original = dir / "original.dev", changed = dir / "changed.dev";
  ASSERT_EQ(Cli({"-p", line.SlavePath(), "backup", original.string()}), 0) << err.str();
  {
    TXmlTree image;
    std::string error;
    ASSERT_TRUE(image.LoadFromFile(original, error)) << error;
    const std::vector<pugi::xml_node> sides = image.Sides();
    ASSERT_EQ(sides.size(), 2u);
    sides[0].attribute("addr").set_value(9);
    int addr = 7;
    for (pugi::xml_node nozzle : TXmlTree::Nozzles(sides[1])) nozzle.attribute("addr").set_value(addr++);
    ASSERT_TRUE(image.SaveToFile(changed, error)) << error;
  }
  const auto side1Addr = [&](const nlohmann::json& sides) { return sides.at(0).at("addr").get<int>(); };
  ASSERT_EQ(Cli({"-p", line.SlavePath(), "config-write", changed.string()}), 0) << err.str();
  ASSERT_EQ(Cli({"-p", line.SlavePath(), "restore", original.string()}), 0) << err.str();
  ASSERT_EQ(Cli({"--json", "-p", line.SlavePath(), "config"}), 0) << err.str();
  const int held = side1Addr(nlohmann::json::parse(out.str()).at("sides"));
  ASSERT_NE(held, 9);

  ASSERT_EQ(Cli({"report", "--id", "4646", "--json"}), 0) << err.str();
  const auto json = nlohmann::json::parse(out.str());
  EXPECT_EQ(side1Addr(json.at("sides")), held) << json.dump(1);
  testing::CheckAgainstSchema(json, "report");
  // Every time with its offset, the snapshots' too (their names carry local time only).
  ASSERT_FALSE(json.at("snapshots").empty());
  const std::regex iso(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d$)");
  for (const auto* list : {&json.at("snapshots"), &json.at("changes")})
    for (const auto& item : *list) EXPECT_TRUE(std::regex_match(item.at("time").get<std::string>(), iso)) << item.at("time");
  EXPECT_NE(json["deviceData"]["source"].get<std::string>().find("после записи"), std::string::npos) << json["deviceData"];
  // Each write keeps what the device held after it beside what it held before.
  ASSERT_EQ(Cli({"--json", "journal", "--id", "4646"}), 0) << err.str();
  // (The parsed document is kept: a range over a temporary's member dangles.)
  const nlohmann::json journal = nlohmann::json::parse(out.str());
  for (const auto& e : journal.at("entries")) {
    EXPECT_TRUE(e.at("snapshot").is_string()) << e.dump();
    EXPECT_TRUE(e.at("snapshotAfter").is_string()) << e.dump();
  }
}

// A device the journal knows nothing of gets no report to sign, in any form.
TEST_F(ReportTest, ADeviceNeverSeenGetsNoReport) {
  ASSERT_NE(Journal().Begin(Entry(77, "", "Запись параметра")), 0);
  ASSERT_EQ(Cli({"report", "--id", "77", "--technician", "Петров П. П.", "--json"}), 0) << err.str();
  const fs::path pdf = dir / "never.pdf";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"report", "--id", "5555", "-o", pdf.string()},
        std::vector<std::string>{"report", "--id", "5555", "--json"},
        std::vector<std::string>{"report", "--id", "77", "--demo", "--json"}}) {
    EXPECT_EQ(Cli(args), 1) << args[2];
    // With --json the failure is the document on stdout.
    EXPECT_NE((err.str() + out.str()).find("В журнале нет записей об устройстве ID " + args[2]), std::string::npos)
        << err.str() << out.str();
    EXPECT_EQ(out.str().find("\"changes\""), std::string::npos) << out.str();
  }
  EXPECT_FALSE(fs::exists(pdf));
  EXPECT_EQ(Journal().Station(5555), "") << "nothing remembered for a device never seen";

  // Snapshots alone (no entry) still make a report.
  const fs::path folder = SnapshotFolder("740", 5556);
  fs::create_directories(folder);
  std::ofstream(folder / "2026-03-01_09-59-58.dev") << "a snapshot";
  ASSERT_EQ(Cli({"report", "--id", "5556", "--json"}), 0) << err.str();
  EXPECT_EQ(nlohmann::json::parse(out.str())["snapshots"].size(), 1u);
}

// Work on the built-in demo device (ID 1638, as a real one may have) never
// lands in a real device's journal, report or snapshot folder; asked for, it
// is shown marked.
TEST_F(ReportTest, DemoWorkStaysOutOfARealDevicesRecord) {
  ASSERT_EQ(Cli({"-p", "demo", "fill", "--side", "1", "--nozzle", "1", "--liters", "10"}), 0) << err.str();
  ASSERT_EQ(Cli({"-p", "demo", "set", "110", "3", "--side", "1"}), 0) << err.str();
  ASSERT_EQ(Cli({"report", "--id", "1638", "--json"}), 1) << out.str();
  EXPECT_NE(out.str().find("В журнале нет записей об устройстве ID 1638"), std::string::npos) << out.str();
  ASSERT_EQ(Cli({"journal", "--id", "1638"}), 0) << err.str();
  EXPECT_EQ(out.str(), "Записей нет\n");
  EXPECT_FALSE(fs::exists(SnapshotFolder("740", 1638)));

  // A real device of the same ID keeps its own record.
  ASSERT_NE(Journal().Begin(Entry(1638, "", "Запись конфигурации")), 0);
  ASSERT_EQ(Cli({"report", "--id", "1638", "--json"}), 0) << err.str();
  auto json = nlohmann::json::parse(out.str());
  EXPECT_EQ(json["deviceData"]["demo"], false);
  EXPECT_TRUE(json["fills"].empty()) << json.dump(1);
  ASSERT_EQ(json["changes"].size(), 1u);
  EXPECT_EQ(json["changes"][0]["operation"], "Запись конфигурации");

  ASSERT_EQ(Cli({"report", "--id", "1638", "--demo", "--json"}), 0) << err.str();
  json = nlohmann::json::parse(out.str());
  EXPECT_EQ(json["deviceData"]["demo"], true);
  EXPECT_EQ(json["fills"].size(), 1u);
  // A day's report with a fill and a change: every field as the README's schema gives it.
  testing::CheckAgainstSchema(json, "report --demo");
  ASSERT_EQ(Cli({"journal", "--id", "1638", "--demo"}), 0) << err.str();
  EXPECT_NE(out.str().find("демонстрационное устройство"), std::string::npos) << out.str();
  const fs::path pdf = dir / "demo.pdf";
  ASSERT_EQ(Cli({"report", "--id", "1638", "--demo", "-o", pdf.string()}), 0) << err.str();
  EXPECT_NE(Flat(PdfText(pdf)).find(Flat("демонстрационное устройство")), std::string::npos);
}

// A report goes to a regular file (through a link too) or to the standard
// output; a device node, a FIFO or a folder in its place, or a link to one,
// stays what it was.
TEST_F(ReportTest, TheReportReplacesOnlyARegularFile) {
  ASSERT_NE(Journal().Begin(Entry(77, "", "Запись параметра")), 0);
  const fs::path node = dir / "null", fifo = dir / "fifo", folder = dir / "folder";
  const bool haveNode = ::mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;  // as /dev/null
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_directory(folder);
  std::vector<fs::path> targets{fifo, folder};
  if (haveNode) targets.push_back(node);
  for (const fs::path& target : std::vector<fs::path>(targets)) {
    const fs::path link = dir / (target.filename().string() + "-link");
    fs::create_symlink(target, link);
    targets.push_back(link);
  }
  for (const fs::path& target : targets) {
    const fs::file_type before = fs::status(target).type();
    EXPECT_EQ(Cli({"report", "--id", "77", "-o", target.string()}), 1) << target;
    EXPECT_NE(err.str().find(fs::is_directory(target) ? "является папкой" : "не является обычным файлом"),
              std::string::npos)
        << err.str();
    EXPECT_EQ(fs::status(target).type(), before) << target;
    EXPECT_EQ(fs::symlink_status(target).type() == fs::file_type::symlink,
              target.filename().string().ends_with("-link"));
  }
  if (!haveNode) std::cerr << "(mknod refused here: the device node case was not run)\n";

  // A link to a regular file stays a link; the file it names holds the report.
  const fs::path file = dir / "real.pdf", link = dir / "link.pdf";
  std::ofstream(file) << "old";
  fs::create_symlink(file.filename(), link);
  ASSERT_EQ(Cli({"report", "--id", "77", "-o", link.string()}), 0) << err.str();
  EXPECT_TRUE(fs::is_symlink(link));
  std::ifstream in(file, std::ios::binary);
  std::string head(4, '\0');
  in.read(head.data(), 4);
  EXPECT_EQ(head, "%PDF");

  // "-": the standard output, no file named "-".
  ::testing::internal::CaptureStdout();
  const int code = Cli({"report", "--id", "77", "-o", "-"});
  const std::string stdoutText = ::testing::internal::GetCapturedStdout();
  ASSERT_EQ(code, 0) << err.str();
  EXPECT_EQ(stdoutText.substr(0, 4), "%PDF");
  EXPECT_FALSE(fs::exists("-"));
}

}  // namespace
}  // namespace kelmar

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
