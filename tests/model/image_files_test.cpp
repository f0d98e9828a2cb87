// The image commands' file rules: what a drop opens, the ".dev" a save adds.
#include <gtest/gtest.h>

#include "model/image_files.h"

namespace kelmar {
namespace {

TEST(ImageFiles, OnlyOneDevFileOpensOnDrop) {
  using Files = std::vector<std::string>;
  // Only the extension decides, in any letter case, and the path comes back as given.
  EXPECT_EQ(DroppedImageFile(Files{"/tmp/a.dev"}), "/tmp/a.dev");
  EXPECT_EQ(DroppedImageFile(Files{"/tmp/A.DEV"}), "/tmp/A.DEV");
  // Refused: no file, two dev files, another extension, a name that only reads "dev", and ".dev"
  // followed by another extension.
  for (const Files& refused : {Files{}, Files{"/tmp/a.dev", "/tmp/b.dev"}, Files{"/tmp/a.txt"},
                               Files{"/tmp/dev"}, Files{"/tmp/a.dev.txt"}})
    EXPECT_FALSE(DroppedImageFile(refused)) << (refused.empty() ? "" : refused[0]);
}

TEST(ImageFiles, SaveNameGetsDevWhenItHasNoExtension) {
  EXPECT_EQ(ImageFileName("/tmp/backup"), "/tmp/backup.dev");
  EXPECT_EQ(ImageFileName("/tmp/backup.dev"), "/tmp/backup.dev");
  EXPECT_EQ(ImageFileName("/tmp/backup.xml"), "/tmp/backup.xml");
  // The dot belongs to a folder name, not to the file, so ".dev" is still added.
  EXPECT_EQ(ImageFileName("/tmp/v1.2/backup"), "/tmp/v1.2/backup.dev");
  // An empty name stays empty instead of becoming ".dev".
  EXPECT_EQ(ImageFileName(""), "");
}

}  // namespace
}  // namespace kelmar
