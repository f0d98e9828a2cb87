// A technician's own folder with a Cyrillic name (his profile folder on
// Windows is "C:\Users\Иванов"): the journal, the snapshot folder, an image
// and the parameter database all live under it, and messages name it as it
// is written.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include <pugixml.hpp>

#include "common/path_text.h"
#include "image/xml_tree.h"
#include "model/journal.h"
#include "model/snapshot.h"
#include "parsinfo/pars_info_manager.h"
#include "parsinfo/update_manager.h"
#include "support/temp_dir.h"

namespace kelmar {
namespace {

namespace fs = std::filesystem;

// An image file kept in the source tree, found through the KELMAR_TEST_SOURCE_DIR macro. The image
// test loads it, saves a copy into the Cyrillic folder and loads that copy back.
const fs::path kImage = fs::path(KELMAR_TEST_SOURCE_DIR) / "image" / "data" / "expected_form.dev";

// Each test gets a fresh temporary directory, with the nested Cyrillic folder home_ created inside
// it before the test body runs.
class CyrillicFolder : public ::testing::Test {
 protected:
  // create_directories returns true only when it creates a directory. A false result, or an
  // exception, means home_ could not be made, and the ASSERT then stops the test before the body
  // runs.
  void SetUp() override { ASSERT_TRUE(fs::create_directories(home_)); }
  // Builds every name from UTF-8 text through PathFromText rather than through fs::path's own
  // narrow-string conversion. The Cyrillic letters then reach the file system as written.
  fs::path In(const std::string& utf8) const { return home_ / PathFromText(utf8); }
  // Looks only at the direct entries of home_ and compares their UTF-8 names by prefix.
  // rfind(utf8, 0) == 0 is true only when the name starts with utf8, so a suffix that changes from
  // run to run does not matter.
  bool HasFileStartingWith(const std::string& utf8) const {
    for (const auto& e : fs::directory_iterator(home_))
      if (PathText(e.path().filename()).rfind(utf8, 0) == 0) return true;
    return false;
  }

  // dir_ must be declared before home_: members are initialised in declaration order, and home_'s
  // initialiser calls dir_.Path().
  testing::TempDir dir_;
  const fs::path home_ = dir_.Path() / PathFromText("Иванов") / PathFromText("Данные Kelmar");
};

TEST_F(CyrillicFolder, TheJournalIsKeptThere) {
  TJournalEntry entry;
  entry.kind = "740";
  entry.deviceId = 1638;
  entry.port = "COM3";
  entry.frontEnd = "CLI";
  entry.operation = "Запись параметра";
  {
    // The inner scope destroys this journal before it is opened again, so the second open reads
    // what the first one wrote.
    TJournal j(In("журнал.sqlite"));
    ASSERT_TRUE(j.Ok()) << j.Error();
    const std::int64_t id = j.Begin(entry);
    // A zero id is taken as a failed Begin.
    ASSERT_NE(id, 0);
    ASSERT_TRUE(j.Finish(id, kJournalDone));
  }
  TJournal again(In("журнал.sqlite"));
  ASSERT_TRUE(again.Ok()) << again.Error();
  const auto list = again.List({});
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].operation, "Запись параметра");
  EXPECT_EQ(list[0].result, kJournalDone);
}

TEST_F(CyrillicFolder, AFileThatIsNoJournalIsSetAsideBesideItAndNamed) {
  // The temporary stream is destroyed at the end of this statement, so the 4096 bytes are flushed
  // and the file is closed before TJournal opens it.
  std::ofstream(In("журнал.sqlite"), std::ios::binary) << std::string(4096, 'x');
  TJournal j(In("журнал.sqlite"));
  ASSERT_TRUE(j.Ok()) << j.Error();
  EXPECT_TRUE(HasFileStartingWith("журнал.sqlite.damaged-"));
  // The notice must contain the path exactly as PathText renders it, Cyrillic letters included.
  EXPECT_NE(j.Notice().find(PathText(In("журнал.sqlite"))), std::string::npos) << j.Notice();
}

TEST_F(CyrillicFolder, SnapshotsAreNamedAndPrunedThere) {
  const fs::path folder = In("снимки");
  fs::create_directories(folder);
  const auto now = std::chrono::system_clock::now();
  const fs::path first = NewSnapshotFile(folder, now);
  std::ofstream(first) << "1";
  // Both calls get the same time point, so NewSnapshotFile must still give a name different from
  // the existing file.
  const fs::path second = NewSnapshotFile(folder, now);
  ASSERT_NE(first, second);
  std::ofstream(second) << "2";
  EXPECT_EQ(second.parent_path(), folder);
  // Makes the first file an hour older than the second, so pruning down to one file must drop the
  // first.
  fs::last_write_time(first, fs::last_write_time(second) - std::chrono::hours(1));
  PruneSnapshots(folder, 1);
  EXPECT_FALSE(fs::exists(first));
  EXPECT_TRUE(fs::exists(second));
}

TEST_F(CyrillicFolder, AnImageIsSavedAndLoadedThere) {
  TXmlTree image;
  std::string err;
  ASSERT_TRUE(image.LoadFromFile(kImage, err)) << err;
  // The name mixes a space, Cyrillic letters and the № sign.
  const fs::path file = In("образ 740 № 123.dev");
  ASSERT_TRUE(image.SaveToFile(file, err)) << err;
  TXmlTree loaded;
  ASSERT_TRUE(loaded.LoadFromFile(file, err)) << err;
  // Equal IDs show that the file read back is the saved image.
  EXPECT_EQ(loaded.ID(), image.ID());
}

TEST_F(CyrillicFolder, TheParameterDatabaseIsWrittenAndReadThere) {
  // The "база" subfolder is not created by the test, so UnpackAndSave has to make it for the
  // ASSERT to pass.
  const fs::path file = In("база") / "ParsInfo.xml";
  std::string why;
  ASSERT_TRUE(TUpdateManager::UnpackAndSave(
      R"(<?xml version="1.0" encoding="UTF-8"?><DATA><PARS><PAR code="110" name="Цена"/></PARS></DATA>)",
      file, dtRaw, &why))
      << why;
  pugi::xml_document doc;
  ASSERT_TRUE(TParsInfoManager::LoadDatabaseFile(file, doc));
  // The attribute value is compared byte for byte with the UTF-8 literal.
  EXPECT_STREQ(doc.child("DATA").child("PARS").child("PAR").attribute("name").value(), "Цена");
}

}  // namespace
}  // namespace kelmar
