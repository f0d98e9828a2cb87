// The device object: the one place through which the user interface talks to
// the connected device. It holds the current protocol, the device's ID, kind
// and passwords, owns the action queue, and runs the mode-switching chains.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/dispatcher.h"
#include "common/proto_type.h"
#include "device/action.h"
#include "device/action_queue.h"
#include "device/cmd_device.h"
#include "device/fuel_info.h"
#include "device/service_actions.h"
#include "codec/orx_signature.h"

namespace kelmar {

// What a mode switch asked for while another one runs is told.
inline constexpr const char* kModeSwitchBusyText = "Устройство уже переключает режим: дождитесь окончания";

class TDevice {
 public:
  static constexpr int kKeepAliveMs = 3000;

  // With a dispatcher the device runs actions on its queue and delivers
  // completions on the dispatcher's thread; without one it runs them in the
  // caller's thread.
  explicit TDevice(IDispatcher* ui);
  virtual ~TDevice();
  TDevice(const TDevice&) = delete;
  TDevice& operator=(const TDevice&) = delete;

  virtual std::string Name() const { return "Неизвестное устройство"; }
  // The kind's name as images and the journal write it ("740"); empty while unknown.
  virtual std::string KindName() const { return {}; }

  const std::shared_ptr<TProto>& Proto() const { return fProto; }
  void SetProto(std::shared_ptr<TProto> proto);
  // Replaces the protocol object by a new one of the kind on the same channel.
  void ChangeProto(TProtoType type);

  std::int64_t ID() const { return fID; }
  void SetID(std::int64_t id) { fID = id; }
  const TPassRec& PassRec() const { return fPass; }
  void SetPass(std::uint32_t p);   // the main (administrator) password
  void SetPassU(std::uint32_t p);  // the adjustment password
  // The signature key the Orvex protocol objects of this device use.
  void SetMasterKey(const TMasterKey& key);
  const TMasterKey& MasterKey() const { return fMasterKey; }

  TXmlTree* XmlTree = nullptr;
  TProgressEvent OnProgress;

  // Runs (or queues) the action with the device's protocol, ID, passwords and
  // document (unless the action comes with a document of its own). Without a protocol nothing runs: "Не задан протокол", which
  // also reaches the action's completion.
  TErrCode DoAction(std::unique_ptr<TAction> action);
  // The same, for a caller that follows the result through the completion.
  void Queue(std::unique_ptr<TAction> action) { static_cast<void>(DoAction(std::move(action))); }

  // Keep-alive: the channel held open and a ping every 3000 ms.
  bool OverMode() const { return fTimer != 0 || fOverMode; }
  void SetOverMode(bool on);
  void SendPing();
  // While held, the keep-alive sends nothing (a result is on its way to the
  // user-interface thread and may still touch what an action would use).
  void HoldPings(bool held) { fPingsHeld = held; }


  bool Async() const { return fQueue != nullptr; }
  // No action waiting and none running: the channel, the protocol and the
  // passwords may be replaced without racing the worker.
  bool IsIdle() const { return !fQueue || fQueue->IsIdle(); }
  // fn on the user-interface thread; from inside a completion, once the
  // worker has let the action go.
  void PostWhenReleased(IDispatcher::Fn fn);

 protected:
  void CopyPassInto(TProto* proto) const;
  // Ends the action at once with err through its completion, which comes
  // later on the UI thread like any queued result.
  TErrCode Refuse(std::unique_ptr<TAction> action, const TErrCode& err);

  std::shared_ptr<TProto> fProto;
  std::unique_ptr<TActionQueue> fQueue;
  IDispatcher* fUi = nullptr;
  std::int64_t fID = 0;
  TPassRec fPass;
  TMasterKey fMasterKey = TMasterKey::Default();
  IDispatcher::TimerId fTimer = 0;
  bool fOverMode = false;
  bool fPingsHeld = false;
};

// The main controller, and the device object the program uses for every kind.
class TDev740 : public TDevice {
 public:
  using TDevice::TDevice;

  std::string Name() const override { return "Орвекс-740"; }
  TCmdDevice DevType() const { return fDevType; }
  std::string KindName() const override { return fDevType == dvNull ? std::string() : CmdDeviceName(fDevType); }
  void SetDevType(TCmdDevice t) { fDevType = t; }

  // "2.0" (or Iskra when "2.0" is silent) switches setup mode on, then the
  // Orvex initialisation and identification. over288: through the converter,
  // which is first put into pass-through and then kept alive.
  void EnterSetupMode(TCompleteEvent onComplete, bool over288);
  void LeaveSetupMode(TCompleteEvent onComplete);
  // Reads whether the device is in working mode now (the completion's result
  // is success only for a device seen in working mode).
  void ConfirmWorkingMode(TCompleteEvent onComplete);
  // After an EnterSetupMode chain, whatever its result: the device was
  // identified as a "740", or the setup-mode request went out and the kind is
  // still unknown. Either must be left as a "740" is (the leave is harmless
  // to a device that is not in setup mode).
  bool MustLeaveSetupMode() const {
    return fIdentified ? fDevType == dv740 : fSetupRequested;
  }
  // One mode-switching chain at a time: a second one is refused with
  // kModeSwitchBusyText through its own completion.
  bool ModeSwitching() const { return fSwitching; }
  // Checks that the identified device is still the one on the line (and a
  // "740" still in setup mode); the completion's action is a TActionCheckDevice.
  void CheckDevice(TCompleteEvent onComplete);
  // Interface conversion; a "740" is told in each of its three protocols.
  void EnterSoprMode(TCompleteEvent onComplete);
  // Reads the configuration into the image document, or into doc when given
  // (a comparison reads the device beside the image it shows).
  void ReadConfig(TCompleteEvent onComplete, TXmlTree* doc = nullptr);
  // Writes the document's configuration; a "740" restarts on the way.
  void WriteConfig(TCompleteEvent onComplete);
  // Reads every value element of the document's (or doc's) parameter section.
  void ReadParams(TCompleteEvent onComplete, TXmlTree* doc = nullptr);
  // Writes the records and stores the written values into the document.
  void WriteParam(TParArray pars, TCompleteEvent onComplete);
  // One arbitrary register; the completion's action carries Par().
  void ReadRandParam(TParRec par, TCompleteEvent onComplete);
  void WriteRandParam(TParRec par, TCompleteEvent onComplete);
  // Registers written as a terminal line ("C2 R52.1 10 m2 20").
  void WriteRandParam(std::string cmdLine, TCompleteEvent onComplete);
  void TerminalCmd(std::string line, TCompleteEvent onComplete);
  void SendText(const std::string& text, std::vector<std::uint8_t> attrs, TCompleteEvent onComplete);
  // Writes the image document into the device after checking its kind;
  // the parameters in readOnly (read-only for the kind) are not written, nor
  // what the selection leaves out. The journal lists what is written.
  void WriteImage(TCompleteEvent onComplete, TCodeSet readOnly, TImageWriteSelection selection = {});
  // Dispensing on the side logDev.
  void FuelPoll(TFuelMask mask, TCompleteEvent onComplete, std::int32_t logDev);
  void FuelCmd(TFuelCmd cmd, TCompleteEvent onComplete, std::int32_t logDev);
  void SetDose(const TFuelDoseInfo& dose, TCompleteEvent onComplete, std::int32_t logDev);
  // A holder's channel (a polling loop, a chain, a whole command): opened
  // (when closed) and left open, in turn with the other exchanges; the last
  // release closes it unless keep-alive holds it.
  void HoldCanal(TCompleteEvent onComplete);
  void ReleaseCanal();

 private:
  bool RefusedWhileSwitching(TCompleteEvent& onComplete);
  void Dispatch(std::unique_ptr<TAction> action);
  void Finish(TAction& last, const TErrCode& err);
  void AfterSetupModeSwitch(TAction& sender, const TErrCode& err, bool viaIskra);
  void StartInit();
  void StartEntry(bool over288);
  // A failed entry on a line that may still carry a killed program's
  // exchange: drained and tried once more; otherwise the chain ends.
  void RetryOrFinish(TAction& last, const TErrCode& err);
  std::uint64_t ReceivedSoFar() const;

  TCmdDevice fDevType = dvNull;
  TCompleteEvent fOnComplete;
  bool fSetupRequested = false;  // of the last EnterSetupMode chain
  bool fIdentified = false;      // the chain read the kind
  bool fSwitching = false;
  bool fOver288 = false;        // of the running EnterSetupMode chain
  bool fEntryRetried = false;   // the running entry was drained and tried again
  // Bytes the channel had received when the first entry chain began: a line
  // silent throughout it is not worth a second chain.
  std::uint64_t fEntryRxMark = 0;
};

}  // namespace kelmar
