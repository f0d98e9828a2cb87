// The values a write changes, as the journal of changes records them: the
// value the program last read (from the document) and the value written.
// Passwords are never recorded.
#pragma once

#include <vector>

#include "common/records.h"
#include "device/change_journal.h"
#include "device/service_actions.h"

namespace kelmar {

class TXmlTree;

// One entry per record; doc (may be null) gives the values last read.
std::vector<TChangeValue> ParamChanges(const TParArray& pars, TXmlTree* doc);
// The sides' addresses and nozzle modes the configuration write sets.
std::vector<TChangeValue> ConfigChanges(TXmlTree* doc);
// The parameter values a restore of the document writes (readOnly: the
// codes it leaves out, as BuildImageWriteList).
std::vector<TChangeValue> ImageChanges(TXmlTree* doc, const TCodeSet& readOnly = {});
// Fills the old value of each change the document taken before the write
// (a snapshot of the device) holds, where none was known.
void FillOldValues(std::vector<TChangeValue>& values, TXmlTree& before);

}  // namespace kelmar
