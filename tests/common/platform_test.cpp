// The system calls behind common/platform.h, on both systems (the Windows
// suite compiles this file too and runs it under wine): stop requests from
// outside, local time under a set time zone, and files in a folder whose name
// is Cyrillic, as a technician's profile folder may be.
#include "common/platform.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#include <unistd.h>
#endif

#include "common/file_checks.h"
#include "common/path_text.h"

namespace kelmar {
namespace {

namespace fs = std::filesystem;

// A request as the system would send one from outside.
void SendStopRequest(int which) {
#ifdef _WIN32
  ASSERT_TRUE(::GenerateConsoleCtrlEvent(static_cast<DWORD>(which), 0)) << ::GetLastError();
#else
  ASSERT_EQ(::kill(::getpid(), which), 0);
#endif
}

#ifdef _WIN32
// Console events need a console: a run with its output in a pipe has none.
// scripts/test-windows.sh runs these tests again under a terminal and sets
// KELMAR_TEST_CONSOLE, so there they may not be skipped.
bool HasConsole() {
  DWORD mode = 0;
  return ::GetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}
#endif

bool WaitForStopRequest() {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!platform::StopRequested()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::yield();
  }
  return true;
}

TEST(PlatformStop, EveryRequestFromOutsideRaisesTheFlagAndNeverEndsTheProgram) {
#ifdef _WIN32
  // Ctrl+Break to the whole console is refused by wine; the handler treats both alike.
  const struct { int request; const char* name; } kCases[] = {{CTRL_C_EVENT, "Ctrl+C"}};
#else
  const struct { int request; const char* name; } kCases[] = {
      {SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}};
#endif
#ifdef _WIN32
  if (!HasConsole()) {
    if (std::getenv("KELMAR_TEST_CONSOLE")) FAIL() << "no console under a terminal";
    GTEST_SKIP() << "no console (scripts/test-windows.sh runs this under a terminal)";
  }
#endif
  platform::InstallStopRequests();
  platform::InstallStopRequests();  // again: still one handler
  for (const auto& c : kCases) {
    platform::SetStopRequested(false);
    platform::TakeStopWakeups();
    ASSERT_NO_FATAL_FAILURE(SendStopRequest(c.request)) << c.name;
    ASSERT_TRUE(WaitForStopRequest()) << c.name;
#ifndef _WIN32
    // The event loop's descriptor woke once, and is quiet once read.
    EXPECT_EQ(platform::TakeStopWakeups(), 1) << c.name;
    EXPECT_EQ(platform::TakeStopWakeups(), 0) << c.name;
#endif
  }
  platform::SetStopRequested(false);
  EXPECT_FALSE(platform::StopRequested());
}

#ifdef _WIN32
TEST(PlatformStop, OnlyTheEndOfTheSessionStopsTheWindow) {
  const struct { UINT message; WPARAM wParam; bool stops; } kCases[] = {
      {WM_QUERYENDSESSION, 0, true},
      {WM_ENDSESSION, TRUE, true},
      {WM_ENDSESSION, FALSE, false},  // the logoff was called off
      {WM_CLOSE, 0, false},           // the window's own close, which asks first
  };
  for (const auto& c : kCases) {
    MSG msg{};
    msg.message = c.message;
    msg.wParam = c.wParam;
    EXPECT_EQ(platform::IsStopMessage(&msg), c.stops) << c.message;
  }
  EXPECT_FALSE(platform::IsStopMessage(nullptr));
}

// NETAPI32 is loaded at run time; wine and every Windows answer with a group.
TEST(PlatformLanGroup, TheWorkstationNamesItsGroup) { EXPECT_FALSE(platform::LanGroup().empty()); }
#endif

// The folder of the program decides where its database lies beside it.
TEST(PlatformProgramFile, IsThisTestProgram) {
  const fs::path exe = platform::ProgramFile();
  EXPECT_TRUE(fs::is_regular_file(exe)) << PathText(exe);
  EXPECT_EQ(PathText(exe.filename()).rfind("test_", 0), 0u) << PathText(exe);
}

// The time zone for one test, given back afterwards.
class PlatformLocalTime : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* tz = std::getenv("TZ")) saved_ = tz;
  }
  void TearDown() override {
    platform::SetEnv("TZ", saved_.value_or(""));  // unset again when it was
    ApplyTimeZone();
  }
  static void ApplyTimeZone() {
#ifdef _WIN32
    ::_tzset();
#else
    ::tzset();
#endif
  }
  std::optional<std::string> saved_;
};

TEST_F(PlatformLocalTime, AMomentIsTheCalendarTimeOfTheZoneSet) {
  // "MSK-3": three hours east of UTC in the form both C libraries read.
  ASSERT_TRUE(platform::SetEnv("TZ", "MSK-3"));
  ASSERT_STREQ(std::getenv("TZ"), "MSK-3") << "the C library sees the variable set";
  ApplyTimeZone();
  const struct {
    std::time_t utc;
    int year, month, day, hour, minute, yearDay;
  } kCases[] = {
      {0, 1970, 1, 1, 3, 0, 0},
      // 2024-02-29 22:30 UTC: the next day (and month) here.
      {1709245800, 2024, 3, 1, 1, 30, 60},
      // 2023-12-31 21:00 UTC: the new year starts.
      {1704056400, 2024, 1, 1, 0, 0, 0},
  };
  for (const auto& c : kCases) {
    const std::tm tm = platform::LocalTime(c.utc);
    EXPECT_EQ(tm.tm_year + 1900, c.year) << c.utc;
    EXPECT_EQ(tm.tm_mon + 1, c.month) << c.utc;
    EXPECT_EQ(tm.tm_mday, c.day) << c.utc;
    EXPECT_EQ(tm.tm_hour, c.hour) << c.utc;
    EXPECT_EQ(tm.tm_min, c.minute) << c.utc;
    EXPECT_EQ(tm.tm_yday, c.yearDay) << c.utc;
  }
}

// A folder under the temporary one whose name is Cyrillic, removed afterwards.
class PlatformCyrillicFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() /
              PathFromText("kelmar-Иванов-" + std::to_string(platform::ProcessId()));
    fs::remove_all(folder_);
    ASSERT_TRUE(fs::create_directories(folder_));
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }
  fs::path In(const std::string& utf8) const { return folder_ / PathFromText(utf8); }
  fs::path folder_;
};

TEST_F(PlatformCyrillicFolder, NamesGoBetweenTextAndPathUnchanged) {
  for (const std::string text : {"Иванов", "C:/Users/Иванов/журнал.sqlite", "снимки/740 № 5.dev"}) {
    EXPECT_EQ(PathText(PathFromText(text)), text);
  }
  EXPECT_EQ(PathText(PathWithSuffix(In("журнал.sqlite"), "-wal").filename()), "журнал.sqlite-wal");
}

TEST_F(PlatformCyrillicFolder, AFileIsWrittenReadAtAnOffsetAndReplaced) {
  const fs::path file = In("образ.dev");
  const std::string bytes = "0123456789абв";
  const int out = platform::CreateNewForWriting(file);
  ASSERT_GE(out, 0) << errno;
  ASSERT_TRUE(platform::CloseFile(out));
  EXPECT_LT(platform::CreateNewForWriting(file), 0) << "a new file must not exist yet";
  EXPECT_EQ(errno, EEXIST);
  std::ofstream(file, std::ios::binary) << bytes;

  const int in = platform::OpenForReading(file);
  ASSERT_GE(in, 0) << errno;
  EXPECT_EQ(platform::FileSize(in), static_cast<std::int64_t>(bytes.size()));
  char got[8] = {};
  ASSERT_EQ(platform::ReadAt(in, got, 4, 6), 4);
  EXPECT_EQ(std::string(got, 4), "6789");
  // Another offset after the first: the reads do not depend on each other.
  ASSERT_EQ(platform::ReadAt(in, got, 2, 1), 2);
  EXPECT_EQ(std::string(got, 2), "12");
  EXPECT_EQ(platform::ReadAt(in, got, sizeof got, bytes.size()), 0) << "at the end";
  EXPECT_TRUE(platform::CloseFile(in));

  const fs::path other = In("копия.dev");
  std::ofstream(other, std::ios::binary) << "old";
  ASSERT_TRUE(platform::RenameReplacing(file, other)) << errno;
  EXPECT_FALSE(fs::exists(file));
  std::string read, err;
  ASSERT_TRUE(ReadRegularFile(other, 1024, read, err)) << err;
  EXPECT_EQ(read, bytes);
  EXPECT_TRUE(platform::CanWriteInFolder(folder_));
}

TEST_F(PlatformCyrillicFolder, WrittenInOneStepAndNamedInTheMessages) {
  const fs::path file = In("база") / PathFromText("ParsInfo.xml");
  fs::create_directories(file.parent_path());
  std::string err;
  ASSERT_TRUE(WriteFileAtomically(file, "<DATA/>", err)) << err;
  std::string read;
  ASSERT_TRUE(ReadRegularFile(file, 1024, read, err)) << err;
  EXPECT_EQ(read, "<DATA/>");
  // Only the file: no temporary one is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);
  // A message names the file as the user wrote it.
  EXPECT_FALSE(ReadRegularFile(In("нет такого.dev"), 1024, read, err));
  EXPECT_NE(err.find("нет такого.dev"), std::string::npos) << err;
  EXPECT_NE(err.find("Иванов"), std::string::npos) << err;
}

TEST_F(PlatformCyrillicFolder, AHeldFileStaysUntilItsRunLetsGo) {
  platform::THeldFile held = platform::CreateHeldFile(PathText(folder_), "обмен-", ".log");
  ASSERT_NE(held.handle, -1) << held.path;
  const fs::path file = PathFromText(held.path);
  EXPECT_TRUE(fs::exists(file));
  EXPECT_EQ(file.parent_path(), folder_);
  EXPECT_FALSE(platform::RemoveUnlessHeld(file));
  platform::RemoveHeldFile(held);
  EXPECT_FALSE(fs::exists(file));
}

}  // namespace
}  // namespace kelmar
