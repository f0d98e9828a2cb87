// kelmar740-cli end to end. The journal of changes and the snapshots taken before a write.
#include "tests/cli/cli_support.h"

namespace kelmar {
namespace {

// The journal of changes lists what set, reg-write and restore wrote, with
// the value last read and the value written; its JSON follows the schema.
// A device that keeps another value than the one sent (here it limits 110
// to 5): set says so, the journal's new value is what the device held when
// read back, and the program's next read agrees with it.
TEST(CliJournal, TheNewValueIsTheOneReadBack) {
  sim::TDeviceOptions o = sim::DemoOptions();
  o.id = 4344;
  o.ceilings[110] = 5;
  sim::TDemoSimulator device(o);
  // The write is no success: the device kept another value, and says which.
  const CliRun set = Cli({"-p", device.Port(), "set", "110", "7", "--side", "1"});
  EXPECT_EQ(set.code, 1);
  EXPECT_EQ(set.err, Told("Устройство не приняло: значение 7, в устройстве 5\n"));
  const CliRun r = Cli({"--json", "journal", "--id", "4344"});
  ASSERT_EQ(r.code, 0) << r.err;
  const auto doc = nlohmann::json::parse(r.out);
  const auto& entries = doc.at("entries");
  ASSERT_EQ(entries.size(), 1u) << r.out;
  EXPECT_EQ(entries[0].at("writtenValues").at(0).at("new"), "5") << r.out;
  const CliRun read = Cli({"--json", "-p", device.Port(), "params", "--code", "110"});
  ASSERT_EQ(read.code, 0) << read.err;
  const auto params = nlohmann::json::parse(read.out);
  EXPECT_EQ(params.at("parameters").at(0).at("instances").at(0).at("value"), "5") << read.out;
}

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
  const auto& set = entries[3].at("writtenValues").at(0);
  EXPECT_EQ(set.at("parameter"), 110);
  EXPECT_EQ(set.at("register"), "110.-7.1");
  EXPECT_FALSE(set.at("old").get<std::string>().empty()) << "the value last read";
  EXPECT_EQ(set.at("new"), "7");
  EXPECT_EQ(entries[2].at("writtenValues").at(0).at("new"), "C2 R102.-7.1 9");
  EXPECT_FALSE(entries[1].at("writtenValues").empty()) << "the restore lists the values it writes";
  EXPECT_EQ(r.out.find("4321"), std::string::npos) << "a password reached the journal";

  // The restore saved what the device held first: a signed image with the
  // value set before, and its values are the entry's old ones.
  const std::string snapshot = entries[1].at("snapshot").get<std::string>();
  EXPECT_EQ(std::filesystem::path(snapshot).parent_path().filename(), "740-4242");
  const CliRun shown = Cli({"--json", "show", snapshot});
  ASSERT_EQ(shown.code, 0) << shown.err;
  const auto restored = std::find_if(entries[1].at("writtenValues").begin(), entries[1].at("writtenValues").end(),
                                     [](const auto& v) { return v.at("register") == "110.-7.1"; });
  ASSERT_NE(restored, entries[1].at("writtenValues").end());
  EXPECT_EQ(restored->at("old"), "7") << "the snapshot's value, set before the restore";
  EXPECT_EQ(restored->at("new"), set.at("old"));
  for (std::size_t i : {0u, 2u, 3u}) EXPECT_TRUE(entries[i].at("snapshot").is_null()) << i;

  EXPECT_EQ(Cli({"journal", "--since", "13.12.2026"}).code, 2);
  EXPECT_EQ(Cli({"--json", "journal", "--id", "4243"}).out.find("\"operation\""), std::string::npos);
}

// The image gets its second side's nozzles 7 and 8 (the device numbers them
// on from side 1's), and side 1 the address given.
bool MakeValidConfig(const std::string& file, const char* side1Addr) {
  TXmlTree image;
  std::string error;
  if (!image.LoadFromFile(file, error)) return false;
  const std::vector<pugi::xml_node> sides = image.Sides();
  if (sides.size() != 2) return false;
  sides[0].attribute("addr").set_value(side1Addr);
  int addr = 7;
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
  // Every value the write sent, with the device's value before it.
  std::map<std::string, std::pair<std::string, std::string>> sent;
  for (const auto& v : entries[0].at("writtenValues"))
    sent[v.at("register").get<std::string>()] = {v.at("old").get<std::string>(), v.at("new").get<std::string>()};
  EXPECT_EQ(sent["608"], std::make_pair(std::string("1"), std::string("1"))) << "the scheme";
  EXPECT_EQ(sent["102.-7.1"], std::make_pair(std::string("1"), std::string("9"))) << "side 1's address";
  EXPECT_EQ(sent["108.1.-6.2"].second, "7") << "a nozzle address";
  const std::string nozzleWas = sent["108.1.-6.2"].first;
  EXPECT_FALSE(nozzleWas.empty());
  EXPECT_NE(nozzleWas, "7");
  EXPECT_EQ(sent.count("Сторона 1: протокол"), 1u);

  // Read by a person: the changes first, by name; the rest counted, and shown on asking.
  const std::string text = Cli({"journal", "--id", "4545"}).out;
  const std::size_t side = text.find("    Адрес стороны (сторона 1): 1 → 9\n");
  const std::size_t nozzle = text.find("    Адрес рукава (сторона 2, рукав 1): " + nozzleWas + " → 7\n");
  EXPECT_NE(side, std::string::npos) << text;
  EXPECT_NE(nozzle, std::string::npos) << text;
  EXPECT_EQ(text.find("Схема работы (запись)"), std::string::npos) << "an unchanged value shown: " << text;
  EXPECT_NE(text.find(" без изменений (все: --all)\n"), std::string::npos) << text;
  const std::string all = Cli({"journal", "--id", "4545", "--all"}).out;
  const std::size_t scheme = all.find("    Схема работы (запись): Протокол «2.0» (RS-232) → Протокол «2.0» (RS-232)\n");
  EXPECT_NE(scheme, std::string::npos) << all;
  EXPECT_LT(all.find("    Адрес стороны (сторона 1): 1 → 9\n"), scheme) << "changes come first";
  EXPECT_EQ(all.find("без изменений (все"), std::string::npos) << all;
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
  // --all: the image equals the device, and a restore of what differs would write nothing.
  const CliRun r = Cli({"-p", sim.Path(), "restore", "--no-snapshot", "--all", file});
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
  // --all: the device equals the image, and only a restore of everything writes.
  CliProcess restore({"-p", sim.Path(), "-t", "5000", "restore", "--all", file});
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
