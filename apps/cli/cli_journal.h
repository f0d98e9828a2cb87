// kelmar740-cli journal: the entries of the user's journal of changes, newest
// first, filtered by device ID and date.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "apps/cli/cli_options.h"
#include "common/event_loop_dispatcher.h"
#include "parsinfo/pars_info_manager.h"

namespace kelmar {
class TParInfoList;
struct TJournalEntry;
}

namespace kelmar::cli {

// The parameter database the window names values by, loaded for as long as
// this lives.
class TParameterNames {
 public:
  TParameterNames();
  const TParInfoList* List() const;

 private:
  TEventLoopDispatcher ui_;
  TParsInfoManager database_;
};

int Journal(const TCliOptions& o, std::ostream& out, std::ostream& err);

// Entries as the journal command shows them (text, or JSON with --json);
// pushedBy: who pushed each to the company's server, for entries read from there.
void PrintEntries(const TCliOptions& o, const std::vector<TJournalEntry>& entries,
                  const std::vector<std::string>* pushedBy, std::ostream& out);

}  // namespace kelmar::cli
