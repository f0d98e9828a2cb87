// kelmar740-cli fill: a whole test fill in one stay in setup mode.
#pragma once

#include <iosfwd>

#include "apps/cli/cli_options.h"

namespace kelmar::cli {

// Sets the dose, starts, polls until the side stops (Ctrl-C stops it),
// finishes the transaction and leaves setup mode.
int Fill(const TCliOptions& o, std::ostream& out, std::ostream& err);

}  // namespace kelmar::cli
