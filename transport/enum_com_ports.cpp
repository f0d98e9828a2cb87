#include "transport/enum_com_ports.h"

#include <algorithm>
#include <fstream>
#include <system_error>

namespace kelmar {

namespace {

long long PortNumber(const std::string& name) {
  std::string digits;
  for (char c : name)
    if (c >= '0' && c <= '9') digits += c;
  if (digits.empty()) return 1000;
  // Very long digit runs still sort after every realistic port.
  if (digits.size() > 15) return 999999999999999LL;
  return std::stoll(digits);
}

// A legacy 8250 port with no UART behind it reports type 0.
bool IsRealLegacyPort(const std::filesystem::path& entry) {
  std::ifstream type(entry / "type");
  int t = 0;
  return type >> t && t != 0;
}

}  // namespace

void SortPortNames(std::vector<std::string>& names) {
  std::sort(names.begin(), names.end());
  std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return PortNumber(a) < PortNumber(b);
  });
}

std::vector<std::string> ListSerialPortNames(const std::filesystem::path& sysClassTty) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(sysClassTty, ec)) {
    const std::string name = entry.path().filename().string();
    if (!std::filesystem::exists(entry.path() / "device", ec)) continue;
    if (name.rfind("ttyS", 0) == 0 && !IsRealLegacyPort(entry.path())) continue;
    names.push_back(name);
  }
  SortPortNames(names);
  return names;
}

bool EnumComPorts(std::string& ports, const std::filesystem::path& sysClassTty) {
  ports.clear();
  std::error_code ec;
  if (!std::filesystem::is_directory(sysClassTty, ec)) return false;
  for (const auto& name : ListSerialPortNames(sysClassTty)) ports += name + "\r\n";
  return true;
}

}  // namespace kelmar
