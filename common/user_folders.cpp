#include "common/user_folders.h"

#include <cstdlib>

namespace kelmar {

std::filesystem::path UserDataFolder() {
  const char* data = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  const std::filesystem::path base =
      data && *data ? std::filesystem::path(data) : std::filesystem::path(home ? home : ".") / ".local/share";
  return base / "Orvex" / "Kelmar740";
}

}  // namespace kelmar
