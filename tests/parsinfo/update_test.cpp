// Database updates against a real HTTP server on 127.0.0.1.
#include <gtest/gtest.h>
#include <zip.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <map>

#include "common/event_loop_dispatcher.h"
#include "parsinfo/pars_info_manager.h"
#include "parsinfo/par_info.h"
#include "parsinfo/resource.h"
#include "support/http_server.h"
#include "support/temp_dir.h"

namespace kelmar {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A database of count parameters from code on.
std::string Database(const std::string& buildDate, int code, int count = 1) {
  std::string pars;
  for (int i = 0; i < count; ++i)
    pars += "<PAR code=\"" + std::to_string(code + i) + "\"><name>Параметр</name></PAR>";
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<DATA buildDate=\"" + buildDate + "\"><PARS>" + pars +
         "</PARS></DATA>";
}

// A ZIP archive with the given members, built with the real library.
std::string Zip(const fs::path& scratch, const std::vector<std::pair<std::string, std::string>>& members) {
  int err = 0;
  zip_t* z = zip_open(scratch.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  for (const auto& [name, data] : members) {
    zip_source_t* s = zip_source_buffer(z, data.data(), data.size(), 0);
    zip_file_add(z, name.c_str(), s, ZIP_FL_OVERWRITE);
  }
  zip_close(z);
  return testing::ReadFileBytes(scratch);
}

// One member stored without compression, so a test can damage its bytes.
std::string StoredZip(const fs::path& scratch, const std::string& name, const std::string& data) {
  int err = 0;
  zip_t* z = zip_open(scratch.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  zip_source_t* s = zip_source_buffer(z, data.data(), data.size(), 0);
  const zip_int64_t i = zip_file_add(z, name.c_str(), s, ZIP_FL_OVERWRITE);
  zip_set_file_compression(z, static_cast<zip_uint64_t>(i), ZIP_CM_STORE, 0);
  zip_close(z);
  return testing::ReadFileBytes(scratch);
}

std::time_t CompiledInDate() {
  pugi::xml_document doc;
  LoadXmlResource(kParsInfoResource, doc);
  return std::chrono::system_clock::to_time_t(ToTimePoint(*TParsInfoWrapper(&doc).BuildDate()));
}

std::optional<TorxDateTime> CompiledInBuildDate() {
  pugi::xml_document doc;
  LoadXmlResource(kParsInfoResource, doc);
  return TParsInfoWrapper(&doc).BuildDate();
}

// The compiled-in database's build date as a database writes it, and its
// number of parameters: a genuine download is dated like it and as long.
std::string CompiledInDateText() {
  const TorxDateTime d = *CompiledInBuildDate();
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", d.year, d.month, d.day, d.hour, d.minute,
                d.second);
  return buf;
}

int CompiledInParCount() {
  pugi::xml_document doc;
  LoadXmlResource(kParsInfoResource, doc);
  int n = 0;
  for ([[maybe_unused]] const pugi::xml_node par : doc.document_element().child("PARS").children("PAR")) ++n;
  return n;
}

class Updates : public ::testing::Test {
 protected:
  using Dates = std::map<int, std::chrono::system_clock::time_point>;
  static TCheckDateStore::TLoad Loader(Dates& d) {
    return [&d](int id) -> std::optional<std::chrono::system_clock::time_point> {
      const auto it = d.find(id);
      if (it == d.end()) return std::nullopt;
      return it->second;
    };
  }
  static TCheckDateStore::TSave Saver(Dates& d) {
    return [&d](int id, std::chrono::system_clock::time_point t) { d[id] = t; };
  }
  TCheckDateStore Store() { return {Loader(dates_), Saver(dates_), Loader(taken_), Saver(taken_)}; }
  struct Seen {
    int calls = 0;
    int result = -1;
    bool hadData = false;
  };
  // A bare update manager whose callback records what it was told.
  std::unique_ptr<TUpdateManager> Bare(const std::string& url, Seen& seen, bool take = true) {
    auto m = std::make_unique<TUpdateManager>(ui_, 1, url, TParsInfoWrapper(nullptr).BuildDate(), Store());
    m->OnCheckDone = [&seen, take, this](int id, const std::string&, bool& ok, int result,
                                         const std::string* data) {
      EXPECT_EQ(id, 1);
      EXPECT_TRUE(ui_.isUiThread());
      ++seen.calls;
      seen.result = result;
      seen.hadData = data != nullptr;
      ok = ok && take;
    };
    return m;
  }
  bool WaitCalls(const Seen& s, int n) {
    return ui_.processUntil([&] { return s.calls >= n; }, 20s);
  }

  TEventLoopDispatcher ui_;
  testing::HttpServer server_;
  testing::TempDir dir_;
  Dates dates_;   // last completed check
  Dates taken_;   // server date of the last archive taken in
};

TEST_F(Updates, ResultCodesOfABareCheck) {
  const std::string url = server_.Url("/updates/ParsInfo.zip");
  server_.Serve("/updates/ParsInfo.zip", "zipdata", CompiledInDate());
  Seen seen;
  {
    TUpdateManager m(ui_, 1, url, TorxDateTime{2026, 12, 1, 10, 0, 0}, Store());
    m.OnCheckDone = [&](int, const std::string&, bool&, int result, const std::string* data) {
      ++seen.calls;
      seen.result = result;
      seen.hadData = data;
    };
    // Equal to the current build date: not newer, nothing downloaded.
    server_.Serve("/updates/ParsInfo.zip", "zipdata",
                  std::chrono::system_clock::to_time_t(ToTimePoint({2026, 12, 1, 10, 0, 0})));
    m.Check();
    ASSERT_TRUE(WaitCalls(seen, 1));
    EXPECT_EQ(seen.result, updNotNewer);
    EXPECT_EQ(server_.Requests(), std::vector<std::string>{"HEAD /updates/ParsInfo.zip"});
    ASSERT_EQ(dates_.count(1), 1u);  // the check counts as done today

    // Checked today: the daily check stays off the network.
    m.Start();
    ASSERT_TRUE(WaitCalls(seen, 2));
    EXPECT_EQ(seen.result, updCheckedToday);
    EXPECT_EQ(server_.Requests().size(), 1u);
    EXPECT_TRUE(m.Active());

    // Newer on the server: downloaded and handed over.
    server_.Serve("/updates/ParsInfo.zip", "zipdata",
                  std::chrono::system_clock::to_time_t(ToTimePoint({2026, 12, 2, 10, 0, 0})));
    m.Check();
    ASSERT_TRUE(WaitCalls(seen, 3));
    EXPECT_EQ(seen.result, updDownloaded);
    EXPECT_TRUE(seen.hadData);
  }
  // A server that is not there.
  Seen down;
  auto gone = Bare("http://127.0.0.1:1/updates/ParsInfo.zip", down);
  dates_.clear();
  taken_.clear();  // the archive above was taken in; these managers start afresh
  gone->Check();
  ASSERT_TRUE(WaitCalls(down, 1));
  EXPECT_EQ(down.result, updFailed);
  EXPECT_EQ(dates_.count(1), 0u);  // retried at the next tick
  // A server without Last-Modified has nothing newer: the check is done for
  // the day, not retried every hour.
  Seen undated;
  server_.Serve("/undated.zip", "zipdata", -1);
  auto noDate = Bare(server_.Url("/undated.zip"), undated);
  noDate->Check();
  ASSERT_TRUE(WaitCalls(undated, 1));
  EXPECT_EQ(undated.result, updNotNewer);
  EXPECT_EQ(dates_.count(1), 1u);
  dates_.clear();
  server_.Serve("/updates/ParsInfo.zip", "zipdata",
                std::chrono::system_clock::to_time_t(ToTimePoint({2026, 12, 2, 10, 0, 0})));
  // A missing file on the server is a failure too; a redirect is followed.
  Seen missing;
  auto m404 = Bare(server_.Url("/nothing.zip"), missing);
  m404->Check();
  ASSERT_TRUE(WaitCalls(missing, 1));
  EXPECT_EQ(missing.result, updFailed);
  Seen moved;
  server_.Redirect("/old.zip", "/updates/ParsInfo.zip");
  auto redirected = Bare(server_.Url("/old.zip"), moved);
  redirected->Check();
  ASSERT_TRUE(WaitCalls(moved, 1));
  EXPECT_EQ(moved.result, updDownloaded);
}

TEST_F(Updates, ManagerChoosesTheNewerDatabase) {
  const fs::path file = dir_ / "ParsInfo.xml";
  std::vector<std::pair<int, bool>> handed;  // the first code, after a download
  auto onUpdate = [&](TParsInfoManager&, pugi::xml_document& doc, bool after) {
    TParInfoList list(&doc);
    handed.emplace_back(list.Count() ? list.Items(0).CodeOrvex() : -1, after);
  };
  {
    TParsInfoManager m(ui_, onUpdate, file);  // no file: the compiled-in database
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_GT(m.CurDate(), (TorxDateTime{2020, 1, 1}));
  }
  const struct {
    std::string text;
    bool scramble;
    int firstCode;
  } table[] = {
      {Database("2000-01-01T00:00:00", 7001), false, -2},   // older: compiled-in wins
      {Database("2099-01-01T00:00:00", 7002), false, 7002},  // newer: the file
      {Database("2099-01-01T00:00:00", 7003), true, 7003},   // scrambled form reads too
      {"<?xml version=\"1.0\"?><DATA buildDate=\"2099-01-01T00:00:00\"/>", false, -2},  // no PARS
      {"garbage", false, -2},
      // Damaged: one code that is not a number; the compiled-in database is used.
      {"<?xml version=\"1.0\"?><DATA buildDate=\"2099-01-01T00:00:00\"><PARS><PAR code=\"7005\"/>"
       "<PAR code=\"7x\"/></PARS></DATA>", false, -2},
      {"<?xml version=\"1.0\"?><OTHER buildDate=\"2099-01-01T00:00:00\"><PARS/></OTHER>", false, -2},
      // Larger than any database (left by an earlier hostile update): not read.
      {Database("2099-01-01T00:00:00", 7006) + std::string(TUpdateManager::kMaxUnpacked, ' '), false, -2},
  };
  for (const auto& c : table) {
    std::ofstream(file, std::ios::binary) << (c.scramble ? TParsInfoManager::Scramble(c.text) : c.text);
    handed.clear();
    TParsInfoManager m(ui_, onUpdate, file);
    ASSERT_EQ(handed.size(), 1u);
    if (c.firstCode == -2) {
      EXPECT_NE(handed[0].first, 7001) << c.text.substr(0, 200);
      EXPECT_EQ(m.CurDate(), CompiledInBuildDate()) << c.text.substr(0, 200);  // the compiled-in database
    } else
      EXPECT_EQ(handed[0].first, c.firstCode) << c.text.substr(0, 200);
  }
  // Equal dates: the file.
  pugi::xml_document compiled;
  LoadXmlResource(kParsInfoResource, compiled);
  const std::string date = compiled.document_element().attribute("buildDate").as_string();
  std::ofstream(file, std::ios::binary) << Database(date, 7004);
  handed.clear();
  TParsInfoManager m(ui_, onUpdate, file);
  EXPECT_EQ(handed.at(0).first, 7004);
}

TEST_F(Updates, DownloadIsUnpackedAndHandedOverAgain) {
  const fs::path file = dir_ / "db" / "ParsInfo.xml";
  server_.Serve("/updates/ParsInfo.zip",
                Zip(dir_ / "a.zip", {{"readme.txt", "x"},
                                     {"ParsInfo.xml", Database(CompiledInDateText(), 7100, CompiledInParCount())}}),
                std::chrono::system_clock::to_time_t(ToTimePoint({2099, 1, 1, 0, 0, 0})));
  std::vector<std::pair<int, bool>> handed;
  TParsInfoManager m(
      ui_,
      [&](TParsInfoManager&, pugi::xml_document& doc, bool after) {
        TParInfoList list(&doc);
        handed.emplace_back(list.Count() ? list.Items(0).CodeOrvex() : -1, after);
      },
      file, false, Store(), server_.Url("/updates/ParsInfo.zip"));
  ASSERT_EQ(handed.size(), 1u);
  m.CheckForUpdates();
  ASSERT_TRUE(ui_.processUntil([&] { return handed.size() == 2; }, 20s));
  EXPECT_EQ(handed[1], std::make_pair(7100, true));
  EXPECT_TRUE(fs::exists(file));
  EXPECT_EQ(dates_.count(1), 1u);
}

TEST_F(Updates, BadArchivesWriteNothing) {
  const fs::path file = dir_ / "ParsInfo.xml";
  const std::pair<const char*, std::vector<std::pair<std::string, std::string>>> archives[] = {
      {"no member", {{"other.xml", "x"}}},
      {"traversal", {{"../ParsInfo.xml", "x"}, {"sub/../../ParsInfo.xml", "y"}}},
  };
  for (const auto& [what, members] : archives) {
    std::string error;
    EXPECT_FALSE(TUpdateManager::UnpackAndSave(Zip(dir_ / "b.zip", members), file, dtZip, &error)) << what;
    EXPECT_FALSE(error.empty()) << what;
    EXPECT_FALSE(fs::exists(file)) << what;
    EXPECT_FALSE(fs::exists(dir_.Path().parent_path() / "ParsInfo.xml")) << what;
  }
  std::string error;
  EXPECT_FALSE(TUpdateManager::UnpackAndSave("not a zip", file, dtZip, &error));
  EXPECT_EQ(error, "Архив повреждён");  // not the library's English
  EXPECT_FALSE(fs::exists(file));
  EXPECT_TRUE(TUpdateManager::UnpackAndSave("raw bytes", file, dtRaw));
  EXPECT_EQ(testing::ReadFileBytes(file), "raw bytes");
}


// Only a whole, readable database may replace the one in use: a member whose
// checksum is wrong, a document that is not a database, or one with a code
// that is not a number leaves the old file, reports failure, and the check
// counts as not done (the next hour tries again).
TEST_F(Updates, DamagedArchiveNeverReplacesAGoodDatabase) {
  const fs::path file = dir_ / "ParsInfo.xml";
  const std::string good = Database("2099-01-01T00:00:00", 7200);
  // A real archive whose member's bytes are changed after it was built: same
  // size, wrong checksum (stored, not compressed, so the bytes are in the open).
  std::string crcBroken = StoredZip(dir_ / "c.zip", "ParsInfo.xml", Database("2099-02-01T00:00:00", 7201));
  const auto at = crcBroken.find("7201");
  ASSERT_NE(at, std::string::npos);
  crcBroken[at] = '8';
  const std::pair<const char*, std::string> archives[] = {
      {"checksum", crcBroken},
      {"not a database", Zip(dir_ / "d.zip", {{"ParsInfo.xml", "<?xml version=\"1.0\"?><HTML/>"}})},
      {"code not a number",
       Zip(dir_ / "e.zip", {{"ParsInfo.xml", "<?xml version=\"1.0\"?><DATA buildDate=\"2099-03-01T00:00:00\">"
                                             "<PARS><PAR code=\"1\"/><PAR code=\"x1\"/></PARS></DATA>"}})},
      {"not XML", Zip(dir_ / "f.zip", {{"ParsInfo.xml", "\x01\x02garbage"}})},
  };
  for (const auto& [what, archive] : archives) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << good;
    dates_.clear();
    taken_.clear();
    server_.Serve("/updates/ParsInfo.zip", archive,
                  std::chrono::system_clock::to_time_t(ToTimePoint({2099, 6, 1, 0, 0, 0})));
    int handed = 0;
    TParsInfoManager m(ui_, [&](TParsInfoManager&, pugi::xml_document&, bool) { ++handed; }, file, false,
                       Store(), server_.Url("/updates/ParsInfo.zip"));
    bool reported = false, success = true;
    m.SetOnCheckDone([&](int, const std::string&, bool& ok, int result, const std::string* data) {
      EXPECT_EQ(result, updDownloaded) << what;
      fs::path unused;
      ok = data && m.UnPackAndSave(*data, dtZip, unused);
      success = ok;
      reported = true;
    });
    m.CheckForUpdates();
    ASSERT_TRUE(ui_.processUntil([&] { return reported; }, 20s)) << what;
    EXPECT_FALSE(success) << what;
    EXPECT_EQ(testing::ReadFileBytes(file), good) << what;
    EXPECT_EQ(handed, 1) << what;  // only the start
    // Refused once is enough: the check is done and this archive is not fetched again.
    EXPECT_EQ(dates_.count(1), 1u) << what;
    EXPECT_EQ(taken_.count(1), 1u) << what;
    for (const auto& e : fs::directory_iterator(dir_.Path()))  // no temporary file left
      EXPECT_EQ(e.path().string().find(".part"), std::string::npos) << e.path();
  }
}

// Archives built to hurt are refused before they replace the database: a
// member that unpacks past any database's size, a list with no parameters or
// far fewer than the one in use, a build date after the archive's own date or
// in the future. The old file stays, no reference date is stored, and the
// refusal is told.
TEST_F(Updates, HostileArchivesAreRefused) {
  const fs::path file = dir_ / "ParsInfo.xml";
  const int count = CompiledInParCount();
  const std::string current = Database(CompiledInDateText(), 7000, count);
  const TorxDateTime served{2030, 6, 1, 0, 0, 0};
  struct Case {
    const char* what;
    std::string member;
    TorxDateTime serverDate;
    std::string told;
  };
  const Case cases[] = {
      {"a member larger than any database",
       Database(CompiledInDateText(), 7000, count) + std::string(TUpdateManager::kMaxUnpacked, ' '), served,
       "Файл ParsInfo.xml в архиве слишком велик"},
      {"no parameters", Database(CompiledInDateText(), 7000, 0), served,
       "Обновление базы параметров отклонено: в ней нет параметров"},
      {"far fewer parameters", Database(CompiledInDateText(), 7000, count / 10), served,
       "Обновление базы параметров отклонено: в ней " + std::to_string(count / 10) + " параметров вместо " +
           std::to_string(count)},
      {"built after the archive's date", Database("2099-01-01T00:00:00", 7000, count), {2098, 1, 1, 0, 0, 0},
       "Обновление базы параметров отклонено: дата сборки позже даты архива"},
      {"built in the future", Database("2099-01-01T00:00:00", 7000, count), {2099, 6, 1, 0, 0, 0},
       "Обновление базы параметров отклонено: дата сборки ещё не наступила"},
  };
  for (const Case& c : cases) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << current;
    dates_.clear();
    taken_.clear();
    server_.Serve("/updates/ParsInfo.zip", Zip(dir_ / "h.zip", {{"ParsInfo.xml", c.member}}),
                  std::chrono::system_clock::to_time_t(ToTimePoint(c.serverDate)));
    TParsInfoManager m(ui_, {}, file, false, Store(), server_.Url("/updates/ParsInfo.zip"));
    std::vector<std::string> told;
    m.SetOnUpdateRefused([&told](const std::string& why) { told.push_back(why); });
    m.CheckForUpdates();
    EXPECT_TRUE(ui_.processUntil([&] { return !m.LastUpdateError().empty(); }, 20s)) << c.what << ": taken in";
    EXPECT_EQ(m.LastUpdateError(), c.told) << c.what;
    EXPECT_EQ(testing::ReadFileBytes(file), current) << c.what;
    // Told once: the check counts as done and the same archive is not
    // fetched again, neither the next hour nor the next day.
    EXPECT_EQ(told, std::vector<std::string>{c.told}) << c.what;
    EXPECT_EQ(taken_.count(1), 1u) << c.what;
    EXPECT_EQ(dates_.count(1), 1u) << c.what;
    dates_.clear();
    const std::size_t requests = server_.Requests().size();
    m.CheckForUpdates();
    EXPECT_TRUE(ui_.processUntil([&] { return dates_.count(1) == 1; }, 20s)) << c.what;
    EXPECT_EQ(server_.Requests().size(), requests + 1) << c.what << ": fetched again";
    EXPECT_EQ(told.size(), 1u) << c.what;
  }
}

// The date rules, against a fixed "now": a day of room for time zones, no
// more.
TEST(UpdateRefusal, BuildDatesAgainstTheArchiveAndToday) {
  const auto server = ToTimePoint({2027, 3, 10, 12, 0, 0});
  const auto now = ToTimePoint({2027, 3, 20, 12, 0, 0});
  const struct {
    const char* built;
    bool refused;
  } cases[] = {
      {"2027-03-10T12:00:00", false}, {"2027-03-11T10:00:00", false},  // within the room
      {"2027-03-12T12:00:00", true},                                     // two days after the archive
  };
  for (const auto& c : cases) {
    const std::string why = TParsInfoManager::UpdateRefusal(Database(c.built, 1, 3), 3, server, now);
    EXPECT_EQ(!why.empty(), c.refused) << c.built << ": " << why;
  }
  EXPECT_NE(TParsInfoManager::UpdateRefusal(Database("2027-03-22T12:00:00", 1, 3), 3, std::nullopt, now), "");
  EXPECT_EQ(TParsInfoManager::UpdateRefusal(Database("2027-03-21T00:00:00", 1, 3), 3, std::nullopt, now), "");
}

// After an archive has been taken in, its server date is the reference: the
// next day's check (and the next run's) does not fetch the same archive again.
TEST_F(Updates, TakenArchiveIsNotFetchedAgain) {
  const fs::path file = dir_ / "ParsInfo.xml";
  // The archive is stamped later than the build date of the database inside.
  const std::time_t stamped = std::chrono::system_clock::to_time_t(ToTimePoint({2099, 5, 1, 0, 0, 0}));
  server_.Serve("/updates/ParsInfo.zip",
                Zip(dir_ / "g.zip", {{"ParsInfo.xml", Database(CompiledInDateText(), 7300, CompiledInParCount())}}),
                stamped);
  int downloads = 0;
  auto onUpdate = [&](TParsInfoManager&, pugi::xml_document&, bool after) { downloads += after; };
  {
    TParsInfoManager m(ui_, onUpdate, file, false, Store(), server_.Url("/updates/ParsInfo.zip"));
    m.CheckForUpdates();
    ASSERT_TRUE(ui_.processUntil([&] { return downloads == 1; }, 20s));
    ASSERT_EQ(taken_.count(1), 1u);
    EXPECT_EQ(std::chrono::system_clock::to_time_t(taken_[1]), stamped);
    // The same run, a day later.
    dates_.clear();
    m.EnableAutoUpdate();
    ASSERT_TRUE(ui_.processUntil([&] { return dates_.count(1) == 1; }, 20s));
    EXPECT_EQ(server_.Requests().back(), "HEAD /updates/ParsInfo.zip");
  }
  // The next run: the database file is the one taken in, the archive the same.
  dates_.clear();
  const std::size_t before = server_.Requests().size();
  TParsInfoManager m(ui_, onUpdate, file, false, Store(), server_.Url("/updates/ParsInfo.zip"));
  m.EnableAutoUpdate();
  ASSERT_TRUE(ui_.processUntil([&] { return dates_.count(1) == 1; }, 20s));
  EXPECT_EQ(server_.Requests().size(), before + 1);  // HEAD only
  EXPECT_EQ(downloads, 1);
}

// A completion that shows a modal box runs the UI's event loop inside the
// hand-over, while the check's thread waits for it. A check asked for there
// (the hourly timer, the menu) must not join that thread: it is postponed
// and runs once the box is closed.
TEST_F(Updates, CheckAskedFromInsideACompletionIsPostponed) {
  server_.Serve("/updates/ParsInfo.zip", "zipdata",
                std::chrono::system_clock::to_time_t(ToTimePoint({2099, 1, 1, 0, 0, 0})));
  TUpdateManager m(ui_, 1, server_.Url("/updates/ParsInfo.zip"), TorxDateTime{2026, 1, 1, 0, 0, 0}, Store());
  int calls = 0;
  bool boxClosed = false;
  m.OnCheckDone = [&](int, const std::string&, bool& ok, int, const std::string*) {
    ++calls;
    ok = false;
    if (calls > 1) return;
    // The "modal box": a nested loop in which another check is asked for.
    ui_.post([&] { m.Check(); });
    ui_.processEventsFor(50ms);
    boxClosed = true;
  };
  m.Check();
  ASSERT_TRUE(ui_.processUntil([&] { return calls == 2; }, 20s));
  EXPECT_TRUE(boxClosed);
  // Two checks, one after the other; the second finds the archive the first
  // was handed (and refused) not newer, so asks no more than its date.
  EXPECT_EQ(server_.Requests().size(), 3u);
}

}  // namespace
}  // namespace kelmar
