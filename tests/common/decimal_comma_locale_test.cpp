// The test helper that builds a decimal-comma locale when the system lacks
// one: test programs run in parallel and all of them need it at once.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "support/decimal_comma_locale.h"
#include "support/temp_dir.h"

namespace kelmar::testing {
namespace {

// What a fresh program sees as the decimal point of ru_RU.UTF-8 from dir.
std::string DecimalPointFrom(const std::filesystem::path& dir) {
  const std::string cmd = "LC_ALL=ru_RU.UTF-8 LOCPATH='" + dir.string() +
                          "' locale decimal_point 2>/dev/null";
  std::string out;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    std::array<char, 64> buf{};
    while (std::fgets(buf.data(), buf.size(), p)) out += buf.data();
    ::pclose(p);
  }
  return out;
}

pid_t BuildAndCheckInChild(const std::filesystem::path& dir) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    DecimalCommaLocale::EnsureBuilt(dir);
    ::_exit(DecimalPointFrom(dir) == ",\n" ? 0 : 1);
  }
  return pid;
}

TEST(DecimalCommaLocaleHelper, ProgramsBuildingAtOnceEachFindAWholeLocale) {
  TempDir tmp;
  const auto dir = tmp / "locales";
  std::vector<pid_t> children{BuildAndCheckInChild(dir)};
  // The others start while the first is still at work, as parallel test
  // programs do; at the latest when it has finished.
  const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int firstStatus = -1;
  while (std::chrono::steady_clock::now() < bound && !std::filesystem::exists(dir / "ru_RU.UTF-8")) {
    if (::waitpid(children[0], &firstStatus, WNOHANG) == children[0]) break;
    std::this_thread::yield();
  }
  for (int i = 0; i < 3; ++i) children.push_back(BuildAndCheckInChild(dir));
  for (std::size_t i = 0; i < children.size(); ++i) {
    int status = firstStatus;
    if (i > 0 || status == -1) ::waitpid(children[i], &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "program " << i;
  }
  // Nothing half-built is left behind under a private name.
  for (const auto& e : std::filesystem::directory_iterator(dir))
    EXPECT_EQ(e.path().filename(), "ru_RU.UTF-8");
}

}  // namespace
}  // namespace kelmar::testing
