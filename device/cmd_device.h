// TCmdDevice: the device kind, with the fixed names the image document stores.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kelmar {

enum TCmdDevice : int {
  dvNull,
  dv557,
  dv557R,
  dv740,     // "Орвекс-740", the main controller
  dv61244,   // "Орвекс-612-44"
  dv288,     // "Орвекс-288", the interface converter
  dvR2VzM,   // "Орвекс-557Р2ВзМ-014"
  dvTQ,
  dv871MC,
};

const std::string& CmdDeviceName(TCmdDevice kind);
// Exact, case-sensitive; nothing for a text that names no kind.
std::optional<TCmdDevice> CmdDeviceByName(std::string_view name);
// The kinds whose images can be opened and written.
bool IsImageKind(TCmdDevice kind);

}  // namespace kelmar
