// kelmar740-cli end to end. Device images: show, backup, restore and diff, and the files a command may
// not write.
#include "tests/cli/cli_support.h"

namespace kelmar {
namespace {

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
  EXPECT_EQ(r.err, "kelmar740-cli: " + (dir / "b.dev").string() + ": Файл образа поврежден или изменен\n");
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
  // Into an existing folder: a missing one is refused, never made.
  std::filesystem::create_directory(dir / "sub");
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

// A restore writes what differs: an image equal to the device writes
// nothing, one changed value is the one written, --all writes everything.
TEST(Cli, RestoreWritesWhatDiffers) {
  SimProcess sim({});
  ASSERT_FALSE(sim.Path().empty());
  testing::TempDir dir;
  const std::string file = (dir / "a.dev").string();
  ASSERT_EQ(Cli({"-p", sim.Path(), "backup", file}).code, 0);
  CliRun r = Cli({"-p", sim.Path(), "restore", file});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "Образ совпадает с устройством, ничего не записано\n");

  ASSERT_EQ(Cli({"-p", sim.Path(), "set", "110", "7", "--side", "1"}).code, 0);
  r = Cli({"-p", sim.Path(), "restore", file});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_THAT(r.out, ::testing::StartsWith("Образ успешно записан в устройство: записано 1 значение из "));
  EXPECT_THAT(r.out, ::testing::EndsWith(", конфигурация совпадает, не записывалась\n"));
  EXPECT_EQ(Cli({"-p", sim.Path(), "diff", file}).code, 0);

  r = Cli({"-p", sim.Path(), "restore", "--all", file});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_THAT(r.out, ::testing::EndsWith(", конфигурация записана\n"));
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
  // A side's address is configuration: it and every value go back.
  EXPECT_THAT(r.out, ::testing::StartsWith("Образ успешно записан в устройство: записано "));
  EXPECT_THAT(r.out, ::testing::EndsWith(", конфигурация записана\n"));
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
  EXPECT_EQ(r.err, "kelmar740-cli: " + (dir / "bad.dev").string() +
                       ": Параметр 222 (222): Значение \"12abc\" не является целым числом\n");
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
  EXPECT_EQ(r.err, "kelmar740-cli: " + (dir / "text.dev").string() + ": Параметр 110 (" +
                       std::string(minDose.attribute("addr").value()) +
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
    EXPECT_EQ(r.err, "kelmar740-cli: " + (dir / "refused.dev").string() + ": " + c.err + "\n");
    EXPECT_EQ(device.Device().RequestsSeen(), seen) << "the device was touched";
  }

  sim::TRegisterDef busy;
  busy.code = 517;  // a writable parameter the device holds
  busy.temporarilyUnavailable = true;
  device.Device().Define(busy);
  r = Cli({"-p", device.Port(), "restore", file});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "kelmar740-cli: Образ записан в устройство не полностью:\n  параметр 517 (517): Параметр временно недоступен для записи\n");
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
  EXPECT_EQ(r.code, 2) << "trouble, not a difference";
  EXPECT_EQ(r.err, "kelmar740-cli: " + (dir / "b.dev").string() + ": Файл образа поврежден или изменен\n");
  EXPECT_EQ(Cli({"diff"}).code, 2);
}

// An image of another device (by its ID): restore and config-write refuse it,
// naming both IDs, before anything is written, unless --other-device is
// given; diff names both first and compares as before.
TEST(Cli, AnotherDevicesImageIsNeverWrittenUnnoticed) {
  testing::TempDir dir;
  const std::string file = (dir / "a.dev").string();
  {
    SimProcess other({"--id", "4711"});
    ASSERT_EQ(Cli({"-p", other.Path(), "backup", file}).code, 0);
  }
  SimProcess sim({"--id", "1638"});
  ASSERT_FALSE(sim.Path().empty());
  const std::string told = "Образ снят с устройства ID 4711, подключено устройство ID 1638";
  for (const char* command : {"restore", "config-write"}) {
    const CliRun r = Cli({"-p", sim.Path(), command, file});
    EXPECT_EQ(r.code, 2) << command;
    EXPECT_EQ(r.err, Told(told + ". Записать образ в это устройство: --other-device\n")) << command;
  }
  const auto journal = nlohmann::json::parse(Cli({"--json", "journal", "--id", "1638"}).out);
  EXPECT_TRUE(journal.at("entries").empty()) << "nothing was to be written";
  const CliRun d = Cli({"-p", sim.Path(), "diff", file});
  EXPECT_EQ(d.code, 0) << d.err;
  EXPECT_EQ(d.out, told + "\nОбраз совпадает с устройством\n");
  const CliRun dj = Cli({"--json", "-p", sim.Path(), "diff", file});
  EXPECT_EQ(dj.code, 0) << dj.err;
  const auto compared = nlohmann::json::parse(dj.out);
  EXPECT_EQ(compared.at("id"), 1638) << dj.out;
  EXPECT_EQ(compared.at("imageId"), 4711) << dj.out;
  const CliRun r = Cli({"-p", sim.Path(), "restore", "--all", "--other-device", file});
  EXPECT_EQ(r.code, 0) << r.err;
}

// A configuration the device does not take in full (a side keeps its two
// nozzles) is no success: what was not taken is named, and the journal says so.
TEST(Cli, ConfigWriteTellsWhatTheDeviceDidNotTake) {
  SimProcess sim({"--id", "5151"});
  ASSERT_FALSE(sim.Path().empty());
  testing::TempDir dir;
  const std::string file = (dir / "a.dev").string();
  ASSERT_EQ(Cli({"-p", sim.Path(), "backup", file}).code, 0);
  TXmlTree doc;
  std::string error;
  ASSERT_TRUE(doc.LoadFromFile(file, error)) << error;
  pugi::xml_node side = doc.Sides().at(1);
  side.attribute("nozzleCount").set_value("3");
  side.append_copy(TXmlTree::Nozzles(side).back()).attribute("addr").set_value("9");
  const std::string three = (dir / "three.dev").string();
  ASSERT_TRUE(doc.SaveToFile(three, error)) << error;
  const CliRun r = Cli({"-p", sim.Path(), "config-write", three});
  EXPECT_EQ(r.code, 1);
  const std::string told = "Устройство не приняло: Сторона 2: количество рукавов: 3, в устройстве 2";
  EXPECT_EQ(r.err, Told(told + "\n"));
  const auto journal = nlohmann::json::parse(Cli({"--json", "journal", "--id", "5151"}).out);
  ASSERT_FALSE(journal.at("entries").empty());
  EXPECT_EQ(journal.at("entries")[0].at("result"), told);
}

}  // namespace
}  // namespace kelmar
