// Dispensing actions on one side (logical device): polling the state of a
// fill, setting a dose, and the start / stop / refill / finish / block /
// unblock commands.
#pragma once

#include "device/action.h"
#include "device/fuel_info.h"

namespace kelmar {

class TActionFuelPoll : public TOrxAction {
 public:
  // The line the exchange log opens each poll with.
  static constexpr const char* kLogTitle = "Чтение данных отпуска";

  TActionFuelPoll(TCompleteEvent onComplete, TFuelMask mask, std::int32_t logDev = 1)
      : TOrxAction(std::move(onComplete), logDev), fFuelRegs(mask) {}

  // The mask asked for, without the registers the device does not support.
  TFuelMask FuelMask() const { return fFuelRegs; }
  const TFuelInfo& Info() const { return fInfo; }

  // Puts the poll's records into info and drops the registers the device
  // does not support from mask. Throws EUserError for a reply that lacks an
  // element without a default.
  static void ApplyReplies(const TParArray& records, TFuelMask& mask, TFuelInfo& info);

 protected:
  void DoExecute(TErrCode& err) override;
  TFuelMask fFuelRegs;
  TFuelInfo fInfo;
};

// Price and density first (when given), then the dose command.
class TActionSetDose : public TOrxAction {
 public:
  TActionSetDose(TCompleteEvent onComplete, const TFuelDoseInfo& dose, std::int32_t logDev = 1)
      : TOrxAction(std::move(onComplete), logDev), fInfo(dose) {}

 protected:
  void DoExecute(TErrCode& err) override;
  TFuelDoseInfo fInfo;
};

class TActionFuelCmd : public TOrxAction {
 public:
  TActionFuelCmd(TCompleteEvent onComplete, TFuelCmd cmd, std::int32_t logDev = 1)
      : TOrxAction(std::move(onComplete), logDev), fCmd(cmd) {}

  // The Orvex command of a dispensing command; 0 for none.
  static std::int32_t CommandCode(TFuelCmd cmd);

 protected:
  void DoExecute(TErrCode& err) override;
  TFuelCmd fCmd;
};

// The channel held open by one holder (a polling loop, a chain, a whole
// command) from its start to its end, so the exchanges do not reopen the port
// each time and no other program gets in between. Opening and closing run on
// the worker like any exchange, so they never cut into one.
class TActionHoldCanal : public TAction {
 public:
  // hold: open the channel when it is closed and count the holder; otherwise
  // the holder lets go, and the last one closes it unless closeWhenFree is false
  // (the keep-alive holds it).
  TActionHoldCanal(TCompleteEvent onComplete, bool hold, bool closeWhenFree = true)
      : TAction(std::move(onComplete)), fHold(hold), fCloseWhenFree(closeWhenFree) {}

  TErrCode Execute() override;

 protected:
  void DoExecute(TErrCode&) override {}
  bool fHold;
  bool fCloseWhenFree;
};

}  // namespace kelmar
