#include "session/device_reads.h"

#include "device/param_actions.h"
#include "device/service_actions.h"

namespace kelmar {

namespace {

TServiceSession::TActionDone Plain(TServiceSession::TDone done) {
  return [done = std::move(done)](const TOpResult& r, TAction&) {
    if (done) done(r);
  };
}

}  // namespace

void ReadConfiguration(TServiceSession& s, IProgressSink* sink, TServiceSession::TDone done) {
  s.Run([&s](TCompleteEvent complete) { s.Device().ReadConfig(std::move(complete)); }, 1, sink,
        Plain(std::move(done)));
}

void ReadParameters(TServiceSession& s, IProgressSink* sink, TServiceSession::TDone done) {
  s.Run([&s](TCompleteEvent complete) { s.Device().ReadParams(std::move(complete)); }, 1, sink,
        Plain(std::move(done)));
}

void ReadRegister(TServiceSession& s, TParRec par, IProgressSink* sink,
                  std::function<void(const TOpResult&, const TParRec&)> done) {
  s.Run([&s, par](TCompleteEvent complete) { s.Device().ReadRandParam(par, std::move(complete)); },
        1, sink, [par, done = std::move(done)](const TOpResult& r, TAction& a) {
          // A refused start (another device on the line) comes back on another action.
          const auto* read = dynamic_cast<TActionRandPar*>(&a);
          done(r, read ? read->Par() : par);
        });
}

void TerminalCommand(TServiceSession& s, const std::string& line, IProgressSink* sink,
                     std::function<void(const TOpResult&, const std::vector<TTermReply>&)> done) {
  s.Run([&s, line](TCompleteEvent complete) { s.Device().TerminalCmd(line, std::move(complete)); }, -1, sink,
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
  s.Run([&s, text, attrs = std::move(attrs)](
            TCompleteEvent complete) { s.Device().SendText(text, attrs, std::move(complete)); },
        -1, sink, Plain(std::move(done)));
}

void HoldChannel(TServiceSession& s, TServiceSession::TDone done) {
  s.Run([&s](TCompleteEvent complete) { s.Device().HoldCanal(std::move(complete)); }, 1, nullptr,
        Plain(std::move(done)));
}

void ReleaseChannel(TServiceSession& s) { s.Device().ReleaseCanal(); }

}  // namespace kelmar
