// The parameters of the connected device through the catalogue: reading
// them into the document and the catalogue, and setting one, as the window's
// value editor or the command line's "set" asks.
#pragma once

#include <functional>
#include <string>

#include "session/service_session.h"

namespace kelmar {

// Reads the catalogue's entries first..last into the document and the
// catalogue (with the entries that share a record with them); the catalogue
// counts as read when all of it was. A failure leaves it not read.
void ReadParameters(TServiceSession& s, int first, int last, IProgressSink* sink, TServiceSession::TDone done);
// Every entry of the catalogue.
void ReadParameters(TServiceSession& s, IProgressSink* sink, TServiceSession::TDone done);

// One parameter as the command line names it: its code, the instance by its
// scope (side, nozzle, or index), the value as typed.
struct TParamTarget {
  int code = 0;
  int side = 0, nozzle = 0, index = 0;
  std::string value;
};

enum class TSetOutcome {
  Written,       // "Параметр записан"
  Unchanged,     // "Запись не требуется": the device holds the value already
  NoSuchInstance,  // the side, nozzle or index does not fit the parameter (text: which to give)
  NotANumber,    // the typed value is no number where the parameter takes one (the typist's error)
  Refused,       // unknown code, a value the parameter does not take, a line or device refusal
  NotKept,       // written, but read back the device holds another value ("Устройство не приняло: ...")
  Stopped,       // the user's stop; reached says whether the value got to the device
};

struct TSetResult : TOpResult {
  TSetOutcome outcome = TSetOutcome::Refused;
  bool reached = false;  // every record of the write was taken by the device
};

// The configuration and the parameter's current values are read first, the
// instance picked by the parameter's scope, the value checked as the window
// takes it, and only that register written.
void SetParameter(TServiceSession& s, const TParamTarget& target, IProgressSink* sink,
                  std::function<void(const TSetResult&)> done);

// Writes what the value editor changed in the catalogue's entry; the entry
// shows what the document holds afterwards.
void WriteParameter(TServiceSession& s, int parIndex, IProgressSink* sink, std::function<void(const TSetResult&)> done);

// "Параметр с кодом N не известен устройству этого типа".
std::string UnknownCodeText(int code);

}  // namespace kelmar
