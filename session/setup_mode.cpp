#include "session/setup_mode.h"

#include <memory>
#include <optional>

#include "device/mode_actions.h"

namespace kelmar {

void EnterSetupMode(TServiceSession& s, bool over288, bool leaveOnFailure, IProgressSink* sink,
                    std::function<void(const TEnterResult&)> done) {
  s.Device().SetID(0);
  s.SetConnected(false);
  s.Run([&s, over288](TCompleteEvent complete) { s.Device().EnterSetupMode(std::move(complete), over288); }, -1,
        sink, [&s, leaveOnFailure, done = std::move(done)](const TOpResult& r, TAction& a) {
          TEnterResult result;
          static_cast<TOpResult&>(result) = r;
          result.mustLeave = s.Device().MustLeaveSetupMode();
          if (auto* info = dynamic_cast<TActionReadDevInfo*>(&a)) {
            result.id = info->DevID();
            result.kind = info->DevType();
            result.programVariant = info->PrVar();
          }
          if (r.Ok()) {
            result.id = s.Device().ID();
            result.kind = s.Device().DevType();
            s.SetConnected(true);
          } else if (leaveOnFailure && result.mustLeave) {
            // Harmless to a device that is not in setup mode; not from inside
            // the completion, the worker waits for it to return.
            s.Ui().post([&s] { s.Device().LeaveSetupMode([](TAction&, const TErrCode&) {}); });
          }
          if (done) done(result);
        });
}

void LeaveSetupMode(TServiceSession& s, IProgressSink* sink, TServiceSession::TDone done) {
  s.WhenReady([&s, sink, done](const TOpResult& ready) {
    if (!ready.Ok()) {
      if (done) done(ready);
      return;
    }
    s.Connection().ResetProto(prOrvex);
    s.Run([&s](TCompleteEvent complete) { s.Device().LeaveSetupMode(std::move(complete)); }, 2, sink,
          [&s, done](const TOpResult& r, TAction&) {
            if (r.Ok()) {
              s.Device().SetOverMode(false);
              s.SetConnected(false);
            }
            if (done) done(r);
          });
  });
}

void EndConverterKeepAlive(TServiceSession& s) {
  s.WhenIdle([&s](bool idle) {
    if (idle) s.Device().SetOverMode(false);
  });
}

void ConvertInterfaces(TServiceSession& s, const std::string& port, IProgressSink* sink, TServiceSession::TDone done) {
  s.RunChain(
      [&s, port](TServiceSession::TDone finish) {
        const auto send = [&s, finish] {
          s.After(kSoprWaitMs, [&s, finish] {
            s.SetConnected(false);
            s.Run([&s](TCompleteEvent complete) { s.Device().EnterSoprMode(std::move(complete)); }, -1, nullptr,
                  [finish](const TOpResult& r, TAction&) { finish(r); });
          });
        };
        if (s.ConnectedKind() == dv740) {
          // The commands reach a device in working mode only; a leave that
          // failed still lets the Orvex command try.
          LeaveSetupMode(s, nullptr, [send](const TOpResult&) { send(); });
          return;
        }
        s.WhenReady([&s, port, send, finish](const TOpResult& ready) {
          if (!ready.Ok()) {
            finish(ready);
            return;
          }
          s.UsePort(port);
          send();
        });
      },
      sink, std::move(done), false);
}

std::string LeaveFailureText(const std::string& why) {
  return "Не удалось вернуть устройство в рабочий режим: " + why;
}

TSetupModeGuard::TSetupModeGuard(TServiceSession& s, TWait wait, IProgressSink* sink)
    : s_(s), wait_(std::move(wait)), sink_(sink) {}

TSetupModeGuard::~TSetupModeGuard() {
  try {
    const TOpResult r = Leave();
    if (!r.Ok() && OnLeaveFailed) OnLeaveFailed(r);
  } catch (...) {
    // A destructor must not throw; the leave has told what it could.
  }
}

TOpResult TSetupModeGuard::Leave() {
  if (!armed_) return TOpResult::Done();
  armed_ = false;
  leaving_ = true;
  // Shared with the completion, which may come after a wait given up on.
  auto result = std::make_shared<std::optional<TOpResult>>();
  LeaveSetupMode(s_, sink_, [result](const TOpResult& r) { *result = r; });
  const bool finished = wait_([result] { return result->has_value(); });
  leaving_ = false;
  if (!finished) return TOpResult::Failed(LeaveFailureText("устройство не отвечает"));
  if (!(*result)->Ok()) return TOpResult::Failed(LeaveFailureText((*result)->text));
  return TOpResult::Done();
}

}  // namespace kelmar
