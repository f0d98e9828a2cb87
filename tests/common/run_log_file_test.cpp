// This run's temporary exchange log: created, held, deleted; the logs that
// killed runs left behind go at the next start, the held ones stay.
#include "common/run_log_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace kelmar {
namespace {

namespace fs = std::filesystem;

struct Folder {
  Folder() {
    char name[] = "/tmp/run_log_testXXXXXX";
    path = ::mkdtemp(name);
  }
  ~Folder() { fs::remove_all(path); }
  fs::path File(const char* name) const { return path / name; }
  static void Touch(const fs::path& file) { std::ofstream(file) << "x"; }
  fs::path path;
};

TEST(RunLogFile, HeldWhileTheRunLastsAndDeletedAtItsEnd) {
  Folder dir;
  std::string path;
  {
    TRunLogFile log(dir.path.string());
    ASSERT_TRUE(log.Error().empty()) << log.Error();
    path = log.Path();
    EXPECT_EQ(fs::path(path).parent_path(), dir.path);
    EXPECT_TRUE(fs::exists(path));
    // Another start leaves it alone.
    EXPECT_EQ(TRunLogFile::RemoveAbandoned(dir.path.string()), 0);
    EXPECT_TRUE(fs::exists(path));
    // The logger opening it again by name keeps the lock.
    { std::ofstream(path, std::ios::app) << "exchange"; }
    EXPECT_EQ(TRunLogFile::RemoveAbandoned(dir.path.string()), 0);
    EXPECT_TRUE(fs::exists(path));
  }
  EXPECT_FALSE(fs::exists(path));
}

TEST(RunLogFile, LeftoversOfKilledRunsGoOtherFilesStay) {
  Folder dir;
  const fs::path leftovers[] = {dir.File("kelmar740-exchange-a1B2c3.log"), dir.File("kelmar740-exchange-zzzzzz.log")};
  const fs::path others[] = {dir.File("tmpAbc123"), dir.File("kelmar740-exchange-.log"),
                             dir.File("kelmar740-exchange-abcdef.txt"), dir.File("journal.log")};
  for (const auto& f : leftovers) Folder::Touch(f);
  for (const auto& f : others) Folder::Touch(f);
  TRunLogFile running(dir.path.string());
  EXPECT_EQ(TRunLogFile::RemoveAbandoned(dir.path.string()), 2);
  for (const auto& f : leftovers) EXPECT_FALSE(fs::exists(f)) << f;
  for (const auto& f : others) EXPECT_TRUE(fs::exists(f)) << f;
  EXPECT_TRUE(fs::exists(running.Path()));
}

TEST(RunLogFile, AFolderThatCannotTakeItIsToldInWords) {
  TRunLogFile log("/nonexistent/kelmar");
  EXPECT_TRUE(log.Path().empty());
  EXPECT_EQ(log.Error().rfind("Не удалось создать временный файл протокола обмена: Файл \"/nonexistent/kelmar/", 0), 0u)
      << log.Error();
}

}  // namespace
}  // namespace kelmar
