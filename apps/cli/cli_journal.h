// kelmar740-cli journal: the entries of the user's journal of changes, newest
// first, filtered by device ID and date.
#pragma once

#include <iosfwd>

#include "apps/cli/cli_options.h"

namespace kelmar::cli {

int Journal(const TCliOptions& o, std::ostream& out, std::ostream& err);

}  // namespace kelmar::cli
