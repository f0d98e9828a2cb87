// Shared by the command line suites: running kelmar740-cli in-process or as
// a program, the simulator program, and a journal folder of the suite's own.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include <nlohmann/json.hpp>

#include "apps/cli/cli_app.h"
#include "apps/cli/cli_options.h"
#include "apps/cli/stop_signals.h"
#include "image/xml_tree.h"
#include "common/user_folders.h"
#include "model/snapshot.h"
#include "sim/demo.h"
#include "support/sim_process.h"
#include "support/temp_dir.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <future>
#include <chrono>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <thread>

#include <poll.h>

#include "protocols/proto_orvex.h"
#include "transport/canal.h"
#include "transport/my_com_port.h"

#include "apps/cli/progress_line.h"

namespace kelmar {


// Every command that writes records it in the user's journal of changes: the
// suite's own, never the user's.
class JournalHome : public ::testing::Environment {
 public:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("kelmar-cli-journal-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    ::setenv("XDG_DATA_HOME", dir_.c_str(), 1);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

 private:
  std::filesystem::path dir_;
};
// Registered once for the whole program.
inline const auto* const kJournalHome = ::testing::AddGlobalTestEnvironment(new JournalHome);


// A device or file error as the tool tells it: after its name, as a usage error is.
inline std::string Told(const std::string& text) { return "kelmar740-cli: " + text; }

struct CliRun {
  int code;
  std::string out, err;
};

inline CliRun Cli(std::vector<std::string> args) {
  std::ostringstream out, err;
  const int code = cli::Main(args, out, err);
  return {code, out.str(), err.str()};
}

// orvex-sim as a separate program: it prints the terminal it serves.
struct SimProcess : testing::SimProcess {
  explicit SimProcess(std::vector<std::string> args) : testing::SimProcess(ORVEX_SIM_PATH, std::move(args)) {}
};

using testing::ReadSetupRegister;

// kelmar740-cli as a separate program, its exchange log in a file.
class CliProcess {
 public:
  explicit CliProcess(std::vector<std::string> args) {
    args.insert(args.begin(), KELMAR_CLI_PATH);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    if (::pipe(err_) == 0) {
      posix_spawn_file_actions_adddup2(&fa, err_[1], 2);
      posix_spawn_file_actions_addclose(&fa, err_[0]);
    }
    if (posix_spawn(&pid_, KELMAR_CLI_PATH, &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    ::close(err_[1]);
  }
  ~CliProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(err_[0]);
  }
  void Signal(int sig) { ::kill(pid_, sig); }
  // Waits for the exit within the bound: its exit code and standard error.
  bool Finish(std::chrono::seconds bound, int& code, std::string& err) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    ::fcntl(err_[0], F_SETFL, O_NONBLOCK);
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{err_[0], POLLIN, 0};
      ::poll(&p, 1, 50);
      char buf[512];
      for (ssize_t n; (n = ::read(err_[0], buf, sizeof buf)) > 0;) err.append(buf, static_cast<std::size_t>(n));
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        for (ssize_t n; (n = ::read(err_[0], buf, sizeof buf)) > 0;) err.append(buf, static_cast<std::size_t>(n));
        code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return true;
      }
    }
    return false;
  }

 private:
  pid_t pid_ = -1;
  int err_[2] = {-1, -1};
};

// Waits until the file holds the text, within the bound.
inline bool WaitForText(const std::string& file, const std::string& text, std::chrono::seconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream in(file, std::ios::binary);
    const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (content.find(text) != std::string::npos) return true;
    ::poll(nullptr, 0, 20);
  }
  return false;
}

}  // namespace kelmar
