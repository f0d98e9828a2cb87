// What may be written where: a missing folder is refused, never made.
#include <gtest/gtest.h>

#include <fstream>

#include "common/file_checks.h"
#include "support/temp_dir.h"

namespace kelmar {
namespace {

// "plain" is made a regular file so that the last case has a path running through a file instead
// of a folder.
TEST(FileChecks, OutputIntoAMissingFolderIsRefusedAndNotMade) {
  testing::TempDir dir;
  std::ofstream(dir / "plain") << "x";
  // Each case pairs a target with the exact message OutputFolderProblem must return; for refused
  // targets WriteFileAtomically must fail with that same message in err.
  const struct {
    std::filesystem::path target;
    std::string problem;  // empty: writable
  } kCases[] = {
      {dir / "a.dev", ""},
      {"relative.dev", ""},  // the current folder
      {dir / "no" / "deeper" / "a.dev", "Папка \"" + (dir / "no" / "deeper").string() + "\" не существует"},
      {dir / "plain" / "a.dev",
       "Путь к файлу \"" + (dir / "plain" / "a.dev").string() + "\" проходит через файл, а не через папку"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.target.string());
    EXPECT_EQ(OutputFolderProblem(c.target), c.problem);
    // Writable targets are only checked, so no file is written for them.
    if (c.problem.empty()) continue;
    std::string err;
    EXPECT_FALSE(WriteFileAtomically(c.target, "data", err));
    EXPECT_EQ(err, c.problem);
  }
  // Both refusals concerned "no/deeper", and neither call may have created "no".
  EXPECT_FALSE(std::filesystem::exists(dir / "no")) << "a folder was made on the way";
}

}  // namespace
}  // namespace kelmar
