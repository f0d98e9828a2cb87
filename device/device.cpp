#include "device/device.h"

#include <algorithm>

#include "common/text_case.h"
#include "device/config_actions.h"
#include "device/fuel_actions.h"
#include "device/param_actions.h"
#include "device/service_actions.h"
#include "device/mode_actions.h"
#include "protocols/proto_factory.h"
#include "protocols/proto_orvex.h"

namespace kelmar {

// ---- TDevice -------------------------------------------------------------------

TDevice::TDevice(IDispatcher* ui) : fUi(ui) {
  if (ui) fQueue = std::make_unique<TActionQueue>(*ui);
}

TDevice::~TDevice() {
  // No more pings; then the worker finishes the running action and drops the
  // waiting ones before the port it may be using is closed.
  if (fUi && fTimer) fUi->stopTimer(fTimer);
  fTimer = 0;
  fQueue.reset();
  SetOverMode(false);
  fProto.reset();
}

void TDevice::CopyPassInto(TProto* proto) const {
  if (!proto) return;
  proto->Pass() = fPass;
  if (auto* orvex = dynamic_cast<TProtoOrvex*>(proto)) orvex->fMasterKey = fMasterKey;
}

void TDevice::SetProto(std::shared_ptr<TProto> proto) {
  fProto = std::move(proto);
  CopyPassInto(fProto.get());
}

void TDevice::ChangeProto(TProtoType type) {
  TCanal* canal = fProto ? fProto->Canal() : nullptr;
  fProto.reset();  // an action still running keeps its own reference
  // The port may be in the worker's hands (a keep-alive ping): the new line
  // settings go on it when the next action runs.
  std::shared_ptr<TProto> proto = MakeProto(type, nullptr);
  if (proto) proto->BindCanal(canal);
  SetProto(std::move(proto));
}

// The protocol object is the worker's while an action runs: the passwords go
// into it when they change, not on every action.
void TDevice::SetPass(std::uint32_t p) {
  if (fPass.fData[0] == p) return;
  fPass.fData[0] = p;
  CopyPassInto(fProto.get());
}

void TDevice::SetPassU(std::uint32_t p) {
  if (fPass.fData[1] == p) return;
  fPass.fData[1] = p;
  CopyPassInto(fProto.get());
}

void TDevice::SetMasterKey(const TMasterKey& key) {
  if (fMasterKey == key) return;
  fMasterKey = key;
  CopyPassInto(fProto.get());
}

TErrCode TDevice::Refuse(std::unique_ptr<TAction> action, const TErrCode& err) {
  // The caller waits for its completion (a progress dialog stays open until
  // then): deliver it, later on the UI thread like any queued result.
  if (action->OnComplete) {
    std::shared_ptr<TAction> failed(std::move(action));
    auto deliver = [failed, err] {
      TCompleteEvent done = std::move(failed->OnComplete);
      failed->OnComplete = nullptr;
      done(*failed, err);
    };
    if (fUi) fUi->post(std::move(deliver));
    else deliver();
  }
  return err;
}

TErrCode TDevice::DoAction(std::unique_ptr<TAction> action) {
  if (!fProto) return Refuse(std::move(action), TErrCode::Text("Не задан протокол"));
  action->ID = fID;
  if (!action->XmlTree) action->XmlTree = XmlTree;
  action->SetProto(fProto);
  action->Owner = this;
  if (!action->OnProgress) action->OnProgress = OnProgress;
  if (fQueue) {
    fQueue->Push(std::move(action));
    return errOk;  // the result comes through the completion callback
  }
  return action->Execute();
}

void TDevice::SetOverMode(bool on) {
  if (on == OverMode()) return;
  TCanal* canal = fProto ? fProto->Canal() : nullptr;
  if (on) {
    fOverMode = true;
    if (fUi) fTimer = fUi->startTimer(kKeepAliveMs, [this] { SendPing(); });
    // A port that does not open now fails the next exchange, which says why.
    if (canal) static_cast<void>(canal->Open());
  } else {
    if (fUi && fTimer) fUi->stopTimer(fTimer);
    fTimer = 0;
    fOverMode = false;
    // A holder (a whole command, a chain) keeps it open until it lets go.
    if (canal && !canal->Held()) canal->Close();
  }
}

void TDevice::PostWhenReleased(IDispatcher::Fn fn) {
  if (fQueue) fQueue->PostWhenReleased(std::move(fn));
  else if (fUi) fUi->post(std::move(fn));
  else fn();
}

void TDevice::SendPing() {
  if (fPingsHeld) return;
  Queue(std::make_unique<TActionPing>());
}

// ---- TDev740 chains ---------------------------------------------------------------

void TDev740::Dispatch(std::unique_ptr<TAction> action) {
  // Without a protocol the step's own completion ends the chain.
  Queue(std::move(action));
}

void TDev740::Finish(TAction& last, const TErrCode& err) {
  TCompleteEvent done = std::move(fOnComplete);
  fOnComplete = nullptr;
  fSwitching = false;
  if (done) done(last, err);
}

bool TDev740::RefusedWhileSwitching(TCompleteEvent& onComplete) {
  if (!fSwitching) return false;
  // The running chain keeps its own completion; the newcomer is told why
  // nothing happened.
  // The result reaches the newcomer through its completion.
  static_cast<void>(Refuse(std::make_unique<TActionLeaveSetupMode>(std::move(onComplete)),
                           TErrCode::Text(kModeSwitchBusyText)));
  return true;
}

void TDev740::EnterSetupMode(TCompleteEvent onComplete, bool over288) {
  if (RefusedWhileSwitching(onComplete)) return;
  fSwitching = true;
  fOnComplete = std::move(onComplete);
  fSetupRequested = false;
  fIdentified = false;
  fOver288 = over288;
  fEntryRetried = false;
  fEntryRxMark = ReceivedSoFar();
  StartEntry(over288);
}

std::uint64_t TDev740::ReceivedSoFar() const {
  const TCanal* canal = fProto ? fProto->Canal() : nullptr;
  return canal ? canal->BytesReceived() : 0;
}

void TDev740::RetryOrFinish(TAction& last, const TErrCode& err) {
  const bool lineFault = err == errNoAnswer || err == errBadAnswer || err == errParse;
  // The second chain is for the leftovers of a killed run's exchange: a line
  // that stayed silent throughout the first has none.
  if (fEntryRetried || !lineFault || ReceivedSoFar() == fEntryRxMark) return Finish(last, err);
  fEntryRetried = true;
  Dispatch(std::make_unique<TActionDrainLine>([this](TAction&, const TErrCode&) { StartEntry(fOver288); }));
}

void TDev740::StartEntry(bool over288) {
  auto enter = [this](bool viaIskra) {
    return std::make_unique<TActionEnterSetupMode>(
        [this, viaIskra](TAction& a, const TErrCode& e) { AfterSetupModeSwitch(a, e, viaIskra); });
  };
  if (!over288) {
    ChangeProto(pr20);
    Dispatch(enter(false));
    return;
  }
  ChangeProto(prOrvex);
  Dispatch(std::make_unique<TActionEnterSoprMode>([this, enter](TAction&, const TErrCode&) {
    // Whatever the converter said, the device behind it is tried.
    SetOverMode(true);
    ChangeProto(pr20);
    Dispatch(enter(false));
  }));
}

void TDev740::AfterSetupModeSwitch(TAction& sender, const TErrCode& err, bool viaIskra) {
  if (static_cast<TActionEnterSetupMode&>(sender).RequestSent()) fSetupRequested = true;
  if (err == errOk || (viaIskra && err == errNoAnswer)) {
    StartInit();
    return;
  }
  if (!viaIskra && err == errNoAnswer) {
    ChangeProto(prIskra);
    Dispatch(std::make_unique<TActionEnterSetupMode>(
        [this](TAction& a, const TErrCode& e) { AfterSetupModeSwitch(a, e, true); }));
    return;
  }
  RetryOrFinish(sender, err);
}

void TDev740::StartInit() {
  ChangeProto(prOrvex);
  Dispatch(std::make_unique<TActionInit>([this](TAction& init, const TErrCode& e) {
    if (e != errOk) {
      RetryOrFinish(init, e);
      return;
    }
    Dispatch(std::make_unique<TActionReadDevInfo>([this](TAction& a, const TErrCode& r) {
      auto& info = static_cast<TActionReadDevInfo&>(a);
      if (r == errOk) {
        fID = info.DevID();
        fDevType = info.DevType();
        fIdentified = true;
      } else {
        fID = 0;
        return RetryOrFinish(a, r);
      }
      Finish(a, r);
    }));
  }));
}

void TDev740::LeaveSetupMode(TCompleteEvent onComplete) {
  if (RefusedWhileSwitching(onComplete)) return;
  fSwitching = true;
  fOnComplete = std::move(onComplete);
  if (fProto && !dynamic_cast<TProtoOrvex*>(fProto.get())) ChangeProto(prOrvex);
  Dispatch(std::make_unique<TActionLeaveSetupMode>(
      [this](TAction& a, const TErrCode& e) { Finish(a, e); }));
}

void TDev740::EnterSoprMode(TCompleteEvent onComplete) {
  if (RefusedWhileSwitching(onComplete)) return;
  if (fDevType != dv740) {
    Queue(std::make_unique<TActionEnterSoprMode>(std::move(onComplete)));
    return;
  }
  fSwitching = true;
  fOnComplete = std::move(onComplete);
  ChangeProto(pr20);
  Dispatch(std::make_unique<TActionEnterSoprMode>([this](TAction& a, const TErrCode& e) {
    if (e != errOk) return Finish(a, e);
    ChangeProto(prIskra);
    Dispatch(std::make_unique<TActionEnterSoprMode>([this](TAction& b, const TErrCode& e2) {
      if (e2 != errOk) return Finish(b, e2);
      ChangeProto(prOrvex);
      Dispatch(std::make_unique<TActionEnterSoprMode>(
          [this](TAction& c, const TErrCode& e3) { Finish(c, e3); }));
    }));
  }));
}

}  // namespace kelmar

namespace kelmar {

void TDev740::ConfirmWorkingMode(TCompleteEvent onComplete) {
  Queue(std::make_unique<TActionConfirmWorkingMode>(std::move(onComplete)));
}

void TDev740::CheckDevice(TCompleteEvent onComplete) {
  Queue(std::make_unique<TActionCheckDevice>(std::move(onComplete), fID, fDevType == dv740));
}

void TDev740::ReadConfig(TCompleteEvent onComplete, TXmlTree* doc) {
  auto action = std::make_unique<TActionReadConfig>(std::move(onComplete));
  action->XmlTree = doc;
  Queue(std::move(action));
}

void TDev740::WriteConfig(TCompleteEvent onComplete) {
  Queue(std::make_unique<TActionWriteConfig>(std::move(onComplete)));
}

void TDev740::ReadParams(TCompleteEvent onComplete, TXmlTree* doc) {
  auto action = std::make_unique<TActionReadParams>(std::move(onComplete));
  action->XmlTree = doc;
  Queue(std::move(action));
}

void TDev740::WriteParam(TParArray pars, TCompleteEvent onComplete) {
  Queue(std::make_unique<TActionWriteParam>(std::move(onComplete), std::move(pars)));
}

void TDev740::ReadRandParam(TParRec par, TCompleteEvent onComplete) {
  Queue(std::make_unique<TActionReadRandPar>(std::move(onComplete), std::move(par)));
}

void TDev740::WriteRandParam(TParRec par, TCompleteEvent onComplete) {
  Queue(std::make_unique<TActionWriteRandPar>(std::move(onComplete), std::move(par)));
}

void TDev740::WriteRandParam(std::string cmdLine, TCompleteEvent onComplete) {
  Queue(std::make_unique<TActionWriteRandPar2>(std::move(onComplete), std::move(cmdLine)));
}

void TDev740::TerminalCmd(std::string line, TCompleteEvent onComplete) {
  Queue(std::make_unique<TActionTerminal>(std::move(onComplete), std::move(line)));
}

void TDev740::SendText(const std::string& text, std::vector<std::uint8_t> attrs, TCompleteEvent onComplete) {
  Queue(std::make_unique<TActionSendText>(std::move(onComplete), text, std::move(attrs)));
}

void TDev740::WriteImage(TCompleteEvent onComplete, TCodeSet readOnly, TImageWriteSelection selection) {
  auto action = std::make_unique<TActionWriteImage>(std::move(onComplete));
  action->fReadOnly = std::move(readOnly);
  action->fSelection = std::move(selection);
  Queue(std::move(action));
}

void TDev740::FuelPoll(TFuelMask mask, TCompleteEvent onComplete, std::int32_t logDev) {
  Queue(std::make_unique<TActionFuelPoll>(std::move(onComplete), mask, logDev));
}

void TDev740::FuelCmd(TFuelCmd cmd, TCompleteEvent onComplete, std::int32_t logDev) {
  Queue(std::make_unique<TActionFuelCmd>(std::move(onComplete), cmd, logDev));
}

void TDev740::SetDose(const TFuelDoseInfo& dose, TCompleteEvent onComplete, std::int32_t logDev) {
  Queue(std::make_unique<TActionSetDose>(std::move(onComplete), dose, logDev));
}

void TDev740::HoldCanal(TCompleteEvent onComplete) {
  Queue(std::make_unique<TActionHoldCanal>(std::move(onComplete), true));
}

void TDev740::ReleaseCanal() {
  Queue(std::make_unique<TActionHoldCanal>(nullptr, false, !OverMode()));
}

}  // namespace kelmar
