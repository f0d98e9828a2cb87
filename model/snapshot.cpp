/*
 * Places and names snapshot files and trims old ones: SnapshotFolder gives one folder per device,
 * NewSnapshotFile a free time-stamped name in it, and PruneSnapshots removes the oldest beyond a
 * count.
 */
#include "model/snapshot.h"

#include <algorithm>
#include <ctime>
#include <system_error>
#include <vector>

#include "common/path_text.h"
#include "common/platform.h"
#include "common/user_folders.h"

namespace kelmar {

namespace fs = std::filesystem;

fs::path SnapshotFolder(const std::string& kind, std::int64_t id, bool demo) {
  return UserDataFolder() / "snapshots" / ((demo ? "demo-" : "") + kind + "-" + std::to_string(id));
}

fs::path NewSnapshotFile(const fs::path& folder, std::chrono::system_clock::time_point now) {
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  const std::tm local = platform::LocalTime(t);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d_%H-%M-%S", &local);
  fs::path file = folder / (std::string(stamp) + ".dev");
  // The loop stops at the first free name, e.g. "…_10-15-02-2.dev" when the plain name exists.
  for (int n = 2; fs::exists(file); ++n) file = folder / (std::string(stamp) + "-" + std::to_string(n) + ".dev");
  return file;
}

void PruneSnapshots(const fs::path& folder, int keep, const std::function<bool(const fs::path&)>& held) {
  std::error_code ec;
  std::vector<std::pair<fs::file_time_type, fs::path>> files;
  // An unreadable folder leaves the list empty and nothing is removed; errors on single entries
  // are ignored.
  for (const fs::directory_entry& e : fs::directory_iterator(folder, ec)) {
    std::error_code ignored;
    if (e.is_regular_file(ignored) && e.path().extension() == ".dev")
      files.emplace_back(e.last_write_time(ignored), e.path());
  }
  if (static_cast<int>(files.size()) <= keep) return;
  // Oldest first; names break ties (they hold the time to the second).
  std::sort(files.begin(), files.end());
  for (std::size_t i = 0; i + static_cast<std::size_t>(keep) < files.size(); ++i) {
    // A held file is kept but still counts among the oldest, so more than keep files may stay.
    if (held && held(files[i].second)) continue;
    std::error_code ignored;
    fs::remove(files[i].second, ignored);
  }
}

int SnapshotsKeptFrom(std::int64_t stored) {
  // E.g. 500 stays 500; 0 or 20000 gives 100.
  return stored >= 1 && stored <= kMaxSnapshotsKept ? static_cast<int>(stored) : kSnapshotsKept;
}

std::string SnapshotFailureText(const std::string& why) { return "Не удалось сохранить снимок устройства: " + why; }

}  // namespace kelmar
