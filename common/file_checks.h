// The rules for files the user names, shared by the desktop program and the
// command line: what may be read as an input file, and what may be replaced
// by an output. Texts are for the user.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace kelmar {

// A 13-side image is some 27 KB: anything past this is no image of a device.
inline constexpr std::uintmax_t kMaxImageFileSize = 4u * 1024 * 1024;

// Reads a regular file of at most maxBytes. A FIFO, a device node, a folder
// or a larger file is refused before a byte is read (opening never blocks).
bool ReadRegularFile(const std::filesystem::path& fn, std::uintmax_t maxBytes, std::string& bytes,
                     std::string& err);

// Why a file may not be written at fn: an existing target that is not a
// regular file (a device node, a folder, a FIFO) is never replaced. Empty
// when the target is absent or a regular file.
std::string OutputTargetProblem(const std::filesystem::path& fn);

// Why no file can be made at fn: its folder does not exist or is no folder.
// Folders are never made on the way: a mistyped path must not leave a tree.
std::string OutputFolderProblem(const std::filesystem::path& fn);

// The one way every whole file the programs write on a user's word goes out
// (images, reports, exports, copies of the log). "-" is the standard output.
// Otherwise a complete temporary file is written beside fn and renamed over
// it: a failure on the way never leaves a half-written file nor damages the
// one already there. A symbolic link is followed and its target written; a
// target that is not a regular file is refused as OutputTargetProblem says.
// False with the user's text in err.
bool WriteFileAtomically(const std::filesystem::path& fn, std::string_view bytes, std::string& err);
// "-": the standard output, for the command line's -o.
bool IsStandardOutput(const std::filesystem::path& fn);
// The file a chain of symbolic links ends at; fn itself when it is no link.
std::filesystem::path FollowLinks(const std::filesystem::path& fn);

// The user's text for an errno of opening or writing the file fn.
std::string FileErrorText(const std::filesystem::path& fn, int error);

}  // namespace kelmar
