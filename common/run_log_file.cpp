/*
 * Creates this run's exchange log as a held file and sweeps up the logs that earlier runs left
 * behind. The constructor records either the path or an error text, so callers check Path() before
 * writing. Remove and the destructor release the held file and clear the path. RemoveAbandoned
 * matches names by prefix and suffix and deletes only those that platform::RemoveUnlessHeld lets
 * go.
 */
#include "common/run_log_file.h"

#include "common/file_checks.h"
#include "common/path_text.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace kelmar {

namespace {

constexpr const char* kPrefix = "kelmar740-exchange-";
constexpr const char* kSuffix = ".log";
constexpr int kSuffixLength = 4;

bool IsRunLogName(const std::string& name) {
  // The name must be longer than prefix plus suffix, so a prefix followed directly by ".log", with
  // nothing between them, does not match.
  return name.rfind(kPrefix, 0) == 0 && name.size() > std::strlen(kPrefix) + kSuffixLength &&
         name.compare(name.size() - kSuffixLength, kSuffixLength, kSuffix) == 0;
}

}  // namespace

TRunLogFile::TRunLogFile(const std::string& folder) {
  file_ = platform::CreateHeldFile(folder, kPrefix, kSuffix);
  if (file_.handle != -1) {
    path_ = file_.path;
  } else if (!file_.path.empty()) {
    error_ = "Не удалось создать временный файл протокола обмена: " + FileErrorText(file_.path, errno);
  } else {
    error_ = "Не удалось создать временный файл протокола обмена в " + folder;
  }
}

TRunLogFile::~TRunLogFile() { Remove(); }

void TRunLogFile::Remove() {
  platform::RemoveHeldFile(file_);
  path_.clear();
}

int TRunLogFile::RemoveAbandoned(const std::string& folder) {
  int removed = 0;
  std::error_code ec;
  // A folder that cannot be opened sets ec and yields no entries, so the result is zero and no
  // exception is thrown.
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    const std::string name = PathText(entry.path().filename());
    if (IsRunLogName(name) && platform::RemoveUnlessHeld(entry.path())) ++removed;
  }
  return removed;
}

}  // namespace kelmar
