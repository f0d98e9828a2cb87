// kelmar740-cli and the company's record: company init, journal push,
// journal --from, snapshot get. Without the build option each says the
// program was built without it.
#pragma once

#include <iosfwd>

#include "apps/cli/cli_options.h"

namespace kelmar::cli {

int CompanyCommand(const TCliOptions& o, std::ostream& out, std::ostream& err);
int JournalPush(const TCliOptions& o, std::ostream& out, std::ostream& err);
int CompanyJournalCommand(const TCliOptions& o, std::ostream& out, std::ostream& err);
int SnapshotCommand(const TCliOptions& o, std::ostream& out, std::ostream& err);

}  // namespace kelmar::cli
