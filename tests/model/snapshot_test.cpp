// Snapshot files: named by the time without overwriting one another, and only
// the newest kept.
#include "model/journal.h"
#include "model/snapshot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "support/temp_dir.h"

namespace kelmar {
namespace {

namespace fs = std::filesystem;

// Collects the bare names of a folder's direct entries, so a test can compare the folder's
// contents as a set, whatever order the directory lists them in.
std::set<std::string> Names(const fs::path& folder) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename().string());
  return out;
}

// Both calls get the same time point, and the first file is written to disk before the second
// call. The "-2" suffix is therefore the answer to a name already taken in the folder.
TEST(Snapshot, ASecondSnapshotInTheSameSecondGetsItsOwnName) {
  testing::TempDir dir;
  const auto now = std::chrono::system_clock::now();
  const fs::path first = NewSnapshotFile(dir.Path(), now);
  EXPECT_EQ(first.extension(), ".dev");
  std::ofstream(first) << "a";
  const fs::path second = NewSnapshotFile(dir.Path(), now);
  EXPECT_NE(first, second);
  EXPECT_EQ(second.stem().string(), first.stem().string() + "-2");
}

TEST(Snapshot, OnlyTheNewestAreKeptAndNothingElseIsTouched) {
  testing::TempDir dir;
  const auto base = fs::file_time_type::clock::now();
  // Written out of order: age decides, not the order of creation.
  for (int age : {3, 1, 5, 2, 4}) {
    const fs::path f = dir / ("s" + std::to_string(age) + ".dev");
    std::ofstream(f) << age;
    // Each file's modification time is set its age in hours back from one base, so s1 is the
    // newest and s5 the oldest.
    fs::last_write_time(f, base - std::chrono::hours(age));
  }
  // A file without the snapshot extension sits among the snapshots and must survive every prune.
  std::ofstream(dir / "notes.txt") << "the user's own";
  PruneSnapshots(dir.Path(), 3);
  EXPECT_EQ(Names(dir.Path()), (std::set<std::string>{"s1.dev", "s2.dev", "s3.dev", "notes.txt"}));
  // A second prune with exactly three snapshots left removes nothing.
  PruneSnapshots(dir.Path(), 3);
  EXPECT_EQ(Names(dir.Path()).size(), 4u);
  PruneSnapshots(dir / "missing", 3);  // a folder not made yet is no error
}

// A snapshot the company's server has not confirmed outlives the rotation;
// the journal says which (a real device's entry links it, a server is set).
TEST(Snapshot, ASnapshotAwaitingTheServerIsKept) {
  testing::TempDir dir;
  const auto base = fs::file_time_type::clock::now();
  for (int age : {1, 2, 3}) {
    const fs::path f = dir / ("s" + std::to_string(age) + ".dev");
    std::ofstream(f) << age;
    fs::last_write_time(f, base - std::chrono::hours(age));
  }
  // The journal lives inside the snapshot folder, so its subfolder is part of every expected
  // listing and must not be pruned.
  TJournal journal(dir / "journal" / "journal.sqlite");
  TJournalEntry linked;
  linked.kind = "740";
  linked.deviceId = 7;
  linked.snapshot = (dir / "s3.dev").string();
  // A finished entry with a device number links s3, so s3 is the snapshot the predicate asks the
  // journal about.
  journal.Finish(journal.Begin(linked), kJournalDone);
  const auto held = [&](const fs::path& f) { return journal.SnapshotAwaitsServer(f.string()); };
  PruneSnapshots(dir.Path(), 1, held);  // no server set: nothing waits
  EXPECT_EQ(Names(dir.Path()), (std::set<std::string>{"s1.dev", "journal"}));

  // The first prune deleted s2 and s3. They are written again, and all three ages are set again
  // because writing changes a file's modification time.
  for (int age : {2, 3}) std::ofstream(dir / ("s" + std::to_string(age) + ".dev")) << age;
  for (int age : {1, 2, 3}) fs::last_write_time(dir / ("s" + std::to_string(age) + ".dev"), base - std::chrono::hours(age));
  // Once a company server is set, s3 counts as awaiting it. It is kept even though only one
  // snapshot is allowed, while s2, which is not linked, is removed.
  journal.SetSetting(kCompanyServerSetting, "postgresql://db.example/company?sslmode=verify-full");
  PruneSnapshots(dir.Path(), 1, held);
  EXPECT_EQ(Names(dir.Path()), (std::set<std::string>{"s1.dev", "s3.dev", "journal"}));
  // Confirming s3 for the server ends the hold, so the next prune keeps only the newest file.
  journal.MarkSnapshotConfirmed("db.example:5432/company", linked.snapshot);
  PruneSnapshots(dir.Path(), 1, held);
  EXPECT_EQ(Names(dir.Path()), (std::set<std::string>{"s1.dev", "journal"}));
}

// A stored count of 0, a negative count, or one past kMaxSnapshotsKept all give kSnapshotsKept.
// The bounds 1 and kMaxSnapshotsKept are accepted as they are.
TEST(Snapshot, AKeptCountOutsideItsRangeGivesTheDefault) {
  const struct {
    std::int64_t stored;
    int kept;
  } kCases[] = {{0, kSnapshotsKept}, {-5, kSnapshotsKept}, {1, 1}, {250, 250}, {kMaxSnapshotsKept, kMaxSnapshotsKept},
                {kMaxSnapshotsKept + 1, kSnapshotsKept}};
  for (const auto& c : kCases) EXPECT_EQ(SnapshotsKeptFrom(c.stored), c.kept) << c.stored;
}

// The folder name joins the device kind and its number with a hyphen, inside a "snapshots" folder.
TEST(Snapshot, TheFolderNamesTheDeviceUnderTheUsersData) {
  const fs::path folder = SnapshotFolder("740", 1638);
  EXPECT_EQ(folder.filename(), "740-1638");
  EXPECT_EQ(folder.parent_path().filename(), "snapshots");
}

}  // namespace
}  // namespace kelmar
