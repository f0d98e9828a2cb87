#include "session/device_reads.h"

#include "device/param_actions.h"
#include "model/param_instances.h"
#include "device/service_actions.h"
#include "session/session_internal.h"

namespace kelmar {

namespace {

TServiceSession::TActionDone Plain(TServiceSession::TDone done) {
  return [done = std::move(done)](const TOpResult& r, TAction&) {
    if (done) done(r);
  };
}

}  // namespace

void ReadConfiguration(TServiceSession& s, IProgressSink* sink, TServiceSession::TDone done) {
  RunAction(
      s, [&s](auto complete) { DeviceOf(s).ReadConfig(std::move(complete)); }, TErrWording::Read, sink,
      [&s, done = std::move(done)](const TOpResult& r, TAction&) {
        if (r.Ok()) ApplyConfigToParamList(s.Document(), s.Params());
        if (done) done(r);
      });
}

void ReadRegister(TServiceSession& s, TParRec par, IProgressSink* sink,
                  std::function<void(const TOpResult&, const TParRec&)> done) {
  RunAction(s, [&s, par](auto complete) { DeviceOf(s).ReadRandParam(par, std::move(complete)); }, TErrWording::Read, sink, [par, done = std::move(done)](const TOpResult& r, TAction& a) {
          // A refused start (another device on the line) comes back on another action.
          const auto* read = dynamic_cast<TActionRandPar*>(&a);
          done(r, read ? read->Par() : par);
        });
}

void TerminalCommand(TServiceSession& s, const std::string& line, IProgressSink* sink,
                     std::function<void(const TOpResult&, const std::vector<TTermReply>&)> done) {
  RunAction(s, [&s, line](auto complete) { DeviceOf(s).TerminalCmd(line, std::move(complete)); }, TErrWording::Other, sink,
        [done = std::move(done)](const TOpResult& r, TAction& a) {
          // A refused start (another device on the line) comes back on another action.
          const auto* terminal = dynamic_cast<TActionTerminal*>(&a);
          if (!r.Ok() || !terminal || !a.Proto()) {
            done(r, {});
            return;
          }
          done(r, DecodeTermReplies(terminal->Cmds, *a.Proto()));
        });
}

void SendText(TServiceSession& s, const std::string& text, std::vector<std::uint8_t> attrs, IProgressSink* sink,
              TServiceSession::TDone done) {
  RunAction(
      s, [&s, text, attrs = std::move(attrs)](auto complete) { DeviceOf(s).SendText(text, attrs, std::move(complete)); },
      TErrWording::Other, sink, Plain(std::move(done)));
}

}  // namespace kelmar
