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

std::vector<std::string> ListSerialByIdLinks(const std::filesystem::path& byIdDir) {
  std::vector<std::string> links;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(byIdDir, ec), end; !ec && it != end; it.increment(ec))
    links.push_back(it->path().string());
  std::sort(links.begin(), links.end());
  return links;
}

bool OfferedPortNames(std::vector<std::string>& names, const std::filesystem::path& sysClassTty,
                      const std::filesystem::path& byIdDir) {
  names.clear();
  std::string list;
  if (!EnumComPorts(list, sysClassTty)) return false;
  for (std::size_t start = 0, end; (end = list.find("\r\n", start)) != std::string::npos; start = end + 2)
    names.push_back(list.substr(start, end - start));
  for (auto& link : ListSerialByIdLinks(byIdDir)) names.push_back(std::move(link));
  return true;
}

}  // namespace kelmar
