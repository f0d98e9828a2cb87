// kelmar740-cli's image comparison: "diff FILE.dev" lists what the device
// holds differently from the image (exit 0 when equal, 1 when not).
#pragma once

#include <iosfwd>

#include "apps/cli/cli_options.h"

namespace kelmar::cli {

int Diff(const TCliOptions& o, std::ostream& out, std::ostream& err);

}  // namespace kelmar::cli
