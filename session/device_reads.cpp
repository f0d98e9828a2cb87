/*
 * Each function wraps one device action in RunAction, with its error wording, progress sink and
 * completion. Where the result carries data beyond the status, a shared holder is made before the
 * action. The per-action hook fills it, and the completion passes it to done. The hook checks the
 * action's type because a refused start comes back on another action. In that case the holder
 * stays as first made.
 */
#include "session/device_reads.h"

#include <memory>

#include "device/param_actions.h"
#include "model/param_instances.h"
#include "device/service_actions.h"
#include "session/session_internal.h"

namespace kelmar {

void ReadConfiguration(TServiceSession& s, IProgressSink* sink, TServiceSession::TDone done) {
  RunAction(
      s, [&s](auto complete) { DeviceOf(s).ReadConfig(std::move(complete)); }, TErrWording::Read, sink,
      [&s, done = std::move(done)](const TOpResult& r) {
        if (r.Ok()) {
          TSessionInternal::SummarizeDocument(s);
          ApplyConfigToParamList(s.Document(), s.Params());
        } else {
          // A failed read marks the session's configuration as not read, so it is not taken as the
          // device's.
          TSessionInternal::Info(s).IsRead = false;
        }
        // done may be empty; the document is updated either way.
        if (done) done(r);
      });
}

void ReadRegister(TServiceSession& s, TParRec par, IProgressSink* sink,
                  std::function<void(const TOpResult&, const TParRec&)> done) {
  // It starts as a copy of the request, so a refused start hands done the record as it was asked.
  auto read = std::make_shared<TParRec>(par);
  RunAction(
      s, [&s, par](auto complete) { DeviceOf(s).ReadRandParam(par, std::move(complete)); }, TErrWording::Read, sink,
      [read, done = std::move(done)](const TOpResult& r) { done(r, *read); },
      [read](const TOpResult&, TAction& a) {
        // A refused start (another device on the line) comes back on another action.
        if (const auto* action = dynamic_cast<TActionRandPar*>(&a)) *read = action->Par();
      });
}

void TerminalCommand(TServiceSession& s, const std::string& line, IProgressSink* sink,
                     std::function<void(const TOpResult&, const std::vector<TTermReply>&)> done) {
  auto replies = std::make_shared<std::vector<TTermReply>>();
  RunAction(
      s, [&s, line](auto complete) { DeviceOf(s).TerminalCmd(line, std::move(complete)); }, TErrWording::Other, sink,
      [replies, done = std::move(done)](const TOpResult& r) { done(r, *replies); },
      [replies](const TOpResult& r, TAction& a) {
        // A refused start (another device on the line) comes back on another action.
        const auto* terminal = dynamic_cast<TActionTerminal*>(&a);
        // Replies are decoded only on success, from a terminal action that has a protocol;
        // otherwise done gets an empty list.
        if (r.Ok() && terminal && a.Proto()) *replies = DecodeTermReplies(terminal->Cmds, *a.Proto());
      });
}

void SendText(TServiceSession& s, const std::string& text, std::vector<std::uint8_t> attrs, IProgressSink* sink,
              TServiceSession::TDone done) {
  RunAction(
      s, [&s, text, attrs = std::move(attrs)](auto complete) { DeviceOf(s).SendText(text, attrs, std::move(complete)); },
      TErrWording::Other, sink, std::move(done));
}

}  // namespace kelmar
