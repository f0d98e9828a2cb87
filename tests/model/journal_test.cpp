// The journal of changes: entries written before the write and completed
// after, shared by two programs at once, and a file that is not a journal
// set aside instead of truncated.
#include "model/journal.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include "image/xml_tree.h"
#include "support/temp_dir.h"

namespace kelmar {
namespace {

// Every entry shares kind, port and front end, so the tests below only set the fields they check;
// a test overrides any other field after the call.
TJournalEntry Entry(std::int64_t id, const std::string& operation, std::vector<TChangeValue> values = {}) {
  TJournalEntry e;
  e.kind = "740";
  e.deviceId = id;
  e.port = "/dev/ttyUSB0";
  e.frontEnd = "CLI";
  e.operation = operation;
  e.values = std::move(values);
  return e;
}

// Begin stores the entry before any write happens, so the row already exists when the outcome is
// still unknown.
TEST(Journal, AnEntryIsUnfinishedUntilItsResultComes) {
  testing::TempDir dir;
  TJournal j(dir / "journal.sqlite");
  ASSERT_TRUE(j.Ok()) << j.Error();
  // Each value is code, register instance, old value and new value; a returned id of 0 means the
  // entry was not stored.
  const std::int64_t id = j.Begin(Entry(1638, "Запись параметра", {{"110", "110.-7.1", "2", "5"}}));
  ASSERT_NE(id, 0);
  // Another program reading now (or after this one was killed) sees it as not completed.
  TJournal reader(dir / "journal.sqlite");
  auto list = reader.List({});
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].result, kJournalUnfinished);
  ASSERT_EQ(list[0].values.size(), 1u);
  EXPECT_EQ(list[0].values[0].oldValue, "2");
  EXPECT_EQ(list[0].values[0].newValue, "5");
  // Begin fills in the time when the entry has none.
  EXPECT_FALSE(list[0].time.empty());

  ASSERT_TRUE(j.Finish(id, kJournalDone));
  // The reader sees the result without reopening, so Finish updates the stored row rather than any
  // copy held in memory.
  EXPECT_EQ(reader.List({})[0].result, kJournalDone);
}

// The journal describes a customer's equipment: its folder and files
// (write-ahead files included) are the user's alone, whatever the umask.
// Which results the journal window marks: a failure or an entry never
// finished, never a write done or a fill ended as the technician meant.
TEST(Journal, ResultFailedOnlyWhenItIsNotAnEndAsMeant) {
  // Only the three normal ends (write done, fill done, fill stopped) are not failures. Unfinished
  // and any free-text result, such as no answer or a restart during a fill, are marked.
  const struct {
    const char* result;
    bool failed;
  } cases[] = {
      {kJournalDone, false},       {kFillDone, false},
      {kFillStopped, false},       {kJournalUnfinished, true},
      {"Нет ответа от устройства", true}, {"Устройство перезапустилось во время налива", true},
  };
  for (const auto& c : cases) {
    TJournalEntry e;
    e.result = c.result;
    EXPECT_EQ(JournalResultFailed(e), c.failed) << c.result;
  }
}

TEST(Journal, FolderAndFilesAreTheUsersAlone) {
  testing::TempDir dir;
  const std::filesystem::path folder = dir / "data" / "Kelmar740";
  // A umask of 0022 would give group and others read rights (0755 folders, 0644 files), so the
  // journal must set its rights itself.
  const mode_t old = ::umask(0022);
  {
    TJournal j(folder / "journal.sqlite");
    ASSERT_TRUE(j.Ok()) << j.Error();
    ASSERT_NE(j.Begin(Entry(1638, "Запись параметра")), 0);
    const auto rights = [](const std::filesystem::path& p) {
      // Masking with perms::all drops the bits that are not access rights.
      return std::filesystem::status(p).permissions() & std::filesystem::perms::all;
    };
    using std::filesystem::perms;
    // 0700 on the journal's own folder and on the intermediate folder created along the way.
    EXPECT_EQ(rights(folder), perms::owner_all);
    EXPECT_EQ(rights(dir / "data"), perms::owner_all) << "a folder made on the way";
    // The write-ahead files are checked only if present, and they must be 0600 like the journal
    // itself.
    for (const char* name : {"journal.sqlite", "journal.sqlite-wal", "journal.sqlite-shm"})
      if (std::filesystem::exists(folder / name)) {
        EXPECT_EQ(rights(folder / name), perms::owner_read | perms::owner_write) << name;
      }
  }
  ::umask(old);
}

TEST(Journal, FilterByDeviceDateAndText) {
  testing::TempDir dir;
  TJournal j(dir / "journal.sqlite");
  TJournalEntry old = Entry(7, "Запись конфигурации");
  // Begin keeps a time that is already set, which makes this the oldest entry; the two below take
  // the current time.
  old.time = "2026-01-05 10:00:00";
  ASSERT_NE(j.Begin(old), 0);
  ASSERT_NE(j.Begin(Entry(1638, "Запись параметра", {{"110", "110.-7.1", "2", "5"}})), 0);
  ASSERT_NE(j.Begin(Entry(1638, "Восстановление образа")), 0);
  // Filter fields are device id, from-date, to-date and text. A to-date equal to the oldest
  // entry's day still keeps that entry, timed 10:00, so the bound covers the whole day. The text
  // matches a value's register instance, and an unknown device gives nothing.
  const struct {
    TJournalFilter filter;
    std::vector<std::string> operations;  // newest first
  } cases[] = {
      {{}, {"Восстановление образа", "Запись параметра", "Запись конфигурации"}},
      {{1638, "", "", ""}, {"Восстановление образа", "Запись параметра"}},
      {{std::nullopt, "", "2026-01-05", ""}, {"Запись конфигурации"}},
      {{std::nullopt, "2026-01-06", "", ""}, {"Восстановление образа", "Запись параметра"}},
      {{std::nullopt, "", "", "110.-7.1"}, {"Запись параметра"}},
      {{99, "", "", ""}, {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> got;
    // List returns entries newest first, so each case expects its operations in that order.
    for (const TJournalEntry& e : j.List(c.filter)) got.push_back(e.operation);
    EXPECT_EQ(got, c.operations);
  }
}

// The desktop program and the command line write at the same time: every
// entry of both is kept (none lost to "database is locked").
TEST(Journal, TwoProgramsWritingAtOnceBothRecord) {
  testing::TempDir dir;
  constexpr int kEach = 150;
  // Each thread opens its own TJournal, as two separate programs would; an ASSERT inside the
  // lambda ends only that thread's loop.
  auto writer = [&](const char* frontEnd) {
    TJournal j(dir / "journal.sqlite");
    ASSERT_TRUE(j.Ok()) << j.Error();
    for (int i = 0; i < kEach; ++i) {
      // The device id and new value vary with i, so every one of the 150 entries per thread is
      // distinct.
      TJournalEntry e = Entry(i, "Запись параметра", {{"110", "110.-7.1", "1", std::to_string(i)}});
      e.frontEnd = frontEnd;
      const std::int64_t id = j.Begin(e);
      ASSERT_NE(id, 0) << frontEnd << " " << i;
      ASSERT_TRUE(j.Finish(id, kJournalDone));
    }
  };
  std::thread gui(writer, "GUI");
  std::thread cli(writer, "CLI");
  gui.join();
  cli.join();
  TJournal j(dir / "journal.sqlite");
  const auto all = j.List({});
  // 2 × 150 = 300 rows: no Begin was lost to a locked database, and each Finish reached its own
  // row.
  ASSERT_EQ(all.size(), 2u * kEach);
  for (const auto& e : all) EXPECT_EQ(e.result, kJournalDone);
}

// A damaged file or another program's database is kept under another name
// with its bytes, and a new journal starts; the program still works.
TEST(Journal, AFileThatIsNoJournalIsSetAside) {
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> make;
  };
  const Case cases[] = {
      {"damaged", [](const std::filesystem::path& f) { std::ofstream(f, std::ios::binary) << std::string(5000, 'x'); }},
      {"another program's database",
       [](const std::filesystem::path& f) {
         sqlite3* db = nullptr;
         ASSERT_EQ(sqlite3_open(f.c_str(), &db), SQLITE_OK);
         // A valid SQLite file, but with a foreign table and without the journal's identity, so it
         // must be set aside all the same.
         ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE accounts(n INTEGER); INSERT INTO accounts VALUES(42);", nullptr,
                                nullptr, nullptr),
                   SQLITE_OK);
         sqlite3_close(db);
       }},
  };
  for (const Case& c : cases) {
    testing::TempDir dir;
    const auto file = dir / "journal.sqlite";
    c.make(file);
    // The size is taken before opening, so the set-aside copy can be shown to hold every original
    // byte.
    const auto size = std::filesystem::file_size(file);
    TJournal j(file);
    ASSERT_TRUE(j.Ok()) << c.name << ": " << j.Error();
    // Setting the file aside is reported through Notice, not Error; Ok stays true.
    EXPECT_NE(j.Notice().find("начат новый журнал"), std::string::npos) << c.name << ": " << j.Notice();
    std::vector<std::filesystem::path> aside;
    // Only the moved file counts, so its write-ahead companion is skipped and exactly one file is
    // expected.
    for (const auto& e : std::filesystem::directory_iterator(dir.Path()))
      if (e.path().filename().string().rfind("journal.sqlite.damaged-", 0) == 0 &&
          e.path().extension() != ".sqlite-wal")
        aside.push_back(e.path());
    ASSERT_EQ(aside.size(), 1u) << c.name;
    EXPECT_EQ(std::filesystem::file_size(aside[0]), size) << c.name << ": the old file was changed";
    // The fresh journal at the old name accepts entries at once.
    EXPECT_NE(j.Begin(Entry(1, "Запись параметра")), 0) << c.name;
    // Opened again, the new journal is ours: nothing more is set aside.
    TJournal again(file);
    // An empty notice shows the new file is recognized as a journal on reopening and is not set
    // aside again.
    EXPECT_TRUE(again.Notice().empty()) << again.Notice();
    EXPECT_EQ(again.List({}).size(), 1u);
  }
}

// A journal of the first version (no snapshot column) keeps its entries and
// links snapshots from then on.
TEST(Journal, AFirstVersionJournalGainsTheSnapshotColumn) {
  testing::TempDir dir;
  const auto file = dir / "journal.sqlite";
  sqlite3* db = nullptr;
  // Builds a first-version file by hand: the journal's application id and user_version 1, with no
  // snapshot column.
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db,
                         "CREATE TABLE entries(id INTEGER PRIMARY KEY, time TEXT NOT NULL, kind TEXT NOT NULL,"
                         " device_id INTEGER NOT NULL, port TEXT NOT NULL, front_end TEXT NOT NULL,"
                         " operation TEXT NOT NULL, result TEXT NOT NULL);"
                         "CREATE TABLE entry_values(entry INTEGER NOT NULL REFERENCES entries(id),"
                         " ord INTEGER NOT NULL, code TEXT NOT NULL, instance TEXT NOT NULL,"
                         " old_value TEXT NOT NULL, new_value TEXT NOT NULL);"
                         "INSERT INTO entries VALUES(1, '2026-12-01 10:00:00', '740', 7, 'ttyS0', 'GUI',"
                         " 'Запись параметра', 'выполнено');"
                         "PRAGMA application_id = 1261909040; PRAGMA user_version = 1;",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  TJournal j(file);
  ASSERT_TRUE(j.Ok()) << j.Error();
  // An empty notice means the old file was upgraded in place rather than set aside as foreign.
  EXPECT_TRUE(j.Notice().empty()) << j.Notice();
  TJournalEntry e = Entry(7, "Восстановление образа");
  e.snapshot = "/snapshots/740-7/2026-12-13_10-00-00.dev";
  ASSERT_NE(j.Begin(e), 0);
  const auto list = j.List({});
  ASSERT_EQ(list.size(), 2u);
  // The new entry, newest and so first, keeps its snapshot path; the upgraded old row reads an
  // empty snapshot.
  EXPECT_EQ(list[0].snapshot, e.snapshot);
  EXPECT_EQ(list[1].operation, "Запись параметра");
  EXPECT_TRUE(list[1].snapshot.empty());
}

// A journal of the second version keeps its entries and values; its values
// gain the refusal and the adjustment mark, and fills, stations and settings
// are recorded from then on.
TEST(Journal, ASecondVersionJournalGainsFillsAndValueMarks) {
  testing::TempDir dir;
  const auto file = dir / "journal.sqlite";
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  // A second-version file has the snapshot column but no refusal or adjustment column, no fills
  // and no stations or settings tables; it holds one entry with one value.
  ASSERT_EQ(sqlite3_exec(db,
                         "CREATE TABLE entries(id INTEGER PRIMARY KEY, time TEXT NOT NULL, kind TEXT NOT NULL,"
                         " device_id INTEGER NOT NULL, port TEXT NOT NULL, front_end TEXT NOT NULL,"
                         " operation TEXT NOT NULL, result TEXT NOT NULL, snapshot TEXT NOT NULL DEFAULT '');"
                         "CREATE TABLE entry_values(entry INTEGER NOT NULL REFERENCES entries(id),"
                         " ord INTEGER NOT NULL, code TEXT NOT NULL, instance TEXT NOT NULL,"
                         " old_value TEXT NOT NULL, new_value TEXT NOT NULL);"
                         "INSERT INTO entries VALUES(1, '2026-12-01 10:00:00', '740', 7, 'ttyS0', 'GUI',"
                         " 'Запись параметра', 'выполнено', '');"
                         "INSERT INTO entry_values VALUES(1, 0, '110', '110.-7.1', '2', '3');"
                         "PRAGMA application_id = 1261909040; PRAGMA user_version = 2;",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  TJournal j(file);
  ASSERT_TRUE(j.Ok()) << j.Error();
  EXPECT_TRUE(j.Notice().empty()) << j.Notice();

  TJournalEntry marked = Entry(7, "Запись параметра");
  // The second value has an empty old value: it was never read.
  marked.values = {{"52", "52", "1", "2"}, {"111", "111", "", "9"}};
  marked.values[0].adjusted = true;
  const std::int64_t n = j.Begin(marked);
  ASSERT_NE(n, 0);
  // Refuse marks one value of an entry by its position, here 1, the second value; the first stays
  // unrefused.
  EXPECT_TRUE(j.Refuse(n, 1, "Значение вне допустимого диапазона"));
  TJournalEntry fill = Entry(7, kFillOperation);
  // The second field is the nozzle and the fifth, the sum, is left empty; the last text becomes
  // the entry's result, as shown below.
  fill.fill = TJournalFill{1, 2, "л", 10, std::nullopt, 9.5, 7.1, "Налив остановлен"};
  ASSERT_NE(j.AddFill(fill), 0);
  EXPECT_TRUE(j.SetStation(7, "АЗС №3"));
  // A second SetStation for the same device replaces the first, so Station reads the later name.
  EXPECT_TRUE(j.SetStation(7, "АЗС №4"));
  EXPECT_TRUE(j.SetSetting(kTechnicianSetting, "Иванов"));

  const auto list = j.List({});
  // Newest first: the fill, then the marked write, then the upgraded entry.
  ASSERT_EQ(list.size(), 3u);
  ASSERT_TRUE(list[0].fill);
  EXPECT_EQ(list[0].result, "Налив остановлен");
  EXPECT_EQ(list[0].fill->nozzle, 2);
  // An empty sum is stored as absent, so it reads back as no value, not 0.
  EXPECT_FALSE(list[0].fill->sum) << "not reported stays unknown, not 0";
  EXPECT_DOUBLE_EQ(*list[0].fill->volume, 9.5);
  ASSERT_EQ(list[1].values.size(), 2u);
  EXPECT_TRUE(list[1].values[0].adjusted);
  EXPECT_TRUE(list[1].values[0].refused.empty());
  EXPECT_EQ(list[1].values[1].refused, "Значение вне допустимого диапазона");
  // The upgraded row keeps its value, with new columns at their defaults: not adjusted and no
  // fill.
  ASSERT_EQ(list[2].values.size(), 1u) << "the old entry keeps its value";
  EXPECT_EQ(list[2].values[0].newValue, "3");
  EXPECT_FALSE(list[2].values[0].adjusted);
  EXPECT_FALSE(list[2].fill);
  EXPECT_EQ(j.Station(7), "АЗС №4");
  // A device with no station set gives an empty name.
  EXPECT_EQ(j.Station(8), "");
  EXPECT_EQ(j.Setting(kTechnicianSetting), "Иванов");
}

// A third-version journal moves forward once: its entries get the laptop's
// offset from UTC, an id made from their time, the demo mark by their port,
// no technician or station; new entries carry the ones remembered then.
TEST(Journal, AThirdVersionJournalMovesForwardOnce) {
  testing::TempDir dir;
  const auto file = dir / "journal.sqlite";
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  // A third-version file has a station for device 1638, a remembered setting, and two entries, the
  // later one on port "demo".
  ASSERT_EQ(sqlite3_exec(db,
                         "CREATE TABLE entries(id INTEGER PRIMARY KEY, time TEXT NOT NULL, kind TEXT NOT NULL,"
                         " device_id INTEGER NOT NULL, port TEXT NOT NULL, front_end TEXT NOT NULL,"
                         " operation TEXT NOT NULL, result TEXT NOT NULL, snapshot TEXT NOT NULL DEFAULT '');"
                         "CREATE TABLE entry_values(entry INTEGER NOT NULL REFERENCES entries(id), ord INTEGER NOT NULL,"
                         " code TEXT NOT NULL, instance TEXT NOT NULL, old_value TEXT NOT NULL, new_value TEXT NOT NULL,"
                         " refused TEXT NOT NULL DEFAULT '', adjusted INTEGER NOT NULL DEFAULT 0);"
                         "CREATE TABLE stations(device_id INTEGER PRIMARY KEY, station TEXT NOT NULL);"
                         "CREATE TABLE settings(name TEXT PRIMARY KEY, value TEXT NOT NULL);"
                         "INSERT INTO stations VALUES(1638, 'АЗС №7');"
                         "INSERT INTO settings VALUES('technician', 'Иванов');"
                         "INSERT INTO entries VALUES(1, '2026-12-01 10:00:00', '740', 1638, 'ttyS0', 'GUI',"
                         " 'Запись параметра', 'выполнено', '');"
                         "INSERT INTO entries VALUES(2, '2026-12-01 10:00:05', '740', 1638, 'demo', 'CLI',"
                         " 'Запись параметра', 'выполнено', '');"
                         "PRAGMA application_id = 1261909040; PRAGMA user_version = 3;",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  std::vector<TJournalEntry> before;
  {
    TJournal j(file);
    ASSERT_TRUE(j.Ok()) << j.Error();
    TJournalFilter any;
    // The default filter hides demo entries, so scope Any is needed to see both rows.
    any.scope = TDeviceScope::Any;
    before = j.List(any);
  }
  ASSERT_EQ(before.size(), 2u);
  // Newest first, so the demo entry, five seconds later, comes first.
  const TJournalEntry& demo = before[0];
  const TJournalEntry& real = before[1];
  EXPECT_TRUE(demo.demo);
  EXPECT_FALSE(real.demo);
  for (const TJournalEntry& e : before) {
    // Upgraded rows take the offset current when the upgrade runs.
    EXPECT_EQ(e.zone, LocalZoneNow());
    EXPECT_EQ(e.uid.size(), 36u);
    // 36 characters with '7' at index 14 is the text form of a version-7 UUID. Its leading bits
    // come from the time, so ids sort as the times do.
    EXPECT_EQ(e.uid[14], '7') << e.uid;
    // The station stored for 1638 is not copied into old rows; only entries begun after the
    // upgrade carry it.
    EXPECT_EQ(e.technician, "") << "not known for an entry made before";
    EXPECT_EQ(e.station, "");
    EXPECT_FALSE(e.imageDeviceId);
  }
  EXPECT_LT(real.uid, demo.uid) << "ids in the order of the times";
  // IsoTime joins the date and time with 'T' and appends the stored offset.
  EXPECT_EQ(IsoTime(real), "2026-12-01T10:00:00" + LocalZoneNow());

  // Opened again: nothing moves twice; a new entry carries what is remembered now.
  TJournal j(file);
  ASSERT_TRUE(j.Ok()) << j.Error();
  TJournalEntry e = Entry(1638, "Запись конфигурации");
  e.imageDeviceId = 4545;
  ASSERT_NE(j.Begin(e), 0);
  const auto after = j.List({});
  // The demo entry is dropped by the default filter, leaving the upgraded real entry and the new
  // one.
  ASSERT_EQ(after.size(), 2u) << "the demo device's entry is not a real device's";
  // An unchanged uid shows that the second open did not upgrade the rows again.
  EXPECT_EQ(after[1].uid, real.uid);
  EXPECT_EQ(after[0].technician, "Иванов");
  // The new entry takes the remembered technician setting and the station stored for its device.
  EXPECT_EQ(after[0].station, "АЗС №7");
  EXPECT_EQ(after[0].imageDeviceId, std::optional<std::int64_t>(4545));
  EXPECT_GT(after[0].uid, real.uid);
  sqlite3* check = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &check), SQLITE_OK);
  sqlite3_stmt* version = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(check, "PRAGMA user_version", -1, &version, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(version), SQLITE_ROW);
  // The upgrade raised user_version to 4, which stops it from running on later opens.
  EXPECT_EQ(sqlite3_column_int(version, 0), 4);
  sqlite3_finalize(version);
  sqlite3_close(check);
}

// A write refused before anything went out keeps its entry and none of its values.
TEST(Journal, AWriteRefusedBeforeSendingKeepsNoValues) {
  testing::TempDir dir;
  TJournal j(dir / "journal.sqlite");
  TJournalEntry e = Entry(7, "Восстановление образа");
  e.values = {{"110", "110.-7.1", "2", "3"}};
  const std::int64_t n = j.Begin(e);
  ASSERT_NE(n, 0);
  // Passing false as the last argument drops the entry's values and keeps only the entry and its
  // result.
  ASSERT_TRUE(j.Finish(n, "Тип образа не соответствует устройству (PrVar)", false));
  const auto list = j.List({});
  ASSERT_EQ(list.size(), 1u);
  EXPECT_TRUE(list[0].values.empty());
  EXPECT_EQ(list[0].result, "Тип образа не соответствует устройству (PrVar)");
}

// A snapshot's document gives the old values the program had not read.
TEST(Journal, TheNextSnapshotIsLinkedOnceWithItsValues) {
  testing::TempDir dir;
  TJournal j(dir / "journal.sqlite");
  // The recorder fixes the front end and port for every entry it writes to j.
  TJournalRecorder recorder(j, "GUI", "ttyS0");
  TXmlTree before;
  pugi::xml_node value = before.ParByCode("110").append_child("value");
  value.append_attribute("addr") = "110.-7.1";
  // The snapshot document holds only register 110.-7.1.
  value.text() = "2.5";
  // The snapshot is linked to the next finished write only, and its document fills in old values
  // that the notice leaves empty.
  recorder.SetNextSnapshot("/s/a.dev", &before);
  TChangeNotice restore{"740", 7, "Восстановление образа",
                        {{"110", "110.-7.1", "", "3"}, {"110", "110.-7.2", "", "4"}}};
  // Started returns what Finished needs to find the entry; true and an empty text mark success.
  recorder.Finished(recorder.Started(restore), true, "");
  recorder.Finished(recorder.Started({"740", 7, "Запись параметра", {{"110", "110.-7.1", "", "5"}}}), true, "");
  const auto list = j.List({});
  ASSERT_EQ(list.size(), 2u);
  // The second write, newest and so first, gets no snapshot and keeps its empty old value.
  EXPECT_TRUE(list[0].snapshot.empty()) << "linked to one write only";
  EXPECT_TRUE(list[0].values[0].oldValue.empty());
  EXPECT_EQ(list[1].snapshot, "/s/a.dev");
  EXPECT_EQ(list[1].values[0].oldValue, "2.5");
  // 110.-7.2 is absent from the snapshot document, so its old value stays empty.
  EXPECT_TRUE(list[1].values[1].oldValue.empty()) << "not in the snapshot";
}

TEST(Journal, AFolderThatCannotBeMadeIsToldInOurWords) {
  testing::TempDir dir;
  std::ofstream(dir / "file") << "x";
  // A path under a plain file cannot become a folder, so opening fails.
  TJournal j(dir / "file" / "journal.sqlite");  // a folder under a plain file
  EXPECT_FALSE(j.Ok());
  // The error starts with the journal's own name instead of a raw system message.
  EXPECT_EQ(j.Error().rfind("Журнал изменений ", 0), 0u) << j.Error();
  EXPECT_EQ(j.Begin(Entry(1, "Запись параметра")), 0);
  // A failed journal still answers calls: Begin returns 0 and List returns nothing.
  EXPECT_TRUE(j.List({}).empty());
}

}  // namespace
}  // namespace kelmar
