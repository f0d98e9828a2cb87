// The system calls of the core on Windows. A held file is open without
// FILE_SHARE_DELETE, so nobody can delete it while this run lives.
#include "common/platform.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>

#include <cerrno>
#include <random>

namespace kelmar::platform {

namespace {

constexpr int kCreateAttempts = 100;

// errno for the Windows errors that creating and removing files meet.
int ErrnoFromWin32(DWORD err) {
  switch (err) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
    case ERROR_WRITE_PROTECT: return EROFS;
    default: return EIO;
  }
}

std::wstring Wide(const std::string& utf8) { return std::filesystem::u8path(utf8).wstring(); }

}  // namespace

std::tm LocalTime(std::time_t t) {
  std::tm tm{};
  ::localtime_s(&tm, &t);
  return tm;
}

int OpenForReading(const std::filesystem::path& fn) {
  return ::_wopen(fn.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
}

int CreateNewForWriting(const std::filesystem::path& fn) {
  return ::_wopen(fn.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                  _S_IREAD | _S_IWRITE);
}

// Others may read it (the log viewer follows the file); file permissions are
// the folder's, which is the user's own.
int OpenForAppending(const std::filesystem::path& fn) {
  return ::_wopen(fn.c_str(), _O_RDWR | _O_CREAT | _O_APPEND | _O_BINARY | _O_NOINHERIT,
                  _S_IREAD | _S_IWRITE);
}

bool SyncToDisk(int fd) { return ::_commit(fd) == 0; }

bool RenameReplacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return true;
  errno = ErrnoFromWin32(::GetLastError());
  return false;
}

bool RemoveFile(const std::filesystem::path& fn) { return ::_wunlink(fn.c_str()) == 0; }

bool IsOutOfSpace(int err) { return err == ENOSPC; }

long ProcessId() { return static_cast<long>(::_getpid()); }

THeldFile CreateHeldFile(const std::string& folder, const std::string& prefix,
                         const std::string& suffix) {
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device seed;
  std::mt19937 random(seed());
  std::uniform_int_distribution<int> pick(0, sizeof kChars - 2);
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    std::string path = folder + "/" + prefix;
    for (int i = 0; i < 6; ++i) path += kChars[pick(random)];
    path += suffix;
    const HANDLE h = ::CreateFileW(Wide(path).c_str(), GENERIC_READ,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) return THeldFile{reinterpret_cast<std::intptr_t>(h), path};
    const DWORD err = ::GetLastError();
    if (err != ERROR_FILE_EXISTS && err != ERROR_ALREADY_EXISTS) {
      errno = ErrnoFromWin32(err);
      return THeldFile{-1, path};
    }
  }
  return THeldFile{};
}

void RemoveHeldFile(THeldFile& file) {
  // Closed first: the file cannot be deleted while this handle holds it.
  if (file.handle != -1) ::CloseHandle(reinterpret_cast<HANDLE>(file.handle));
  if (file.handle != -1 && !file.path.empty()) ::DeleteFileW(Wide(file.path).c_str());
  file = THeldFile{};
}

bool RemoveUnlessHeld(const std::filesystem::path& fn) { return ::DeleteFileW(fn.c_str()) != 0; }

}  // namespace kelmar::platform
