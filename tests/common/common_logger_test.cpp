/*
 * Drives TCommonLogger against real files in a fresh temporary folder, with the logger's clock
 * replaced by a time the test sets by hand, so time stamps and file names are exact. The line
 * cases check every writing method byte for byte in code page 1251 with CR LF endings. Later tests
 * cover file handling: clearing, code pages and byte-order marks, generated names, a new file at
 * MaxSize, continuing an earlier file, one folder per day, deleting old files past MaxTotalSize,
 * banners and open failures. Others check that the file-change callback reaches the dispatcher's
 * thread, that a reader sees lines at once, that new files get mode 0600, and the defaults and
 * folder normalisation.
 */
#include "common/common_logger.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "common/cp1251.h"
#include "common/event_loop_dispatcher.h"

namespace kelmar {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using TimePoint = std::chrono::system_clock::time_point;

// Builds a local time through std::mktime, with tm_isdst -1 so the C library decides whether
// summer time applies; milliseconds are added afterwards because time_t holds whole seconds.
TimePoint LocalTime(int y, int mo, int d, int h, int mi, int s, int ms = 0) {
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  tm.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&tm)) +
         std::chrono::milliseconds(ms);
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // Binary mode keeps CR LF pairs and any raw bytes exactly as written.
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  // The temporary stream closes at the end of the statement, so the bytes are on disk before the
  // test goes on.
  std::ofstream(path, std::ios::binary) << bytes;
}

// Names and sizes of the files below a folder, relative to it.
std::map<std::string, std::uintmax_t> ListFiles(const fs::path& root) {
  std::map<std::string, std::uintmax_t> files;
  // Recursive, so files in sub-folders such as day folders are listed too; folders themselves are
  // left out.
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (e.is_regular_file()) files[fs::relative(e.path(), root).string()] = e.file_size();
  }
  return files;
}

// A fresh temp folder and a clock the test moves by hand.
class LoggerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the XXXXXX in place with a unique suffix and creates the folder, so each
    // test gets its own.
    std::string tmpl = (fs::temp_directory_path() / "kelmar-logger-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    // The error_code overload keeps TearDown from throwing if removal fails.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // An active logger writing to dir_ (or a sub-folder) with the test's clock.
  std::unique_ptr<TCommonLogger> MakeLogger(const std::string& prefix = "log_",
                                            const fs::path& sub = {}) {
    // The last argument makes the logger active from the start.
    auto logger = std::make_unique<TCommonLogger>((dir_ / sub).string(), prefix, true);
    // The clock returns now_ whenever the logger asks, so a test moves time by changing now_; the
    // lambda captures this, so the logger must not outlive the fixture.
    logger->SetClock([this] { return now_; });
    return logger;
  }

  fs::path dir_;
  // This fixed start, 12:04:31.507 local time, is what the expected time stamps and generated
  // names show.
  TimePoint now_ = LocalTime(2024, 3, 5, 12, 4, 31, 507);
};

struct TLineCase {
  const char* name;
  std::function<void(TCommonLogger&)> write;
  std::string expected;
};

TEST_F(LoggerTest, LineFormats) {
  const std::string bytes5("\x01\x02\x03\x04\x05", 5);
  const std::string bytes123(123, '\x00');
  std::string hex123 = "00";
  for (int i = 1; i < 123; ++i) hex123 += " 00";
  const std::uint8_t raw[] = {0x01, 0x02};

  const TLineCase cases[] = {
      {"timed line with delimiter, Russian in code page 1251",
       [](TCommonLogger& l) { l.AddStr("Порт открыт (19200-8-N-1)", true, "**"); },
       "12:04:31.507 ** \xCF\xEE\xF0\xF2 \xEE\xF2\xEA\xF0\xFB\xF2 (19200-8-N-1)\r\n"},
      {"untimed line: a space, the delimiter, a space, the text",
       [](TCommonLogger& l) { l.AddStr("Запись параметров", false, "**"); },
       " ** " + Utf8ToCp1251("Запись параметров") + "\r\n"},
      {"timed line without delimiter", [](TCommonLogger& l) { l.AddStr("x"); },
       "12:04:31.507x\r\n"},
      {"simple line", [](TCommonLogger& l) { l.AddStrSimple("abc"); }, "abc\r\n"},
      {"formatted line", [](TCommonLogger& l) { l.AddStrFmt(true, "**", "%s=%03d", "n", 7); },
       "12:04:31.507 ** n=007\r\n"},
      {"date in time stamp",
       [](TCommonLogger& l) {
         // The date goes in front of the time, in day.month.year order.
         l.SetDateInTimestamp(true);
         l.AddStr("x", true, "**");
       },
       "05.03.2024 12:04:31.507 ** x\r\n"},
      {"request", [](TCommonLogger& l) { l.AddHexData("\xD0\x15\x01\x63", true); },
       "12:04:31.507 >> D0 15 01 63\r\n"},
      {"empty reply", [](TCommonLogger& l) { l.AddHexData("", false); }, "12:04:31.507 << \r\n"},
      {"reply with prefix", [](TCommonLogger& l) { l.AddHexData("\x0A\xFF", false, "RX "); },
       "12:04:31.507 << RX 0A FF\r\n"},
      {"literal delimiter is not taken for the direction",
       [](TCommonLogger& l) { l.AddHexData(std::string("\x0A\xFF"), "**"); },
       "12:04:31.507 ** 0A FF\r\n"},
      {"pointer with delimiter and prefix",
       [&](TCommonLogger& l) { l.AddHexData(raw, sizeof raw, "##", "p "); },
       "12:04:31.507 ## p 01 02\r\n"},
      {"pointer request", [&](TCommonLogger& l) { l.AddHexData(raw, sizeof raw, true); },
       "12:04:31.507 >> 01 02\r\n"},
      {"size mark of 5 bytes",
       [&](TCommonLogger& l) {
         // The size mark follows the direction marker and counts the bytes.
         l.SetUseSizeForHexData(true);
         l.AddHexData(bytes5, true);
       },
       "12:04:31.507 >> [5]   01 02 03 04 05\r\n"},
      {"size mark of 123 bytes",
       [&](TCommonLogger& l) {
         // With 123 bytes the mark is three digits; marks are padded to six characters, so "[5]
         // " and "[123] " line up.
         l.SetUseSizeForHexData(true);
         l.AddHexData(bytes123, false);
       },
       "12:04:31.507 << [123] " + hex123 + "\r\n"},
      {"size mark of an empty reply, then the prefix",
       [](TCommonLogger& l) {
         l.SetUseSizeForHexData(true);
         // An empty reply still gets the mark [0], and the prefix follows it.
         l.AddHexData("", false, "p:");
       },
       "12:04:31.507 << [0]   p:\r\n"},
      {"size mark with a delimiter word",
       [](TCommonLogger& l) {
         l.SetUseSizeForHexData(true);
         // The delimiter overload takes the same size mark as the direction overload.
         l.AddHexData("\x0A\xFF", "**");
       },
       "12:04:31.507 ** [2]   0A FF\r\n"},
      {"hidden bytes of a request",
       [&](TCommonLogger& l) { l.AddMaskedHexData(bytes5, ">>", {{1, 3}}); },
       "12:04:31.507 >> 01 ****** 05\r\n"},
      {"hidden bytes with the size mark: the bytes sent are counted",
       [&](TCommonLogger& l) {
         // Hidden bytes still count in the size mark: all five are masked, yet it shows [5].
         l.SetUseSizeForHexData(true);
         l.AddMaskedHexData(bytes5, "##", {{0, 5}});
       },
       "12:04:31.507 ## [5]   ******\r\n"},
      {"title", [](TCommonLogger& l) { l.AddTitleStr("Title", "Body", true, "**"); },
       "\r\n12:04:31.507 ** Title\r\nBody\r\n"},
      {"title without time", [](TCommonLogger& l) { l.AddTitleStr("T", "B", false); },
       "\r\nT\r\nB\r\n"},
      {"pending empty lines go in front of the next line only",
       [](TCommonLogger& l) {
         l.AddEmptyLine();
         l.AddEmptyLine();
         l.AddStrSimple("a");
         l.AddStrSimple("b");
       },
       "\r\n\r\na\r\nb\r\n"},
      {"raw bytes as they are, after a pending empty line",
       [](TCommonLogger& l) {
         l.AddEmptyLine();
         // Raw data goes out with its embedded zero byte and no line end, yet still takes the
         // pending empty line first.
         l.AddRawData("a\0\xFF", 3);
       },
       std::string("\r\na\0\xFF", 5)},
  };
  // The index gives every case a distinct file name, and each case gets a fresh logger, so no
  // setting carries over.
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto logger = MakeLogger();
    const std::string name = "case" + std::to_string(index++) + ".txt";
    logger->SetFileName(name);
    c.write(*logger);
    EXPECT_EQ(ReadFile(dir_ / name), c.expected);
    // CurrentSize counts the bytes written, so it matches the expected length exactly.
    EXPECT_EQ(logger->CurrentSize(), static_cast<std::int64_t>(c.expected.size()));
  }
}

TEST(CommonLogger, BufToHex) {
  // Bytes come out as upper-case hex pairs separated by single spaces, and an empty buffer gives
  // nothing.
  EXPECT_EQ(TCommonLogger::BufToHex("\x0A\xFF"), "0A FF");
  EXPECT_EQ(TCommonLogger::BufToHex(""), "");
  EXPECT_EQ(TCommonLogger::BufToHex(std::string("\x00\xab\x10", 3)), "00 AB 10");
}

// A hidden run is one "******" whatever its length, so neither the bytes nor
// how many they are can be read; overlapping and touching ranges are one run.
TEST(CommonLogger, MaskedHex) {
  const std::string bytes("\x7F\x01\x02\x03\x04\x05", 6);
  const struct {
    TByteRanges hidden;
    const char* expected;
  } cases[] = {
      {{}, "7F 01 02 03 04 05"},
      {{{1, 2}}, "7F ****** 03 04 05"},
      {{{1, 1}, {2, 1}}, "7F ****** 03 04 05"},
      {{{1, 2}, {2, 2}}, "7F ****** 04 05"},
      {{{1, 1}, {3, 1}}, "7F ****** 02 ****** 04 05"},
      {{{0, 1}, {5, 1}}, "****** 01 02 03 04 ******"},
      {{{4, 100}}, "7F 01 02 03 ******"},  // a range past the end stops there
      {{{9, 2}, {2, 0}}, "7F 01 02 03 04 05"},
  };
  // Ranges are (start, length) pairs: {1,2} and {2,2} overlap into bytes 1..3, while {9,2} starts
  // past the end and {2,0} has no length, so neither hides anything.
  for (const auto& c : cases) EXPECT_EQ(TCommonLogger::MaskedHex(bytes, c.hidden), c.expected);
}

TEST(CommonLogger, TimeTexts) {
  const TimePoint t = LocalTime(2024, 1, 2, 9, 5, 3, 7);
  // Every part is zero-padded, so 7 ms becomes 007.
  EXPECT_EQ(TCommonLogger::Time2Str(t), "09:05:03.007");
  EXPECT_EQ(TCommonLogger::DateTime2Str(t), "02.01.2024 09:05:03.007");
  const std::regex time(R"(\d\d:\d\d:\d\d\.\d\d\d)");
  // The Now variants read the real clock, so only their shape is checked.
  EXPECT_TRUE(std::regex_match(TCommonLogger::NowTime2Str(), time));
  const std::regex dateTime(R"(\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d\.\d\d\d)");
  EXPECT_TRUE(std::regex_match(TCommonLogger::NowDateTime2Str(), dateTime));
}

TEST_F(LoggerTest, InactiveLoggerWritesNothingAndOpensNothing) {
  auto logger = MakeLogger("log_", "sub");
  // While inactive nothing is opened, so even the sub folder is never created.
  logger->SetActive(false);
  logger->AddStr("a", true, "**");
  logger->AddStrSimple("a");
  logger->AddStrFmt(true, "", "%d", 1);
  logger->AddTitleStr("t", "s");
  logger->AddHexData("\x01", true);
  logger->AddHexData("\x01", "**");
  logger->AddEmptyLine();
  logger->AddRawData("x", 1);
  EXPECT_FALSE(logger->IsOpened());
  EXPECT_FALSE(fs::exists(dir_ / "sub"));

  logger->SetActive(true);
  logger->SetFileName("run.txt");
  logger->AddStrSimple("x");  // no empty line left over from the inactive time
  EXPECT_EQ(ReadFile(dir_ / "sub" / "run.txt"), "x\r\n");

  // Turning the logger off closes the file, and later lines are dropped.
  logger->SetActive(false);
  EXPECT_FALSE(logger->IsOpened());
  logger->AddStrSimple("y");
  EXPECT_EQ(ReadFile(dir_ / "sub" / "run.txt"), "x\r\n");
}

TEST_F(LoggerTest, ClearEmptiesTheFileAndWritingGoesOnAtItsStart) {
  auto logger = MakeLogger();
  logger->SetFileName("run.txt");
  logger->AddStr("first line", true, "**");
  logger->AddHexData("\x01\x02", true);
  // Clear empties the file without closing it, and the size count starts again from 0.
  logger->Clear();
  EXPECT_TRUE(logger->IsOpened());
  EXPECT_EQ(fs::file_size(dir_ / "run.txt"), 0u);
  EXPECT_EQ(logger->CurrentSize(), 0);
  logger->AddStrSimple("X");
  EXPECT_EQ(ReadFile(dir_ / "run.txt"), "X\r\n");
  EXPECT_EQ(logger->CurrentSize(), 3);
}

TEST_F(LoggerTest, CodePages) {
  struct TCase {
    std::uint32_t codePage;
    std::string expectedLine;  // "Я€a𝄞" and the line end
    std::string bom;
  };
  // Code page 1251 writes no mark and puts ? for the character it cannot hold; 65001 starts with
  // the UTF-8 mark and 1200 with FF FE, writing every character, the line end included, as
  // little-endian 16-bit units, the character beyond 16 bits as two.
  const TCase cases[] = {
      {1251, "\xDF\x88" "a?\r\n", ""},
      {65001, "Я€a𝄞\r\n", "\xEF\xBB\xBF"},
      {1200, std::string("\x2F\x04\xAC\x20\x61\x00\x34\xD8\x1E\xDD\x0D\x00\x0A\x00", 14),
       "\xFF\xFE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.codePage);
    auto logger = MakeLogger();
    const std::string name = "cp" + std::to_string(c.codePage) + ".txt";
    logger->SetFileName(name);
    logger->SetCodePage(c.codePage);
    logger->AddStrSimple("Я€a𝄞");
    // Closing and writing again appends to the same file rather than starting a new one.
    logger->Close();
    logger->AddStrSimple("Я€a𝄞");  // a non-empty file gets no second mark
    EXPECT_EQ(ReadFile(dir_ / name), c.bom + c.expectedLine + c.expectedLine);
  }

  auto logger = MakeLogger();
  logger->SetFileName("switch.txt");
  ASSERT_TRUE(logger->Open());
  // Changing the code page closes an open file.
  logger->SetCodePage(65001);
  EXPECT_FALSE(logger->IsOpened());
}

TEST_F(LoggerTest, GeneratedFileNames) {
  struct TCase {
    bool dateInName;
    std::string ext;
    std::string expected;
  };
  const TCase cases[] = {
      {true, ".txt", "log_2024.03.05_12.04.31.txt"},
      {false, ".txt", "log_12.04.31.txt"},
      {true, ".log", "log_2024.03.05_12.04.31.log"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    auto logger = MakeLogger();
    // Without a file name, Open builds one from the prefix, the date if enabled, the clock time
    // and the extension.
    logger->SetDateInFileName(c.dateInName);
    logger->SetFileExt(c.ext);
    std::string reported;
    // The callback receives the full path of the file just opened.
    logger->SetOnFileChanged([&](ICommonLogger*, const std::string& f) { reported = f; });
    ASSERT_TRUE(logger->Open());
    EXPECT_EQ(reported, (dir_ / c.expected).string());
    EXPECT_TRUE(fs::exists(dir_ / c.expected));
  }
}

TEST_F(LoggerTest, MaxSizeStartsANewFileAtTheNextWrite) {
  auto logger = MakeLogger();
  // Lines are 12 bytes and the limit is 30: three lines make 36, which reaches the limit, so the
  // fourth line opens a new file named after its own second.
  logger->SetMaxSize(30);
  std::vector<std::string> opened;
  logger->SetOnFileChanged([&](ICommonLogger*, const std::string& f) { opened.push_back(f); });
  for (int i = 0; i < 7; ++i) {
    now_ += 1s;
    logger->AddStrSimple("0123456789");  // 12 bytes a line
  }
  const std::map<std::string, std::uintmax_t> expected = {
      {"log_2024.03.05_12.04.32.txt", 36},  // the third line reached 30
      {"log_2024.03.05_12.04.35.txt", 36},
      {"log_2024.03.05_12.04.38.txt", 12},
  };
  EXPECT_EQ(ListFiles(dir_), expected);
  ASSERT_EQ(opened.size(), 3u);
  EXPECT_EQ(opened[2], (dir_ / "log_2024.03.05_12.04.38.txt").string());
}

TEST_F(LoggerTest, ContinuePrevFileReopensTheOneSmallerFile) {
  struct TCase {
    const char* name;
    std::map<std::string, std::string> files;
    std::string expectedFile;
  };
  const std::string generated = "log_2024.03.05_12.04.31.txt";
  const TCase cases[] = {
      {"one smaller file",
       {{"log_full.txt", std::string(60, 'f')},
        {"log_small.txt", "old\r\n"},
        {"other.txt", "o"},
        {"log_x.dat", "d"}},
       "log_small.txt"},
      {"two smaller files", {{"log_a.txt", "a"}, {"log_b.txt", "b"}}, generated},
      {"no smaller file", {{"log_full.txt", std::string(50, 'f')}}, generated},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_ / "prev");
    for (const auto& [name, bytes] : c.files) WriteFile(dir_ / "prev" / name, bytes);
    auto logger = MakeLogger("log_", "prev");
    // Only files with the prefix and the .txt extension are candidates, and a file of exactly 50
    // bytes is not smaller than MaxSize.
    logger->SetMaxSize(50);
    // A single smaller file is appended to; with two candidates a generated file is started
    // instead.
    logger->SetContinuePrevFile(true);
    logger->AddStrSimple("new");
    const auto it = c.files.find(c.expectedFile);
    const std::string before = it == c.files.end() ? "" : it->second;
    EXPECT_EQ(ReadFile(dir_ / "prev" / c.expectedFile), before + "new\r\n");
    // The size count includes what the file already held, plus five bytes for "new" and its line
    // end.
    EXPECT_EQ(logger->CurrentSize(), static_cast<std::int64_t>(before.size() + 5));
  }
}

TEST_F(LoggerTest, DayInDirReopensInTheNewDaysFolderAfterMidnight) {
  now_ = LocalTime(2024, 3, 5, 23, 59, 59, 900);
  auto logger = MakeLogger();
  // Files go into a folder named after the day, and a write after midnight opens a new file in the
  // next day's folder.
  logger->SetDayInDir(true);
  int opens = 0;
  logger->SetOnFileChanged([&](ICommonLogger*, const std::string&) { ++opens; });
  logger->AddStrSimple("a");
  // At .950 it is still the same day, so b goes into the first file.
  now_ += 50ms;
  logger->AddStrSimple("b");
  now_ += 200ms;  // 00:00:00.150 of the next day
  logger->AddStrSimple("c");
  EXPECT_EQ(opens, 2);
  EXPECT_EQ(ReadFile(dir_ / "2024.03.05" / "log_2024.03.05_23.59.59.txt"), "a\r\nb\r\n");
  EXPECT_EQ(ReadFile(dir_ / "2024.03.06" / "log_2024.03.06_00.00.00.txt"), "c\r\n");
}

// The oldest files by modification time go first, across sub-folders and only among files with the
// prefix and .txt; with 250, deleting the oldest leaves 300, still at least 250, so the next goes
// too, leaving 200.
TEST_F(LoggerTest, MaxTotalSizeDeletesTheOldestFiles) {
  struct TCase {
    std::int64_t maxTotal;
    std::vector<std::string> gone;
  };
  // Log files of 100 bytes each plus MaxSize 100: 400 in all.
  const TCase cases[] = {
      {0, {}},                                // no limit
      {401, {}},                              // below it
      {400, {"day/log_1.txt"}},               // reaching the limit deletes the oldest
      {250, {"day/log_1.txt", "log_2.txt"}},  // until below it
  };
  // The file clock sets the modification times, so ages of 3, 2 and 1 hours fix the order of
  // deletion.
  const auto base = fs::file_time_type::clock::now();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.maxTotal);
    fs::remove_all(dir_ / "total");
    const fs::path root = dir_ / "total";
    const std::pair<const char*, int> files[] = {
        {"day/log_1.txt", 3}, {"log_2.txt", 2}, {"log_3.txt", 1}};
    for (const auto& [name, hoursAgo] : files) {
      WriteFile(root / name, std::string(100, 'x'));
      fs::last_write_time(root / name, base - std::chrono::hours(hoursAgo));
    }
    WriteFile(root / "other.txt", std::string(1000, 'o'));  // not ours
    WriteFile(root / "log_4.dat", std::string(1000, 'd'));  // not a .txt
    auto logger = MakeLogger("log_", "total");
    logger->SetFileName("current_run.txt");
    logger->SetMaxSize(100);
    logger->SetMaxTotalSize(c.maxTotal);
    // Deleting happens as Open runs, before anything is written.
    ASSERT_TRUE(logger->Open());

    for (const char* name : {"day/log_1.txt", "log_2.txt", "log_3.txt"}) {
      const bool deleted = std::find(c.gone.begin(), c.gone.end(), name) != c.gone.end();
      EXPECT_EQ(fs::exists(root / name), !deleted) << name;
    }
    EXPECT_EQ(fs::exists(root / "day"), c.gone.empty());  // an emptied folder goes too
    EXPECT_TRUE(fs::exists(root / "other.txt"));
    EXPECT_TRUE(fs::exists(root / "log_4.dat"));
    EXPECT_TRUE(fs::exists(root / "current_run.txt"));
  }
}

TEST_F(LoggerTest, BannerStartsANewFile) {
  auto logger = MakeLogger();
  logger->SetFileName("run.txt");
  // Leading spaces and tabs are trimmed but the trailing space stays, and an empty line follows
  // the banner.
  logger->SetBanner(" \tЖурнал обмена ");
  const std::string banner = Utf8ToCp1251("Журнал обмена ") + "\r\n";
  logger->AddStrSimple("first");
  EXPECT_EQ(ReadFile(dir_ / "run.txt"), banner + "\r\nfirst\r\n");

  logger->Close();
  logger->AddStrSimple("second");  // the file is not new: no banner
  EXPECT_EQ(ReadFile(dir_ / "run.txt"), banner + "\r\nfirst\r\nsecond\r\n");

  logger->Close();
  logger->SetContinuePrevFile(true);  // a continued file gets the banner again
  logger->AddStrSimple("third");
  EXPECT_EQ(ReadFile(dir_ / "run.txt"),
            banner + "\r\nfirst\r\nsecond\r\n" + banner + "\r\nthird\r\n");
}

TEST_F(LoggerTest, FileChangedIsDeliveredOnTheUiThread) {
  TEventLoopDispatcher ui;
  auto logger = MakeLogger();
  logger->SetFileName("run.txt");
  // With a dispatcher set, the file-change callback is posted to it when Open runs on another
  // thread.
  logger->SetDispatcher(&ui);
  std::atomic<int> calls{0};
  std::thread::id calledOn;
  std::string name;
  ICommonLogger* sender = nullptr;
  logger->SetOnFileChanged([&](ICommonLogger* s, const std::string& f) {
    calledOn = std::this_thread::get_id();
    name = f;
    sender = s;
    ++calls;
  });

  // The worker only opens the file; the callback waits until this thread processes the
  // dispatcher's queue.
  std::thread worker([&] { EXPECT_TRUE(logger->Open()); });
  worker.join();
  EXPECT_EQ(calls, 0);  // queued, not called on the worker
  // processUntil runs queued work on this thread until calls reaches 1 or ten seconds pass.
  ASSERT_TRUE(ui.processUntil([&] { return calls == 1; }, 10s));
  EXPECT_EQ(calledOn, std::this_thread::get_id());
  EXPECT_EQ(name, (dir_ / "run.txt").string());
  EXPECT_EQ(sender, logger.get());

  ASSERT_TRUE(logger->Open());  // on the UI thread: before Open returns
  EXPECT_EQ(calls, 2);
}

TEST_F(LoggerTest, AReaderSeesTheLinesWhileTheFileIsOpen) {
  auto logger = MakeLogger();
  logger->SetFileName("run.txt");
  logger->AddStrSimple("one");
  // The viewer opens the file while the logger still holds it, so the first line must already be
  // on disk.
  std::ifstream viewer(dir_ / "run.txt", std::ios::binary);
  ASSERT_TRUE(viewer.is_open());
  std::string line;
  std::getline(viewer, line);
  EXPECT_EQ(line, "one\r");

  logger->AddStrSimple("two");
  // clear() drops any end-of-file state left from the first read, so the stream can read the line
  // added since.
  viewer.clear();
  std::getline(viewer, line);
  EXPECT_EQ(line, "two\r");
  EXPECT_TRUE(logger->IsOpened());
}

TEST_F(LoggerTest, AFileThatCannotBeOpenedDropsLines) {
  // A plain file where a folder is needed, a folder where a file is needed, and a FIFO give three
  // ways for Open to fail.
  WriteFile(dir_ / "plain", "p");
  fs::create_directories(dir_ / "adir");
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  struct TCase {
    fs::path fileName;
    std::string err;
  };
  // Paths in the messages stand in double quotes.
  const auto q = [](const fs::path& p) { return "\"" + p.string() + "\""; };
  const TCase cases[] = {
      // the folder cannot be created
      {dir_ / "plain" / "sub" / "run.txt", "Не удалось создать папку " + q(dir_ / "plain" / "sub")},
      {dir_ / "adir", "Файл " + q(dir_ / "adir") + " является папкой"},
      // a FIFO or a device node would swallow the log, or block its writer
      {dir_ / "fifo", "Файл " + q(dir_ / "fifo") + " не является обычным файлом"},
      {"/dev/full", "Файл \"/dev/full\" не является обычным файлом"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fileName);
    auto logger = MakeLogger();
    logger->SetFileName(c.fileName.string());
    // Open returns false and LastOpenError keeps the reason; lines written afterwards are dropped
    // without opening anything, and the size stays 0.
    EXPECT_FALSE(logger->Open());
    EXPECT_EQ(logger->LastOpenError(), c.err);
    logger->AddStr("dropped", true, "**");
    logger->AddHexData("\x01", false);
    EXPECT_FALSE(logger->IsOpened());
    EXPECT_EQ(logger->CurrentSize(), 0);

    logger->SetFileName((dir_ / "good.txt").string());
    EXPECT_TRUE(logger->Open());
    // A successful Open clears the previous error.
    EXPECT_EQ(logger->LastOpenError(), "");
  }
}

// The log carries the passwords sent: only its owner may read it, whatever
// the process's umask lets through.
TEST_F(LoggerTest, NewFileIsReadableOnlyByItsOwner) {
  // umask(0) takes the process mask out of the result, so mode 0600 can only come from the logger
  // itself; the old mask is restored afterwards.
  const mode_t old = ::umask(0);
  auto logger = MakeLogger();
  logger->SetFileName("run.txt");
  logger->AddStrSimple("one");
  ::umask(old);
  struct stat st {};
  ASSERT_EQ(::stat((dir_ / "run.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(CommonLogger, PropertiesOnCreationAndPaths) {
  // A trailing slash is added to the folder on creation.
  TCommonLogger logger("/var/tmp/x", "p_", true);
  EXPECT_EQ(logger.Dir(), "/var/tmp/x/");
  EXPECT_EQ(logger.Prefix(), "p_");
  EXPECT_TRUE(logger.Active());
  EXPECT_EQ(logger.FileName(), "");
  // Code page 1251 and the .txt extension are the defaults.
  EXPECT_EQ(logger.CodePage(), 1251u);
  EXPECT_FALSE(logger.DateInTimestamp());
  EXPECT_FALSE(logger.UseSizeForHexData());
  EXPECT_TRUE(logger.DateInFileName());
  EXPECT_EQ(logger.FileExt(), ".txt");
  EXPECT_EQ(logger.MaxSize(), 0);
  EXPECT_FALSE(logger.ContinuePrevFile());
  EXPECT_FALSE(logger.DayInDir());
  EXPECT_EQ(logger.MaxTotalSize(), 0);
  EXPECT_EQ(logger.Banner(), "");
  EXPECT_FALSE(logger.IsOpened());

  // Relative and empty folders are resolved against the program's folder, found through
  // /proc/self/exe, rather than the working directory; dot segments are removed and a trailing
  // slash added.
  const std::string programDir = fs::read_symlink("/proc/self/exe").parent_path().string();
  const std::pair<std::string, std::string> dirs[] = {
      {"/a/b", "/a/b/"},
      {"/a/b/", "/a/b/"},
      {"/a/./c/../b", "/a/b/"},
      {"logs", programDir + "/logs/"},
      {"", programDir + "/"},
  };
  for (const auto& [value, expected] : dirs) {
    logger.SetDir(value);
    EXPECT_EQ(logger.Dir(), expected) << value;
  }

  // A file name with a folder splits into Dir and FileName.
  logger.SetFileName("/x/y/run.txt");
  EXPECT_EQ(logger.Dir(), "/x/y/");
  EXPECT_EQ(logger.FileName(), "run.txt");
  logger.SetFileName("other.txt");  // no folder: Dir stays
  EXPECT_EQ(logger.Dir(), "/x/y/");
  EXPECT_EQ(logger.FileName(), "other.txt");
}

}  // namespace
}  // namespace kelmar
