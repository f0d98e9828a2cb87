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

TEST(Journal, AnEntryIsUnfinishedUntilItsResultComes) {
  testing::TempDir dir;
  TJournal j(dir / "journal.sqlite");
  ASSERT_TRUE(j.Ok()) << j.Error();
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
  EXPECT_FALSE(list[0].time.empty());

  ASSERT_TRUE(j.Finish(id, kJournalDone));
  EXPECT_EQ(reader.List({})[0].result, kJournalDone);
}

// The journal describes a customer's equipment: its folder and files
// (write-ahead files included) are the user's alone, whatever the umask.
TEST(Journal, FolderAndFilesAreTheUsersAlone) {
  testing::TempDir dir;
  const std::filesystem::path folder = dir / "data" / "Kelmar740";
  const mode_t old = ::umask(0022);
  {
    TJournal j(folder / "journal.sqlite");
    ASSERT_TRUE(j.Ok()) << j.Error();
    ASSERT_NE(j.Begin(Entry(1638, "Запись параметра")), 0);
    const auto rights = [](const std::filesystem::path& p) {
      return std::filesystem::status(p).permissions() & std::filesystem::perms::all;
    };
    using std::filesystem::perms;
    EXPECT_EQ(rights(folder), perms::owner_all);
    EXPECT_EQ(rights(dir / "data"), perms::owner_all) << "a folder made on the way";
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
  old.time = "2026-01-05 10:00:00";
  ASSERT_NE(j.Begin(old), 0);
  ASSERT_NE(j.Begin(Entry(1638, "Запись параметра", {{"110", "110.-7.1", "2", "5"}})), 0);
  ASSERT_NE(j.Begin(Entry(1638, "Восстановление образа")), 0);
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
    for (const TJournalEntry& e : j.List(c.filter)) got.push_back(e.operation);
    EXPECT_EQ(got, c.operations);
  }
}

// The desktop program and the command line write at the same time: every
// entry of both is kept (none lost to "database is locked").
TEST(Journal, TwoProgramsWritingAtOnceBothRecord) {
  testing::TempDir dir;
  constexpr int kEach = 150;
  auto writer = [&](const char* frontEnd) {
    TJournal j(dir / "journal.sqlite");
    ASSERT_TRUE(j.Ok()) << j.Error();
    for (int i = 0; i < kEach; ++i) {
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
    const auto size = std::filesystem::file_size(file);
    TJournal j(file);
    ASSERT_TRUE(j.Ok()) << c.name << ": " << j.Error();
    EXPECT_NE(j.Notice().find("начат новый журнал"), std::string::npos) << c.name << ": " << j.Notice();
    std::vector<std::filesystem::path> aside;
    for (const auto& e : std::filesystem::directory_iterator(dir.Path()))
      if (e.path().filename().string().rfind("journal.sqlite.damaged-", 0) == 0 &&
          e.path().extension() != ".sqlite-wal")
        aside.push_back(e.path());
    ASSERT_EQ(aside.size(), 1u) << c.name;
    EXPECT_EQ(std::filesystem::file_size(aside[0]), size) << c.name << ": the old file was changed";
    EXPECT_NE(j.Begin(Entry(1, "Запись параметра")), 0) << c.name;
    // Opened again, the new journal is ours: nothing more is set aside.
    TJournal again(file);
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
  EXPECT_TRUE(j.Notice().empty()) << j.Notice();
  TJournalEntry e = Entry(7, "Восстановление образа");
  e.snapshot = "/snapshots/740-7/2026-12-13_10-00-00.dev";
  ASSERT_NE(j.Begin(e), 0);
  const auto list = j.List({});
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].snapshot, e.snapshot);
  EXPECT_EQ(list[1].operation, "Запись параметра");
  EXPECT_TRUE(list[1].snapshot.empty());
}

// A snapshot's document gives the old values the program had not read.
TEST(Journal, TheNextSnapshotIsLinkedOnceWithItsValues) {
  testing::TempDir dir;
  TJournal j(dir / "journal.sqlite");
  TJournalRecorder recorder(j, "GUI", "ttyS0");
  TXmlTree before;
  pugi::xml_node value = before.ParByCode("110").append_child("value");
  value.append_attribute("addr") = "110.-7.1";
  value.text() = "2.5";
  recorder.SetNextSnapshot("/s/a.dev", &before);
  TChangeNotice restore{"740", 7, "Восстановление образа",
                        {{"110", "110.-7.1", "", "3"}, {"110", "110.-7.2", "", "4"}}};
  recorder.Finished(recorder.Started(restore), true, "");
  recorder.Finished(recorder.Started({"740", 7, "Запись параметра", {{"110", "110.-7.1", "", "5"}}}), true, "");
  const auto list = j.List({});
  ASSERT_EQ(list.size(), 2u);
  EXPECT_TRUE(list[0].snapshot.empty()) << "linked to one write only";
  EXPECT_TRUE(list[0].values[0].oldValue.empty());
  EXPECT_EQ(list[1].snapshot, "/s/a.dev");
  EXPECT_EQ(list[1].values[0].oldValue, "2.5");
  EXPECT_TRUE(list[1].values[1].oldValue.empty()) << "not in the snapshot";
}

TEST(Journal, AFolderThatCannotBeMadeIsToldInOurWords) {
  testing::TempDir dir;
  std::ofstream(dir / "file") << "x";
  TJournal j(dir / "file" / "journal.sqlite");  // a folder under a plain file
  EXPECT_FALSE(j.Ok());
  EXPECT_EQ(j.Error().rfind("Журнал изменений ", 0), 0u) << j.Error();
  EXPECT_EQ(j.Begin(Entry(1, "Запись параметра")), 0);
  EXPECT_TRUE(j.List({}).empty());
}

}  // namespace
}  // namespace kelmar
