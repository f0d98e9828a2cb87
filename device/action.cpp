/*
 * Runs each action's work inside a fixed frame. Execute prepares the channel, resets progress,
 * calls the subclass's DoExecute, and maps exceptions to results before calling the completion
 * callback. Progress reports go through OnProgress, which can ask for an abort by setting its
 * flag; DoProgress then throws EMyAbort, which Execute turns into errAborted. TOrxAction resolves
 * the protocol as Orvex before running and builds the device address.
 */
#include "device/action.h"

#include <cmath>

#include "common/exceptions.h"
#include "common/user_error_text.h"
#include "protocols/proto_orvex.h"

namespace kelmar {

TAction::TAction(TCompleteEvent onComplete) : OnComplete(std::move(onComplete)) {}
TAction::~TAction() = default;

TErrCode TAction::Execute() {
  TErrCode result;
  if (fProto) fProto->ApplyCanalSetup();  // here, on the thread that uses the port
  TCanal* canal = fProto ? fProto->Canal() : nullptr;
  // A channel that was already open stays open; only one opened here is closed afterwards.
  bool opened = false;
  if (!canal) {
    result = TErrCode::Text("Не задан протокол");
  } else if (!canal->IsOpened()) {
    result = canal->Open();
    opened = result == errOk;
  }
  // A failed open skips DoExecute, but the failure still reaches the completion callback.
  if (result == errOk) {
    fpi.Progress = 0;
    fpi.Text.clear();
    try {
      DoExecute(result);
    } catch (const EMyAbort&) {
      result = errAborted;
    } catch (const std::exception& e) {
      // Any other exception keeps only a text fit for the user, through UserErrorText.
      result.SetErrText(UserErrorText(e));
    }
  }
  if (opened) canal->Close();
  if (OnComplete) OnComplete(*this, result);
  return result;
}

bool TAction::CheckAborted() {
  if (!OnProgress) return false;
  // fpi.Progress stays -4 after the query until the next report sets it.
  fpi.Progress = TProgressInfo::kAbortQuery;
  bool abort = false;
  OnProgress(fpi, abort);
  return abort;
}

bool TAction::DoProgress() {
  if (!OnProgress) return true;
  bool abort = false;
  OnProgress(fpi, abort);
  if (abort) throw EMyAbort();
  return true;
}

bool TAction::DoProgress(std::int32_t progress, const std::string& text, bool incTotal) {
  // Each counted step advances prCurIdx by prCurStep, and Total becomes the rounded percentage of
  // prMax. With step 1 and prMax 8, the third step gives 3*100/8 = 37.5, which rounds to 38.
  if (incTotal) {
    ftp.prCurIdx += ftp.prCurStep;
    if (ftp.prMax != 0)
      fpi.Total = static_cast<std::int32_t>(std::lround(ftp.prCurIdx * 100 / ftp.prMax));
  }
  fpi.Progress = progress;
  fpi.Text = text;
  return DoProgress();
}

// Reports progress -3 without advancing the total.
void TAction::DoProgressMarquee(const std::string& text) { DoProgress(-3, text, false); }

std::string TAction::ErrToStr(const TErrCode& err, int cmdCode) const {
  // Only device errors depend on the protocol; all other codes use the common texts.
  if (err.fCode != errDevice) return CommonErrText(err);
  if (fProto) return fProto->ErrToStr(err, cmdCode);
  return "Ошибка протокола: " + orxValueToStr(err.fData);
}

TOrxAction::TOrxAction(TCompleteEvent onComplete, std::int32_t logDev)
    : TAction(std::move(onComplete)), fLogDev(logDev) {}

TErrCode TOrxAction::Execute() {
  // fPr is null when the protocol is not Orvex, and Orvex() then throws.
  fPr = dynamic_cast<TProtoOrvex*>(fProto.get());
  return TAction::Execute();
}

TorxAddress TOrxAction::GetAddr() const {
  // Built through Create so that the address always passes its own check.
  // A broadcast carries the logical device too: with ID 0 a side command
  // must still reach its side.
  if (ID == 0) return TorxAddress::Create(0, fLogDev, addrBroadcastAnswer);
  return TorxAddress::Create(ID, fLogDev, addrID);
}

TProtoOrvex& TOrxAction::Orvex() const {
  if (!fPr) throw EUserError("Операция выполняется только по протоколу Орвекс");
  return *fPr;
}

void TActionPing::DoExecute(TErrCode& err) { err = fProto->WriteNoWait(std::string(1, '\0'), ""); }

}  // namespace kelmar
