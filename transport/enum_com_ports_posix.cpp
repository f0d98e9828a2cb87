// The serial ports of a Linux machine, from sysfs and udev's stable names.
#include "transport/enum_com_ports.h"

#include <algorithm>
#include <fstream>
#include <system_error>

namespace kelmar {

namespace {

// A legacy 8250 port with no UART behind it reports type 0.
bool IsRealLegacyPort(const std::filesystem::path& entry) {
  std::ifstream type(entry / "type");
  int t = 0;
  // A missing or unreadable type file fails the extraction, so such a ttyS entry counts as phantom
  // and is skipped.
  return type >> t && t != 0;
}

}  // namespace

std::vector<std::string> ListSerialPortNames(const std::filesystem::path& sysClassTty) {
  std::vector<std::string> names;
  std::error_code ec;
  // An unreadable folder ends the loop at once through ec and gives an empty list; SystemPortNames
  // tests the folder first so it can answer false instead.
  for (const auto& entry : std::filesystem::directory_iterator(sysClassTty, ec)) {
    const std::string name = entry.path().filename().string();
    // Only entries with a device link count as ports.
    if (!std::filesystem::exists(entry.path() / "device", ec)) continue;
    // rfind at position 0 is a prefix test: only ttyS names need the UART check.
    if (name.rfind("ttyS", 0) == 0 && !IsRealLegacyPort(entry.path())) continue;
    names.push_back(name);
  }
  SortPortNames(names);
  return names;
}

bool SystemPortNames(std::vector<std::string>& names, const std::filesystem::path& sysClassTty) {
  names.clear();
  std::error_code ec;
  if (!std::filesystem::is_directory(sysClassTty, ec)) return false;
  names = ListSerialPortNames(sysClassTty);
  return true;
}

std::vector<std::string> ListSerialByIdLinks(const std::filesystem::path& byIdDir) {
  std::vector<std::string> links;
  std::error_code ec;
  // Stops at the first error and keeps the links read so far; a missing folder gives none.
  for (std::filesystem::directory_iterator it(byIdDir, ec), end; !ec && it != end; it.increment(ec))
    links.push_back(it->path().string());
  std::sort(links.begin(), links.end());
  return links;
}

}  // namespace kelmar
