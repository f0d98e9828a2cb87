// Puts the process's LC_NUMERIC into a locale whose decimal separator is ","
// (as a Russian desktop has), building ru_RU.UTF-8 into a private folder when
// the system has no such locale. Restores the previous locale on destruction.
#pragma once

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

namespace kelmar::testing {

class DecimalCommaLocale {
 public:
  DecimalCommaLocale() {
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    saved_ = old ? old : "C";
    if (TrySet()) return;
    const auto dir = std::filesystem::temp_directory_path() / "kelmar740-test-locales";
    EnsureBuilt(dir);
    ::setenv("LOCPATH", dir.c_str(), 1);
    TrySet();
  }
  ~DecimalCommaLocale() { std::setlocale(LC_NUMERIC, saved_.c_str()); }
  DecimalCommaLocale(const DecimalCommaLocale&) = delete;
  DecimalCommaLocale& operator=(const DecimalCommaLocale&) = delete;

  bool Active() const { return active_; }

  // ru_RU.UTF-8 built into dir unless it is there. Test programs run in
  // parallel: each builds under a name of its own and renames it into place,
  // so none ever sees a half-built locale.
  static void EnsureBuilt(const std::filesystem::path& dir) {
    const auto target = dir / "ru_RU.UTF-8";
    std::filesystem::create_directories(dir);
    if (std::filesystem::exists(target)) return;
    const auto own = dir / ("ru_RU.UTF-8.tmp." + std::to_string(::getpid()));
    std::error_code ec;
    std::filesystem::remove_all(own, ec);
    const std::string cmd =
        "localedef -i ru_RU -f UTF-8 '" + own.string() + "' >/dev/null 2>&1";
    [[maybe_unused]] const int rc = std::system(cmd.c_str());
    std::filesystem::rename(own, target, ec);
    // Another program got there first: its copy is as good as ours.
    if (ec) std::filesystem::remove_all(own, ec);
  }

 private:
  bool TrySet() {
    active_ = std::setlocale(LC_NUMERIC, "ru_RU.UTF-8") != nullptr &&
              std::string(std::localeconv()->decimal_point) == ",";
    return active_;
  }
  std::string saved_;
  bool active_ = false;
};

}  // namespace kelmar::testing
