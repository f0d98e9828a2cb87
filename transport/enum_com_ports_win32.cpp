// The serial ports of a Windows machine: the values of the registry key
// HKLM\HARDWARE\DEVICEMAP\SERIALCOMM, each a port name.
#include "transport/enum_com_ports.h"

#include <windows.h>

namespace kelmar {

namespace {

// Port names are plain ASCII; anything else would not name a port anyway.
std::string Narrow(const wchar_t* text, std::size_t length) {
  std::string out;
  for (std::size_t i = 0; i < length; ++i)
    out += text[i] < 0x80 ? static_cast<char>(text[i]) : '?';
  return out;
}

// White space and control characters around a name are no part of it.
std::string Trimmed(const std::string& s) {
  auto keep = [](char c) { return static_cast<unsigned char>(c) > ' '; };
  std::size_t b = 0, e = s.size();
  while (b < e && !keep(s[b])) ++b;
  while (e > b && !keep(s[e - 1])) --e;
  return s.substr(b, e - b);
}

}  // namespace

bool SystemPortNames(std::vector<std::string>& names, const std::filesystem::path&) {
  names.clear();
  HKEY key = nullptr;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) !=
      ERROR_SUCCESS)
    return false;
  bool ok = true;
  for (DWORD i = 0;; ++i) {
    wchar_t valueName[257];
    wchar_t data[129];  // 256 bytes of data
    DWORD nameLength = 257, dataBytes = 256, type = 0;
    const LONG rc = ::RegEnumValueW(key, i, valueName, &nameLength, nullptr, &type,
                                    reinterpret_cast<BYTE*>(data), &dataBytes);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    if (rc != ERROR_SUCCESS) {
      ok = false;
      break;
    }
    if (type != REG_SZ) continue;
    std::size_t length = dataBytes / sizeof(wchar_t);
    while (length > 0 && data[length - 1] == L'\0') --length;
    if (std::string name = Trimmed(Narrow(data, length)); !name.empty()) names.push_back(name);
  }
  ::RegCloseKey(key);
  if (!ok) {
    names.clear();
    return false;
  }
  SortPortNames(names);
  return true;
}

std::vector<std::string> ListSerialPortNames(const std::filesystem::path& unused) {
  std::vector<std::string> names;
  SystemPortNames(names, unused);
  return names;
}

std::vector<std::string> ListSerialByIdLinks(const std::filesystem::path&) { return {}; }

}  // namespace kelmar
