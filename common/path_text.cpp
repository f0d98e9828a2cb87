/*
 * Copies a path's UTF-8 code units byte for byte into a narrow string, and back again.
 */
#include "common/path_text.h"

namespace kelmar {

std::string PathText(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::filesystem::path PathFromText(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// Appends to the last name itself; "/=" would start a new part instead.
std::filesystem::path PathWithSuffix(std::filesystem::path path, std::string_view utf8) {
  path += PathFromText(utf8);
  return path;
}

}  // namespace kelmar
