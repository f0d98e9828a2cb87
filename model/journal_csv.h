// The journal's entries as a CSV table for a spreadsheet: one row a value
// (an entry without values takes one row), ";" between fields as spreadsheets
// set up for Russian expect, UTF-8 with its byte-order mark so they read the
// Cyrillic right.
#pragma once

#include <string>
#include <vector>

#include "model/journal.h"

namespace kelmar {

std::string JournalCsv(const std::vector<TJournalEntry>& entries);

}  // namespace kelmar
