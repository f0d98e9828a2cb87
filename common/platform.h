// The few system calls of the core that differ between Linux and Windows,
// behind one set of functions: platform_posix.cpp and platform_win32.cpp
// hold the two bodies, chosen by the build.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>

namespace kelmar::platform {

// The local calendar time of a moment.
std::tm LocalTime(std::time_t t);

// File descriptors for the core's own files. They are never inherited by
// programs started later, never become a controlling terminal and take the
// bytes as they are (no text-mode translation). -1 with errno set on failure.

// Reading; opening a FIFO without a writer does not block.
int OpenForReading(const std::filesystem::path& fn);
// A new file that must not exist yet, for writing; created readable by all.
int CreateNewForWriting(const std::filesystem::path& fn);
// Reading and appending, created when missing; only the user may read it.
int OpenForAppending(const std::filesystem::path& fn);

// Puts what was written to fd on the disk; false with errno set.
bool SyncToDisk(int fd);
// Renames from to to, replacing a file there in one step; false with errno set.
bool RenameReplacing(const std::filesystem::path& from, const std::filesystem::path& to);
// False with errno set.
bool RemoveFile(const std::filesystem::path& fn);
// errno says that the disk or the user's quota is full.
bool IsOutOfSpace(int err);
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
