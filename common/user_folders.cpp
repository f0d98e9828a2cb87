/*
 * Locates the user data folder from XDG_DATA_HOME or HOME and restricts folders and files to their
 * owner.
 */
#include "common/user_folders.h"

#include <cstdlib>
#include <vector>

namespace kelmar {

namespace fs = std::filesystem;

std::filesystem::path UserDataFolder() {
  const char* data = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  // An empty XDG_DATA_HOME counts as unset. Without HOME, the base is .local/share under the
  // current folder.
  const fs::path base = data && *data ? fs::path(data) : fs::path(home ? home : ".") / ".local/share";
  return base / "Orvex" / "Kelmar740";
}

bool MakePrivateFolder(const fs::path& dir) {
  if (dir.empty()) return false;
  // Top down, each missing folder made the user's alone before anything is
  // put into it (create_directories would leave the umask's rights).
  std::vector<fs::path> missing;
  std::error_code ec;
  // Walks up collecting each missing ancestor. The root check ends the walk where parent_path no
  // longer shortens the path.
  for (fs::path p = dir; !p.empty() && !fs::exists(p, ec); p = p.parent_path()) {
    missing.push_back(p);
    if (p == p.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    // Errors here are ignored; the is_directory check that follows decides the result.
    fs::create_directory(*it, ec);
    fs::permissions(*it, fs::perms::owner_all, fs::perm_options::replace, ec);
  }
  if (!fs::is_directory(dir, ec)) return false;
  fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace, ec);
  // ec reflects only the last permissions call, which clears it on success.
  return !ec;
}

bool MakePrivateFile(const fs::path& file) {
  std::error_code ec;
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, ec);
  return !ec;
}

}  // namespace kelmar
