/*
 * Switches a device into and out of setup mode, checks that a reopened port still reaches the
 * identified device, and reads the device's identity. Each DoExecute reports through err and
 * throws EMyAbort or EUserError where the run must stop. Entering and leaving share register 614
 * through kSetupModeParam; both treat a missing answer as success because a device that has
 * switched may stay silent. TActionReadDevInfo's kind, ID and variant are what TActionCheckDevice
 * and the image write compare against later.
 */
#include "device/mode_actions.h"

#include <chrono>
#include <string>
#include <thread>

#include "common/exceptions.h"
#include "protocols/proto_orvex.h"

namespace kelmar {

namespace {
constexpr std::int32_t kSetupModeParam = 614;
}

// The ID is read first so the switch can be addressed to this device; an ID of 0 or less falls
// back to plain address 0.
void TActionEnterSetupMode::DoExecute(TErrCode& err) {
  std::int64_t id = 0;
  err = fProto->ReadID(id, OnProgress);
  if (err != errOk) return;
  if (CheckAborted()) throw EMyAbort();
  const TorxValue code = TorxValue::Int(kSetupModeParam);
  const TorxValue on = TorxValue::Int(1);
  // Set before the write, so a write that fails or is aborted still counts as possibly having
  // reached the device.
  fRequestSent = true;
  err = id > 0 ? fProto->WriteParam(id, code, on, OnProgress)
               : fProto->WriteParam(0, code, on, OnProgress);
  if (err == errNoAnswer) err = errOk;  // a device that switched may not answer
  if (CheckAborted()) throw EMyAbort();
}

void TActionDrainLine::DoExecute(TErrCode& err) {
  // Without a protocol or channel nothing is drained and the action still succeeds.
  if (fProto && fProto->Canal()) fProto->Canal()->Drain();
  err = errOk;
}

void TActionLeaveSetupMode::DoExecute(TErrCode& err) {
  err = fProto->WriteParam(TorxAddress::Create(-1, 0, _addrAuto), orxRegFromCode(kSetupModeParam),
                           TValueEx(TorxValue::Int(0)), OnProgress);
  if (err == errNoAnswer) err = errOk;
}

void TActionCheckDevice::DoExecute(TErrCode& err) {
  // Asked without addressing a particular device, so whichever device sits on the port answers.
  const TorxAddress anyDevice = TorxAddress::Create(0, 0, addrBroadcastAnswer);
  TValueEx value;
  err = Orvex().ReadParam(anyDevice, orxRegFromCode(52), value, nullptr);
  if (err != errOk) return;
  // An empty reply counts as ID 0, which then fails the comparison unless fID is 0 too.
  const std::int64_t id = value.Count() > 0 ? value.Get(0).AsInt() : 0;
  if (id != fID) {
    fReplaced = true;
    err = TErrCode::Text("К порту подключено другое устройство (ID-номер " + std::to_string(id) + " вместо " +
                         std::to_string(fID) + "). Подключитесь к нему заново");
    return;
  }
  // Only a device expected in setup mode has register 614 checked; a missing value or 0 means it
  // has left setup mode.
  if (!fSetupMode) return;
  err = Orvex().ReadParam(anyDevice, orxRegFromCode(kSetupModeParam), value, nullptr);
  if (err != errOk) return;
  if (value.Count() == 0 || value.Get(0).AsInt() == 0) {
    fReplaced = true;
    err = TErrCode::Text("Устройство вернулось в рабочий режим (возможно, было перезапущено). Подключитесь к нему заново");
  }
}

void TActionEnterSoprMode::DoExecute(TErrCode& err) {
  err = fProto->EnterSoprMode();
  // The device needs a moment before the line carries the next protocol.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

void TActionInit::DoExecute(TErrCode& err) { err = Orvex().Init(GetAddr(), OnProgress); }

TCmdDevice TActionReadDevInfo::KindFromType(std::int64_t type) {
  // Several type values map to dv288; any value not listed throws, so an unknown device never gets
  // a kind by default.
  switch (type) {
    case 8: case 23: case 48: return dv288;
    case 52: return dv740;
    case 54: return dv61244;
    case 56: return dvR2VzM;
    case 62: return dvTQ;
    case 66: return dv871MC;
    default: throw EUserError("Неизвестный тип устройства: " + std::to_string(type));
  }
}

void TActionReadDevInfo::DoExecute(TErrCode& err) {
  // The three registers go in one request; each record then carries its own error, checked one by
  // one below.
  TParArray pars(3);
  pars[0].SetReg(52, 0, 1);
  pars[1].SetReg(54, 0, 1);
  pars[2].SetReg(55, 0, 1);
  err = Orvex().ReadParams(GetAddr(), pars, nullptr, "Чтение ID-номера и типа устройства");
  if (err != errOk) return;
  // A failed ID read leaves fDevID as it was (0 on a fresh action) without failing the action.
  if (pars[0].Err == errOk) fDevID = pars[0].Value.AsInt64();
  // Only a "not supported" reply to the type register means dv288; any other error on it stops the
  // action.
  if (IsOrvexError(pars[1].Err, {orxErrNotSupported})) {
    fDevType = dv288;  // the converter has no type register
  } else if (pars[1].Err != errOk) {
    throw EUserError("Не удалось определить тип устройства");
  } else {
    fDevType = KindFromType(pars[1].Value.AsInt64());
  }
  // A missing variant is stored as -1, the value the image write compares with.
  fPrVar = pars[2].Err == errOk ? static_cast<std::int32_t>(pars[2].Value.AsInt64()) : -1;
}

}  // namespace kelmar
