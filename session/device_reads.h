// Reads and exchanges that leave what the device holds as it is: the
// configuration and parameters into the document, one register, a terminal
// line, display text.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/records.h"
#include "model/terminal_replies.h"
#include "session/service_session.h"

namespace kelmar {

// Reads the configuration into the document, summarizes it (the session's
// device summary) and fits the parameter catalogue to it. (The parameters: session/parameters.h.)
void ReadConfiguration(TServiceSession& s, IProgressSink* sink, TServiceSession::TDone done);
// One arbitrary register; the record carries the values read.
void ReadRegister(TServiceSession& s, TParRec par, IProgressSink* sink,
                  std::function<void(const TOpResult&, const TParRec&)> done);
// A terminal line; each command's reply as the terminal shows it (none when
// the line did not go out).
void TerminalCommand(TServiceSession& s, const std::string& line, IProgressSink* sink,
                     std::function<void(const TOpResult&, const std::vector<TTermReply>&)> done);
void SendText(TServiceSession& s, const std::string& text, std::vector<std::uint8_t> attrs, IProgressSink* sink,
              TServiceSession::TDone done);

}  // namespace kelmar
