// The file rules of the image commands: which drop opens an image, and the
// name a save goes to.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kelmar {

// A drop opens an image only when it is exactly one file ending in ".dev"
// (in any case); the file to open, or nothing.
std::optional<std::string> DroppedImageFile(const std::vector<std::string>& files);

// The name typed into the save dialog with ".dev" added when it has no
// extension of its own (the Linux dialog adds none).
std::string ImageFileName(const std::string& typed);

}  // namespace kelmar
