// The replies of a terminal line as the technician reads them: per command
// its values in the dotted text form, or the device's error in the
// protocol's words. The terminal page and the command line's "term" show
// them alike.
#pragma once

#include <string>
#include <vector>

#include "common/records.h"

namespace kelmar {

class TProto;

struct TTermReply {
  int code = 0;
  std::vector<std::string> values;
  std::string error;  // empty when the device accepted the command

  bool Refused() const { return !error.empty(); }
};

std::vector<TTermReply> DecodeTermReplies(const TCmdArray& cmds, const TProto& proto);

// "C1: 52" or "C1: [error text]".
std::string TermReplyText(const TTermReply& reply);

}  // namespace kelmar
