// The system calls of the program that differ between Linux and Windows,
// behind one set of functions: platform_posix.cpp and platform_win32.cpp
// hold the two bodies, chosen by the build.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>

namespace kelmar::platform {

// The local calendar time of a moment.
std::tm LocalTime(std::time_t t);

// Sets a variable of this process's environment (UTF-8 on both systems); an
// empty value removes it, as Windows has it. False when the system refuses.
bool SetEnv(const std::string& name, const std::string& value);

// The workstation's LAN group (the NT domain or workgroup on Windows, the NIS
// domain on Linux), UTF-8; empty when there is none or the system will not say.
std::string LanGroup();

// Turns the echo of what is typed on the standard input's terminal off or on
// (a password). False when the input is no terminal.
bool SetStdinEcho(bool on);

// Stop requests from outside the program: SIGINT, SIGTERM and SIGHUP on Linux
// (Ctrl+C, a kill, the terminal going away); the console's Ctrl+C, Ctrl+Break,
// close, logoff and shutdown events on Windows. A request only raises a flag
// (and wakes StopRequestWakeFd); the program decides how it stops. Installing
// again puts the same handlers back in place.
void InstallStopRequests();
bool StopRequested();
// Raises or lowers the flag as a request would (tests; a request dealt with).
void SetStopRequested(bool on);
// Linux: a descriptor that turns readable on each request, for an event loop.
// -1 where there is none (Windows, or before InstallStopRequests).
int StopRequestWakeFd();
// The requests that woke StopRequestWakeFd since the last call; it is quiet again.
int TakeStopWakeups();
// Windows: the window's end-of-session messages (a logoff or shutdown) are stop
// requests; message is the MSG an event loop hands its native event filter.
// False on Linux, where a session's end arrives as SIGHUP or SIGTERM.
bool IsStopMessage(const void* message);

// File descriptors for the core's own files. They are never inherited by
// programs started later, never become a controlling terminal and take the
// bytes as they are (no text-mode translation). -1 with errno set on failure.

// Reading; opening a FIFO without a writer does not block.
int OpenForReading(const std::filesystem::path& fn);
// A new file that must not exist yet, for writing; created readable by all.
int CreateNewForWriting(const std::filesystem::path& fn);
// Reading and appending, created when missing; only the user may read it.
int OpenForAppending(const std::filesystem::path& fn);

// Reads up to size bytes at offset: the count read, 0 at the end, -1 with
// errno set on failure. Where the file position is left differs by system.
std::int64_t ReadAt(int fd, void* buffer, std::size_t size, std::uint64_t offset);
// The size of an open file; -1 with errno set on failure.
std::int64_t FileSize(int fd);
// False with errno set.
bool CloseFile(int fd);
// Puts what was written to fd on the disk; false with errno set.
bool SyncToDisk(int fd);
// Makes a rename within folder survive a power cut (Linux syncs the folder;
// Windows' replacing rename is already written through). False with errno set.
bool SyncFolder(const std::filesystem::path& folder);
// Renames from to to, replacing a file there in one step; false with errno set.
bool RenameReplacing(const std::filesystem::path& from, const std::filesystem::path& to);
// False with errno set.
bool RemoveFile(const std::filesystem::path& fn);
// Whether this user may create files in folder (Windows asks by creating one:
// its permission bits say nothing about the folder's access list).
bool CanWriteInFolder(const std::filesystem::path& folder);
// errno says that the disk or the user's quota is full.
bool IsOutOfSpace(int err);
// This program's own executable file; empty when the system will not say.
std::filesystem::path ProgramFile();
// This program's process number.
long ProcessId();

// A file this run holds for its whole life, so a later start can tell it from
// one that a killed run left behind. The holder and every other opener may
// read and append to it; nobody removes it while it is held.
struct THeldFile {
  std::intptr_t handle = -1;  // -1: none
  std::string path;
};
// Creates a held file under a fresh name: folder/prefix + 6 random characters
// + suffix. On failure handle is -1 and either path is the name tried and
// errno says why, or path is empty: other starts kept taking the new names.
THeldFile CreateHeldFile(const std::string& folder, const std::string& prefix,
                         const std::string& suffix);
// Lets go of the file and deletes it.
void RemoveHeldFile(THeldFile& file);
// Deletes fn unless a running program holds it; true when it went.
bool RemoveUnlessHeld(const std::filesystem::path& fn);

}  // namespace kelmar::platform
