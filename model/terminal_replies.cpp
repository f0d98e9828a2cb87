/*
 * Turns the replies of a command array into texts: a command with an error gets the protocol's
 * error text, the others get their values in orxValueToStr's form.
 */
#include "model/terminal_replies.h"

#include "values/orx_values.h"
#include "protocols/proto.h"

namespace kelmar {

std::vector<TTermReply> DecodeTermReplies(const TCmdArray& cmds, const TProto& proto) {
  std::vector<TTermReply> out;
  for (const TCmdRec& c : cmds) {
    TTermReply r;
    r.code = c.Code;
    // A refused command carries no values.
    if (c.Err != errOk) {
      r.error = proto.ErrToStr(c.Err, c.Code);
    } else {
      for (const TorxValue& v : c.Values.data) r.values.push_back(orxValueToStr(v));
    }
    out.push_back(std::move(r));
  }
  return out;
}

std::string TermReplyText(const TTermReply& reply) {
  std::string out = "C" + std::to_string(reply.code) + ":";
  if (reply.Refused()) return out + " [" + reply.error + "]";
  for (const std::string& v : reply.values) out += " " + v;
  return out;
}

}  // namespace kelmar
