// The system calls of the core on Linux. A held file is under an exclusive
// flock for the run. Stop requests come as signals; the handler only sets a
// flag and writes a byte into a pipe that an event loop may watch.
#include "common/platform.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace kelmar::platform {

namespace {
// Another start may remove a file between its creation and its lock: try again.
constexpr int kCreateAttempts = 5;

std::atomic<bool> gStop{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");
std::atomic<int> gWakeWrite{-1};
std::atomic<int> gWakeRead{-1};
static_assert(std::atomic<int>::is_always_lock_free, "read in a signal handler");

// Only async-signal-safe calls here.
extern "C" void OnStopSignal(int) {
  const int saved = errno;
  gStop.store(true);
  const char byte = 1;
  if (const int fd = gWakeWrite.load(); fd >= 0) {
    [[maybe_unused]] const ssize_t n = ::write(fd, &byte, 1);
  }
  errno = saved;
}
}  // namespace

std::tm LocalTime(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}

bool SetEnv(const std::string& name, const std::string& value) {
  if (value.empty()) return ::unsetenv(name.c_str()) == 0;
  return ::setenv(name.c_str(), value.c_str(), 1) == 0;
}

std::string LanGroup() {
  char domain[256] = {};
  if (::getdomainname(domain, sizeof domain - 1) != 0) return {};
  // The kernel's word for "not set".
  if (std::string_view(domain) == "(none)") return {};
  return domain;
}

bool SetStdinEcho(bool on) {
  termios t{};
  if (::tcgetattr(STDIN_FILENO, &t) != 0) return false;
  if (on) t.c_lflag |= ECHO;
  else t.c_lflag &= static_cast<tcflag_t>(~ECHO);
  // What was typed ahead is not taken as the password.
  return ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &t) == 0;
}

void InstallStopRequests() {
  static std::once_flag once;
  std::call_once(once, [] {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
      gWakeRead.store(fds[0]);
      gWakeWrite.store(fds[1]);
    }
  });
  // Every time: whoever put other handlers in place meanwhile is overruled.
  struct sigaction sa {};
  sa.sa_handler = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(sig, &sa, nullptr);
}

bool StopRequested() { return gStop.load(); }

void SetStopRequested(bool on) { gStop.store(on); }

int StopRequestWakeFd() { return gWakeRead.load(); }

int TakeStopWakeups() {
  const int fd = gWakeRead.load();
  if (fd < 0) return 0;
  int count = 0;
  char bytes[64];
  for (ssize_t n; (n = ::read(fd, bytes, sizeof bytes)) > 0 || (n < 0 && errno == EINTR);) {
    if (n > 0) count += static_cast<int>(n);
  }
  return count;
}

bool IsStopMessage(const void*) { return false; }

int OpenForReading(const std::filesystem::path& fn) {
  return ::open(fn.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
}

int CreateNewForWriting(const std::filesystem::path& fn) {
  return ::open(fn.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
}

int OpenForAppending(const std::filesystem::path& fn) {
  return ::open(fn.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY, 0600);
}

std::int64_t ReadAt(int fd, void* buffer, std::size_t size, std::uint64_t offset) {
  while (true) {
    const ssize_t n = ::pread(fd, buffer, size, static_cast<off_t>(offset));
    if (n >= 0 || errno != EINTR) return n;
  }
}

std::int64_t FileSize(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return -1;
  return st.st_size;
}

bool CloseFile(int fd) { return ::close(fd) == 0; }

bool SyncToDisk(int fd) { return ::fsync(fd) == 0; }

bool SyncFolder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  const int saved = errno;
  ::close(fd);
  errno = saved;
  return ok;
}

bool RenameReplacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  return ::rename(from.c_str(), to.c_str()) == 0;
}

bool RemoveFile(const std::filesystem::path& fn) { return ::unlink(fn.c_str()) == 0; }

bool CanWriteInFolder(const std::filesystem::path& folder) {
  return ::access(folder.c_str(), W_OK) == 0;
}

bool IsOutOfSpace(int err) { return err == ENOSPC || err == EDQUOT; }

std::filesystem::path ProgramFile() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : exe;
}

long ProcessId() { return static_cast<long>(::getpid()); }

THeldFile CreateHeldFile(const std::string& folder, const std::string& prefix,
                         const std::string& suffix) {
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    std::string pattern = folder + "/" + prefix + "XXXXXX" + suffix;
    const int fd = ::mkostemps(pattern.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
    if (fd < 0) return THeldFile{-1, pattern};
    ::flock(fd, LOCK_EX);
    // Still under its name once locked: nobody took it for a leftover.
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_nlink > 0) return THeldFile{fd, pattern};
    ::close(fd);
  }
  return THeldFile{};
}

void RemoveHeldFile(THeldFile& file) {
  if (!file.path.empty() && file.handle >= 0) ::unlink(file.path.c_str());
  if (file.handle >= 0) ::close(static_cast<int>(file.handle));
  file = THeldFile{};
}

bool RemoveUnlessHeld(const std::filesystem::path& fn) {
  const int fd = ::open(fn.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  // A running program holds its lock; a file nobody locks was left behind.
  const bool removed = ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::unlink(fn.c_str()) == 0;
  ::close(fd);
  return removed;
}

}  // namespace kelmar::platform
