// The port list's rules that hold on every system: the order by port
// number and what is offered; the system's own list comes from
// enum_com_ports_posix.cpp or enum_com_ports_win32.cpp.
#include "transport/enum_com_ports.h"

#include <algorithm>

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

}  // namespace

void SortPortNames(std::vector<std::string>& names) {
  std::sort(names.begin(), names.end());
  std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return PortNumber(a) < PortNumber(b);
  });
}

bool EnumComPorts(std::string& ports, const std::filesystem::path& sysClassTty) {
  ports.clear();
  std::vector<std::string> names;
  if (!SystemPortNames(names, sysClassTty)) return false;
  for (const auto& name : names) ports += name + "\r\n";
  return true;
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
