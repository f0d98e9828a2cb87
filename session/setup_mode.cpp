#include "session/setup_mode.h"

#include <chrono>
#include <memory>
#include <optional>

#include "device/mode_actions.h"
#include "model/main_form_rules.h"
#include "session/dispensing.h"
#include "session/image_ops.h"
#include "session/change_record.h"
#include "session/session_internal.h"

namespace kelmar {

void EnterSetupMode(TServiceSession& s, bool over288, bool leaveOnFailure, IProgressSink* sink,
                    std::function<void(const TEnterResult&)> done) {
  DeviceOf(s).SetID(0);
  s.SetConnected(false);
  auto result = std::make_shared<TEnterResult>();
  RunAction(
      s, [&s, over288](auto complete) { DeviceOf(s).EnterSetupMode(std::move(complete), over288); }, TErrWording::Other,
      sink,
      [&s, leaveOnFailure, result, done = std::move(done)](const TOpResult& r) {
        static_cast<TOpResult&>(*result) = r;
        result->mustLeave = DeviceOf(s).MustLeaveSetupMode();
        if (r.Ok()) {
          result->id = DeviceOf(s).ID();
          result->kind = DeviceOf(s).DevType();
          s.SetConnected(true);
        } else if (leaveOnFailure && result->mustLeave) {
          // Harmless to a device that is not in setup mode.
          DeviceOf(s).LeaveSetupMode([](TAction&, const TErrCode&) {});
        }
        if (done) done(*result);
      },
      [result](const TOpResult&, TAction& a) {
        if (const auto* info = dynamic_cast<TActionReadDevInfo*>(&a)) {
          result->id = info->DevID();
          result->kind = info->DevType();
          result->programVariant = info->PrVar();
        }
      });
}

void Connect(TServiceSession& s, const TConnectRequest& request, IProgressSink* sink,
             std::function<void(const TEnterResult&)> done) {
  if (!request.port.empty()) {
    if (const std::string problem = s.OpenPort(request.port); !problem.empty()) {
      TEnterResult refused;
      static_cast<TOpResult&>(refused) = TOpResult::Failed(problem);
      if (done) done(refused);
      return;
    }
  }
  if (request.password) s.SetPassword(*request.password);
  EnterSetupMode(s, request.over288, request.leaveOnFailure, sink, [&s, done = std::move(done)](const TEnterResult& r) {
    if (r.Ok()) {
      // The kind first: the mode panel of a "740" reads its mode, not the port.
      TCommonInfo& info = TSessionInternal::Info(s);
      info.CurDev = r.kind;
      info.AllowFuelling = false;
      MarkReadWithoutConfiguration(info);
      ForgetSavedReads(s);
    }
    if (done) done(r);
  });
}

void EndWork(TServiceSession& s, bool stopFills, bool leave, IProgressSink* sink,
             std::function<void(const TEndWorkResult&)> done) {
  auto result = std::make_shared<TEndWorkResult>();
  static_cast<TOpResult&>(*result) = TOpResult::Done();
  // Whatever ran before, the result comes on a turn of its own.
  const auto finish = [&s, result, done] {
    Later(s, [result, done] {
      if (done) done(*result);
    });
  };
  const auto leaveNow = [&s, leave, sink, result, finish] {
    if (!leave) return finish();
    LeaveSetupMode(s, sink, [result, finish](const TOpResult& r) {
      result->left = r.Ok();
      if (!r.Ok()) static_cast<TOpResult&>(*result) = r;
      finish();
    });
  };
  s.WhenReady([&s, stopFills, result, leaveNow, finish](const TOpResult& ready) {
    if (!ready.Ok()) {
      result->left = false;
      static_cast<TOpResult&>(*result) = TOpResult::Failed(LeaveFailureText(ready.text));
      return finish();
    }
    if (!stopFills) return leaveNow();
    StopRunningFills(s, [result, leaveNow](const TOpResult& stopped) {
      if (!stopped.Ok()) {
        result->fillsText = stopped.text;
        static_cast<TOpResult&>(*result) = stopped;
      }
      leaveNow();
    });
  });
}

namespace {

// How long a leave is sent again while the device does not answer, and its
// working mode read until it is seen.
constexpr auto kLeaveConfirmBound = std::chrono::seconds(5);

// The leave, confirmed: no answer to the write may mean the device switched
// before it answered, or that the write was lost; only a device seen in
// working mode counts as left.
struct TConfirmedLeave : std::enable_shared_from_this<TConfirmedLeave> {
  TServiceSession& s;
  IProgressSink* sink;
  TServiceSession::TDone done;
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::now() + kLeaveConfirmBound;

  TConfirmedLeave(TServiceSession& session, IProgressSink* progress, TServiceSession::TDone then)
      : s(session), sink(progress), done(std::move(then)) {}

  bool TimeLeft() const { return std::chrono::steady_clock::now() < deadline; }

  // The leave's steps skip the check of the device on a port opened anew: a
  // device leaving setup mode is expected to be found in working mode.
  void Send() {
    auto self = shared_from_this();
    TSessionInternal::AfterDeviceAnswered(s, [self] { self->SendNow(); });
  }
  void Confirm() {
    auto self = shared_from_this();
    TSessionInternal::AfterDeviceAnswered(s, [self] { self->ConfirmNow(); });
  }

  void SendNow() {
    auto self = shared_from_this();
    auto answered = std::make_shared<bool>(false);
    RunAction(
        s, [self](auto complete) { DeviceOf(self->s).LeaveSetupMode(std::move(complete)); }, TErrWording::Write, sink,
        [self, answered](const TOpResult& r) {
          if (!r.Ok()) {
            // A damaged reply says nothing of the mode the device is in: its
            // mode is read. A refusal, a lost port or a stop ends it.
            if (!(r.err == errBadAnswer || r.err == errParse)) {
              self->Fail(r.text);
              return;
            }
            self->Confirm();
            return;
          }
          if (!*answered && self->TimeLeft()) self->Send();
          else self->Confirm();
        },
        [answered](const TOpResult&, TAction& a) {
          const auto* leave = dynamic_cast<TActionLeaveSetupMode*>(&a);
          *answered = !leave || leave->Answered();
        });
  }

  void ConfirmNow() {
    auto self = shared_from_this();
    RunAction(s, [self](auto complete) { DeviceOf(self->s).ConfirmWorkingMode(std::move(complete)); }, TErrWording::Read, sink,
          [self](const TOpResult& r) {
            if (r.Ok()) {
              DeviceOf(self->s).SetOverMode(false);
              self->s.SetConnected(false);
              if (self->done) self->done(r);
              return;
            }
            // Still in setup mode or silent: the leave goes out again while there is time.
            if (self->TimeLeft()) {
              self->Send();
              return;
            }
            self->Fail(r.text);
          });
  }

  void Fail(const std::string& why) {
    if (done) done(TOpResult::Failed(LeaveFailureText(why)));
  }
};

}  // namespace

void LeaveSetupMode(TServiceSession& s, IProgressSink* sink, TServiceSession::TDone done) {
  s.WhenReady([&s, sink, done](const TOpResult& ready) {
    if (!ready.Ok()) {
      if (done) done(TOpResult::Failed(LeaveFailureText(ready.text)));
      return;
    }
    ConnectionOf(s).ResetProto(prOrvex);
    std::make_shared<TConfirmedLeave>(s, sink, done)->Send();
  });
}

void EndConverterKeepAlive(TServiceSession& s) {
  s.WhenIdle([&s](bool idle) {
    if (idle) DeviceOf(s).SetOverMode(false);
  });
}

void ConvertInterfaces(TServiceSession& s, const std::string& port, IProgressSink* sink, TServiceSession::TDone done) {
  RunChain(s, 
      [&s, port](TServiceSession::TDone finish) {
        const auto send = [&s, finish] {
          s.After(kSoprWaitMs, [&s, finish] {
            s.SetConnected(false);
            RunAction(s, [&s](auto complete) { DeviceOf(s).EnterSoprMode(RecordInterfaceConversion(s, std::move(complete))); },
                      TErrWording::Other, nullptr, finish);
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
  EndWork(s_, false, true, sink_, [result](const TEndWorkResult& r) { *result = r; });
  const bool finished = wait_([result] { return result->has_value(); });
  leaving_ = false;
  if (!finished) return TOpResult::Failed(LeaveFailureText("устройство не отвечает"));
  return **result;
}

}  // namespace kelmar
