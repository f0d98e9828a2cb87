// The actions of the mode-switching chains: setup mode on and off, interface
// conversion, the Orvex initialisation and the device identification.
#pragma once

#include "device/action.h"
#include "device/cmd_device.h"

namespace kelmar {

// Reads the ID in the current protocol and writes 614 := 1, by ID or to plain
// address 0. A device that does not answer the write counts as switched.
class TActionEnterSetupMode : public TAction {
 public:
  using TAction::TAction;

  // The setup-mode write went out (whatever came back): the device may be in
  // setup mode now.
  bool RequestSent() const { return fRequestSent; }

 protected:
  void DoExecute(TErrCode& err) override;

 private:
  bool fRequestSent = false;
};

// Drops what the line still carries before the setup-mode entry is tried
// again (see TCanal::Drain).
class TActionDrainLine : public TAction {
 public:
  using TAction::TAction;

 protected:
  void DoExecute(TErrCode& err) override;
};

// Writes 614 := 0 broadcast; no answer counts as success.
class TActionLeaveSetupMode : public TAction {
 public:
  using TAction::TAction;

 protected:
  void DoExecute(TErrCode& err) override;
};

class TActionEnterSoprMode : public TAction {
 public:
  using TAction::TAction;

 protected:
  void DoExecute(TErrCode& err) override;
};

class TActionInit : public TOrxAction {
 public:
  using TOrxAction::TOrxAction;

 protected:
  void DoExecute(TErrCode& err) override;
};

// Before an operation on a port opened anew: the device that answers there
// is still the one identified (its ID, asked without addressing it), and a
// "740" is still in setup mode (614). Another device, or one back in working
// mode after a restart, fails the check with a text that says so (Replaced()).
class TActionCheckDevice : public TOrxAction {
 public:
  TActionCheckDevice(TCompleteEvent onComplete, std::int64_t id, bool setupMode)
      : TOrxAction(std::move(onComplete)), fID(id), fSetupMode(setupMode) {}

  bool Replaced() const { return fReplaced; }

 protected:
  void DoExecute(TErrCode& err) override;

 private:
  std::int64_t fID;
  bool fSetupMode;
  bool fReplaced = false;
};

// Reads the ID (52), the device type (54) and the program variant (55).
class TActionReadDevInfo : public TOrxAction {
 public:
  using TOrxAction::TOrxAction;

  std::int64_t DevID() const { return fDevID; }
  TCmdDevice DevType() const { return fDevType; }
  std::int32_t PrVar() const { return fPrVar; }

  // The kind a register 54 value names; throws EUserError for an unknown one.
  static TCmdDevice KindFromType(std::int64_t type);

 protected:
  void DoExecute(TErrCode& err) override;

 private:
  std::int64_t fDevID = 0;
  TCmdDevice fDevType = dvNull;
  std::int32_t fPrVar = -1;
};

}  // namespace kelmar
