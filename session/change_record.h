// What the journal of changes records of each write made to a device: the
// operation, its values (the value last read, the value written, what the
// adjustment password covered), the image's own device for a restore, and
// what came of it. Every write of session/ (parameters, registers, passwords,
// configuration, restores, interface conversion, test fills) is recorded
// here; the device only carries out the exchange.
#pragma once

#include <string>
#include <vector>

#include "common/records.h"
#include "device/action.h"
#include "device/service_actions.h"
#include "session/service_session.h"

namespace kelmar {

// Each returns the completion to hand the device for the write: the entry is
// recorded now, as not completed, and finished when the write ends (values the
// device refused told one by one; a write refused before anything went out
// keeps no values as written); then done runs. Without a journal done itself.
// What a configuration write (alone or within a restore) did not get the
// device to take: the configuration read back right after it, compared with
// the one written; the journal entry says so too.
std::vector<std::string> ConfigurationNotTakenBy(TAction& a);

TCompleteEvent RecordParamWrite(TServiceSession& s, const TParArray& pars, TCompleteEvent done);
TCompleteEvent RecordRegisterLine(TServiceSession& s, const std::string& line, TCompleteEvent done);
TCompleteEvent RecordConfigWrite(TServiceSession& s, TCompleteEvent done);
// A selection that writes nothing only checks the image: nothing is recorded.
TCompleteEvent RecordImageWrite(TServiceSession& s, const TCodeSet& readOnly, const TImageWriteSelection& selection,
                                TCompleteEvent done);
TCompleteEvent RecordInterfaceConversion(TServiceSession& s, TCompleteEvent done);
// A test fill, recorded whole once it has ended (ended: how, in the system's words).
void RecordTestFill(TServiceSession& s, std::int32_t side, const TServiceSession::TFillUnderWay& fill,
                    const std::string& ended);

}  // namespace kelmar
