/*
 * Base protocol bound to one channel it does not own. WriteRead sends through the channel and
 * passes this protocol's CheckAnswer as the test for a complete reply. Operations a concrete
 * protocol does not override answer errNotImplemented. ErrToStrEx sends device errors to the
 * protocol's own ErrToStr and all other codes to CommonErrText, which also turns positive system
 * codes into port texts.
 */
#include "protocols/proto.h"

#include "transport/port_error.h"

namespace kelmar {

TProto::TProto(TCanal* canal) : fCanal(canal) {}
TProto::~TProto() = default;

void TProto::SetCanal(TCanal* canal) {
  fCanal = canal;
  SetupCanal();
}

// Only a serial channel gets line settings; a null or non-serial channel is left alone.
void TProto::SetupCanal() {
  if (ComCanal()) SetComParams();
}

TErrCode TProto::WriteRead(const std::string& txBuf, std::string& rxBuf, const std::string& desc) {
  // Cleared first, so the caller never sees stale bytes, even when there is no channel.
  rxBuf.clear();
  if (!fCanal) return TErrCode::Text("Канал связи не задан");
  return fCanal->WriteRead(
      txBuf, rxBuf, [this](std::string& rx, TCommonLogger& log) { return CheckAnswer(rx, log); },
      desc);
}

TErrCode TProto::WriteNoWait(const std::string& txBuf, const std::string& desc) {
  if (!fCanal) return TErrCode::Text("Канал связи не задан");
  return fCanal->Write(txBuf, 0, desc);
}

TErrCode TProto::ReadID(std::int64_t& id, const TProgressEvent& onProgress) {
  // The base cannot read an ID, so it reports success with id 0 after showing the progress step.
  id = 0;
  if (onProgress) {
    TProgressInfo info;
    info.Init(0, "Чтение ID-номера устройства");
    bool abort = false;
    onProgress(info, abort);  // the answer does not matter here
  }
  return errOk;
}

TErrCode TProto::ReadParam(const TorxAddress&, const TorxValue&, TValueEx&, const TProgressEvent&) {
  return errNotImplemented;
}
TErrCode TProto::ReadParam(std::int64_t, const TorxValue&, TorxValue&, const TProgressEvent&) {
  return errNotImplemented;
}
TErrCode TProto::ReadParam(int, const TorxValue&, TorxValue&, const TProgressEvent&) {
  return errNotImplemented;
}
TErrCode TProto::WriteParam(const TorxAddress&, const TorxValue&, const TValueEx&,
                            const TProgressEvent&) {
  return errNotImplemented;
}
TErrCode TProto::WriteParam(std::int64_t, const TorxValue&, const TorxValue&, const TProgressEvent&) {
  return errNotImplemented;
}
TErrCode TProto::WriteParam(int, const TorxValue&, const TorxValue&, const TProgressEvent&) {
  return errNotImplemented;
}
TErrCode TProto::EnterSoprMode() { return errNotImplemented; }
TErrCode TProto::EnterSoprModeForUpdate() { return errNotImplemented; }

// cmdCode is ignored; the call falls through to the concrete protocol's single-argument text.
std::string TProto::ErrToStr(const TErrCode& err, int /*cmdCode*/) const { return ErrToStr(err); }

bool TProto::CheckAborted(const TProgressEvent& onProgress) {
  if (!onProgress) return false;
  TProgressInfo info;
  // kAbortQuery only asks the question; the callback answers by setting abort. Without a callback
  // the user can never abort.
  info.Progress = TProgressInfo::kAbortQuery;
  bool abort = false;
  onProgress(info, abort);
  return abort;
}

std::int64_t TProto::DevErrNumber(const TErrCode& err) {
  const TorxValue v = err.GetDevErr();
  // A numeric device error such as 17 gives 17; a string or other kind gives 0.
  return orxValueKind(v) == TorxValueKind::Number ? TValueEx(v).AsInt64() : 0;
}

std::string CommonErrText(const TErrCode& err) {
  switch (err.fCode) {
    case errOk: return "Нет ошибок";
    case errNoAnswer: return "Устройство не отвечает";
    case errBadAnswer: return "Некорректный ответ";
    case errText: return err.GetErrText();
    case errDevice: return std::string();
    case errParse: return "Ошибка при разборе ответа";
    case errNotImplemented: return "Функционал не реализован";
    case errAborted: return "Прервано пользователем";
    default: break;
  }
  // A system error of the port in the technician's words; the channel names
  // the port it could not open.
  if (err.fCode > 0) {
    // The port name is taken only when fData holds a string; otherwise it stays empty.
    const std::string port = err.fData.IsString() ? err.fData.AsString() : std::string();
    if (std::string text = PortErrorText(err.fCode, port); !text.empty()) return text;
  }
  // Used for codes the switch does not list and for system codes with no port text: a code of -9
  // gives "Ошибка с кодом -9".
  return "Ошибка с кодом " + std::to_string(err.fCode);
}

std::string TProto::ErrToStrEx(const TErrCode& err) const {
  // Device errors need the protocol's text, because CommonErrText answers an empty text for them.
  return err.fCode == errDevice ? ErrToStr(err) : CommonErrText(err);
}

}  // namespace kelmar
