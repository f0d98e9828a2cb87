// kelmar740-cli and the company's record: company init, journal push,
// journal --from, snapshot get. Without the build option each says the
// program was built without it.
#pragma once

#include <iosfwd>
#include <vector>

#include "apps/cli/cli_options.h"

namespace kelmar {
struct TJournalEntry;
}

namespace kelmar::cli {

int CompanyCommand(const TCliOptions& o, std::ostream& out, std::ostream& err);
int JournalPush(const TCliOptions& o, std::ostream& out, std::ostream& err);
int CompanyJournalCommand(const TCliOptions& o, std::ostream& out, std::ostream& err);
int SnapshotCommand(const TCliOptions& o, std::ostream& out, std::ostream& err);

// report --from: the company's entries of the device as the report lists
// them; false (told on err) when the server failed or the program was built
// without the company's record.
bool CompanyReportEntries(const TCliOptions& o, std::vector<TJournalEntry>& entries, std::ostream& err);

}  // namespace kelmar::cli
