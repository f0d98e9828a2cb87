// kelmar740-cli's commands over the device layer. The device commands enter
// setup mode through the same chain as the GUI.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "apps/cli/cli_options.h"

namespace kelmar::cli {

// Exit codes: 0 success, 1 a device or file error, 2 a usage error.
using TCommand = int (*)(const TCliOptions&, std::ostream& out, std::ostream& err);

// The report command paints with Qt: the program that has it links it in and
// hands it over here, so the rest of the tool (and its tests) never load Qt.
void SetReportCommand(TCommand report);

int Main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace kelmar::cli
