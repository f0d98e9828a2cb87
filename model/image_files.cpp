/*
 * Decides which dropped file opens as an image and what name a save writes to. Both go by the
 * ".dev" extension; on a drop it is compared without regard to case.
 */
#include "model/image_files.h"

#include <filesystem>

#include "common/path_text.h"
#include "common/text_case.h"

namespace kelmar {

std::optional<std::string> DroppedImageFile(const std::vector<std::string>& files) {
  if (files.size() != 1) return std::nullopt;
  if (!EqualsNoCase(PathText(PathFromText(files[0]).extension()), ".dev")) return std::nullopt;
  return files[0];
}

std::string ImageFileName(const std::string& typed) {
  if (typed.empty() || std::filesystem::path(typed).has_extension()) return typed;
  return typed + ".dev";
}

}  // namespace kelmar
