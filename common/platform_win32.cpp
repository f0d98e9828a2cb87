// The system calls of the core on Windows. A held file is open without
// FILE_SHARE_DELETE, so nobody can delete it while this run lives. Stop
// requests come from the console's control handler, which the system runs on
// a thread of its own.
#include "common/platform.h"

#include <windows.h>
#include <lm.h>
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <random>

#include "common/path_text.h"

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

std::wstring Wide(const std::string& utf8) { return PathFromText(utf8).wstring(); }

std::atomic<bool> gStop{false};

BOOL WINAPI OnConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      gStop.store(true);
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      gStop.store(true);
      // The system ends the process as soon as this returns: waiting here
      // gives the program its time to put the device back into working mode
      // (the system's own limit ends the wait if it takes too long).
      ::Sleep(INFINITE);
      return TRUE;
    default: return FALSE;
  }
}

// GetProcAddress's result as the function it is.
template <typename F>
F Function(HMODULE lib, const char* name) {
  return reinterpret_cast<F>(reinterpret_cast<void (*)()>(::GetProcAddress(lib, name)));
}

}  // namespace

bool SetEnv(const std::string& name, const std::string& value) {
  // The C library's copy, which getenv reads, and the system's, which child
  // processes inherit: _wputenv_s sets both.
  return ::_wputenv_s(Wide(name).c_str(), Wide(value).c_str()) == 0;
}

std::string LanGroup() {
  // Loaded at run time: a system without the network library has no group.
  const HMODULE lib = ::LoadLibraryW(L"NETAPI32.DLL");
  if (lib == nullptr) return {};
  using TGetInfo = NET_API_STATUS(WINAPI*)(LPWSTR, DWORD, LPBYTE*);
  using TFree = NET_API_STATUS(WINAPI*)(LPVOID);
  const auto getInfo = Function<TGetInfo>(lib, "NetWkstaGetInfo");
  const auto freeBuffer = Function<TFree>(lib, "NetApiBufferFree");
  std::string group;
  if (getInfo != nullptr && freeBuffer != nullptr) {
    LPBYTE buffer = nullptr;
    if (getInfo(nullptr, 100, &buffer) == NERR_Success && buffer != nullptr) {
      const auto* info = reinterpret_cast<const WKSTA_INFO_100*>(buffer);
      if (info->wki100_langroup != nullptr) group = PathText(std::filesystem::path(info->wki100_langroup));
    }
    if (buffer != nullptr) freeBuffer(buffer);
  }
  ::FreeLibrary(lib);
  return group;
}

bool SetStdinEcho(bool on) {
  const HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  if (in == INVALID_HANDLE_VALUE || !::GetConsoleMode(in, &mode)) return false;
  mode = on ? (mode | ENABLE_ECHO_INPUT) : (mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
  return ::SetConsoleMode(in, mode) != 0;
}

void InstallStopRequests() {
  static std::once_flag once;
  std::call_once(once, [] { ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE); });
}

bool StopRequested() { return gStop.load(); }

void SetStopRequested(bool on) { gStop.store(on); }

int StopRequestWakeFd() { return -1; }

int TakeStopWakeups() { return 0; }

bool IsStopMessage(const void* message) {
  const auto* msg = static_cast<const MSG*>(message);
  if (msg == nullptr) return false;
  // A session that ends without asking first (a forced logoff) only says so.
  return msg->message == WM_QUERYENDSESSION || (msg->message == WM_ENDSESSION && msg->wParam);
}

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

std::int64_t ReadAt(int fd, void* buffer, std::size_t size, std::uint64_t offset) {
  const auto h = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  if (h == INVALID_HANDLE_VALUE) return -1;  // errno is EBADF
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  const DWORD want = size > MAXDWORD ? MAXDWORD : static_cast<DWORD>(size);
  DWORD got = 0;
  if (::ReadFile(h, buffer, want, &got, &at)) return got;
  const DWORD err = ::GetLastError();
  if (err == ERROR_HANDLE_EOF) return 0;
  errno = ErrnoFromWin32(err);
  return -1;
}

std::int64_t FileSize(int fd) { return ::_filelengthi64(fd); }

bool CloseFile(int fd) { return ::_close(fd) == 0; }

bool SyncToDisk(int fd) { return ::_commit(fd) == 0; }

// The replacing rename is written through (RenameReplacing).
bool SyncFolder(const std::filesystem::path&) { return true; }

bool RenameReplacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return true;
  errno = ErrnoFromWin32(::GetLastError());
  return false;
}

bool RemoveFile(const std::filesystem::path& fn) { return ::_wunlink(fn.c_str()) == 0; }

bool CanWriteInFolder(const std::filesystem::path& folder) {
  const std::filesystem::path probe =
      folder / (L".kelmar-write-probe-" + std::to_wstring(::GetCurrentProcessId()));
  const HANDLE h = ::CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  ::CloseHandle(h);
  return true;
}

bool IsOutOfSpace(int err) { return err == ENOSPC; }

std::filesystem::path ProgramFile() {
  std::wstring name(MAX_PATH, L'\0');
  while (true) {
    const DWORD n = ::GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
    if (n == 0) return {};
    // A name that filled the buffer may have been cut short.
    if (n < name.size()) return std::filesystem::path(name.substr(0, n));
    name.resize(name.size() * 2);
  }
}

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
