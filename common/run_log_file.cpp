#include "common/run_log_file.h"

#include "common/file_checks.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace kelmar {

namespace {

constexpr const char* kPrefix = "kelmar740-exchange-";
constexpr const char* kSuffix = ".log";
constexpr int kSuffixLength = 4;
// Another start may remove a file between its creation and its lock: try again.
constexpr int kCreateAttempts = 5;

bool IsRunLogName(const std::string& name) {
  return name.rfind(kPrefix, 0) == 0 && name.size() > std::strlen(kPrefix) + kSuffixLength &&
         name.compare(name.size() - kSuffixLength, kSuffixLength, kSuffix) == 0;
}

}  // namespace

TRunLogFile::TRunLogFile(const std::string& folder) {
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    std::string pattern = folder + "/" + kPrefix + "XXXXXX" + kSuffix;
    const int fd = ::mkostemps(pattern.data(), kSuffixLength, O_CLOEXEC);
    if (fd < 0) {
      error_ = "Не удалось создать временный файл протокола обмена: " + FileErrorText(pattern, errno);
      return;
    }
    ::flock(fd, LOCK_EX);
    // Still under its name once locked: nobody took it for a leftover.
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_nlink > 0) {
      fd_ = fd;
      path_ = pattern;
      return;
    }
    ::close(fd);
  }
  error_ = "Не удалось создать временный файл протокола обмена в " + folder;
}

TRunLogFile::~TRunLogFile() { Remove(); }

void TRunLogFile::Remove() {
  if (!path_.empty()) ::unlink(path_.c_str());
  path_.clear();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

int TRunLogFile::RemoveAbandoned(const std::string& folder) {
  int removed = 0;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    if (!IsRunLogName(name)) continue;
    const int fd = ::open(entry.path().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) continue;
    // A running program holds its lock; a file nobody locks was left behind.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::unlink(entry.path().c_str()) == 0) ++removed;
    ::close(fd);
  }
  return removed;
}

}  // namespace kelmar
