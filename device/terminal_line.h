// The terminal's line grammar: one typed line turned into Orvex commands.
#pragma once

#include <optional>
#include <string>

#include "common/orx_address.h"
#include "common/records.h"

namespace kelmar {

// A terminal line as commands. Tokens: A<address>, C<command>, R<register>,
// 'text', "hex", B<text>, $hex, 0x<hex>, m or m<n> (skip n arguments), dates
// dd.mm.yy, date-times dd.mm.yy_h:mm:ss, integers and decimals ("," switches
// the decimal separator for the rest of the line). Throws EUserError with the
// terminal's texts.
struct TTerminalLine {
  TCmdArray cmds;
  std::optional<TorxAddress> addr;  // the last address the line gave
};
TTerminalLine ParseTerminalLine(const std::string& line);

}  // namespace kelmar
