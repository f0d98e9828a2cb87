// kelmar740-cli's commands over the device layer. The device commands enter
// setup mode through the same chain as the GUI.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "apps/cli/cli_options.h"

namespace kelmar::cli {

// Exit codes: 0 success, 1 a device or file error, 2 a usage error.
int Main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace kelmar::cli
