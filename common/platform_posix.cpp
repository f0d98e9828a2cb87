// The system calls of the core on Linux. A held file is under an exclusive
// flock for the run.
#include "common/platform.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace kelmar::platform {

namespace {
// Another start may remove a file between its creation and its lock: try again.
constexpr int kCreateAttempts = 5;
}  // namespace

std::tm LocalTime(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}

int OpenForReading(const std::filesystem::path& fn) {
  return ::open(fn.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
}

int CreateNewForWriting(const std::filesystem::path& fn) {
  return ::open(fn.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
}

int OpenForAppending(const std::filesystem::path& fn) {
  return ::open(fn.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY, 0600);
}

bool SyncToDisk(int fd) { return ::fsync(fd) == 0; }

bool RenameReplacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  return ::rename(from.c_str(), to.c_str()) == 0;
}

bool RemoveFile(const std::filesystem::path& fn) { return ::unlink(fn.c_str()) == 0; }

bool IsOutOfSpace(int err) { return err == ENOSPC || err == EDQUOT; }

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
