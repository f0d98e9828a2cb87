// Paths as text: UTF-8 on both systems. Wherever a path becomes a narrow
// string (messages, logs, SQLite, libcurl, settings) or a narrow string
// becomes a path, it goes through these two; a path's own string() is the
// system's code page on Windows and would break a name like "Иванов".
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace kelmar {

std::string PathText(const std::filesystem::path& path);
std::filesystem::path PathFromText(std::string_view utf8);
// The path with text added to its last part ("journal.sqlite" + "-wal").
std::filesystem::path PathWithSuffix(std::filesystem::path path, std::string_view utf8);

}  // namespace kelmar
