// orvex-sim as a separate program, and register 614 (setup mode) read
// straight from its terminal: for the suites that run the real programs.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "protocols/proto_orvex.h"
#include "transport/canal.h"
#include "values/orx_values.h"

extern char** environ;

namespace kelmar::testing {

// orvex-sim at simPath; it prints the terminal it serves.
class SimProcess {
 public:
  SimProcess(const char* simPath, std::vector<std::string> args) {
    int out[2];
    if (::pipe(out) != 0) return;
    args.insert(args.begin(), simPath);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    if (posix_spawn(&pid_, simPath, &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    ::close(out[1]);
    // The first line is the path; reading it waits for the program to be ready.
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') path_ += c;
    ::close(out[0]);
  }
  ~SimProcess() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;
  const std::string& Path() const { return path_; }

 private:
  pid_t pid_ = -1;
  std::string path_;
};

// Register 614 read from the terminal without switching anything; -1 when
// the port is held or the device does not answer.
inline int ReadSetupRegister(const std::string& port) {
  TComCanal canal(port);
  TProtoOrvex proto(&canal);
  if (canal.Open() != errOk) return -1;
  TValueEx value;
  const TErrCode e = proto.ReadParam(TorxAddress::Create(0, 0, addrBroadcastAnswer), orxRegFromCode(614), value, nullptr);
  canal.Close();
  if (e != errOk || value.Count() == 0) return -1;
  return static_cast<int>(value.Get(0).AsInt());
}

}  // namespace kelmar::testing
