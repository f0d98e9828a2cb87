// Puts the process's LC_NUMERIC into a locale whose decimal separator is ","
// (as a Russian desktop has), building ru_RU.UTF-8 into a private folder when
// the system has no such locale. Restores the previous locale on destruction.
#pragma once

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace kelmar::testing {

class DecimalCommaLocale {
 public:
  DecimalCommaLocale() {
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    saved_ = old ? old : "C";
    if (TrySet()) return;
    const auto dir = std::filesystem::temp_directory_path() / "kelmar740-test-locales";
    std::filesystem::create_directories(dir);
    if (!std::filesystem::exists(dir / "ru_RU.UTF-8")) {
      const std::string cmd = "localedef -i ru_RU -f UTF-8 '" + (dir / "ru_RU.UTF-8").string() +
                              "' >/dev/null 2>&1";
      [[maybe_unused]] const int rc = std::system(cmd.c_str());
    }
    ::setenv("LOCPATH", dir.c_str(), 1);
    TrySet();
  }
  ~DecimalCommaLocale() { std::setlocale(LC_NUMERIC, saved_.c_str()); }
  DecimalCommaLocale(const DecimalCommaLocale&) = delete;
  DecimalCommaLocale& operator=(const DecimalCommaLocale&) = delete;

  bool Active() const { return active_; }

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
