// kelmar740-cli report: the service report of a device over a period, as a
// PDF (-o) or as data (--json). Paints with Qt offscreen; no display needed.
#pragma once

#include <iosfwd>

#include "apps/cli/cli_options.h"

namespace kelmar::cli {

int Report(const TCliOptions& o, std::ostream& out, std::ostream& err);

}  // namespace kelmar::cli
