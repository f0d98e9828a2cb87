/*
 * Maps device kinds to the fixed names stored in image documents and back, by position in one name
 * table, and tells which kinds have images.
 */
#include "device/cmd_device.h"

#include <array>

namespace kelmar {

namespace {
// The table is indexed by the enum's value, so its order must follow TCmdDevice.
const std::array<std::string, 9> kNames = {"none", "557", "557R", "740",  "612-44",
                                           "288",  "R2VzM", "TQ",  "871MC"};
}

const std::string& CmdDeviceName(TCmdDevice kind) {
  const int i = static_cast<int>(kind);
  // A value outside the table gives "none".
  return i >= 0 && i < static_cast<int>(kNames.size()) ? kNames[i] : kNames[0];
}

std::optional<TCmdDevice> CmdDeviceByName(std::string_view name) {
  for (std::size_t i = 0; i < kNames.size(); ++i)
    if (kNames[i] == name) return static_cast<TCmdDevice>(i);
  return std::nullopt;
}

bool IsImageKind(TCmdDevice kind) {
  switch (kind) {
    case dv740: case dv61244: case dv288: case dvR2VzM: case dvTQ: case dv871MC: return true;
    default: return false;
  }
}

}  // namespace kelmar
