// TProto: the protocol a device is spoken to in, bound to one channel. The
// device layer and the actions use it without knowing which protocol it is.
#pragma once

#include <cstdint>
#include <string>

#include "common/err_code.h"
#include "common/orx_address.h"
#include "common/records.h"
#include "common/value_ex.h"
#include "transport/canal.h"

namespace kelmar {

class TProto {
 public:
  // Binds the channel. A concrete protocol calls SetupCanal() at the end of its
  // own constructor: only then do its line settings exist to be applied.
  explicit TProto(TCanal* canal);
  virtual ~TProto();
  TProto(const TProto&) = delete;
  TProto& operator=(const TProto&) = delete;

  TCanal* Canal() const { return fCanal; }
  // Binding a serial channel puts this protocol's line settings on its port.
  void SetCanal(TCanal* canal);
  // Binds the channel without touching its port: while the action queue's
  // worker may be using the port, the line settings wait for
  // ApplyCanalSetup, which an action calls on the thread that runs it.
  void BindCanal(TCanal* canal) {
    fCanal = canal;
    fSetupPending = true;
  }
  void ApplyCanalSetup() {
    if (!fSetupPending) return;
    fSetupPending = false;
    SetupCanal();
  }
  TComCanal* ComCanal() const { return dynamic_cast<TComCanal*>(fCanal); }
  TPassRec& Pass() { return fPass; }

  // The reply-complete test: called after each chunk with everything received
  // so far; may drop noise from the front and write lines to the log.
  virtual bool CheckAnswer(std::string& rxBuf, TCommonLogger& log) = 0;
  // Puts the protocol's fixed line settings on the serial channel's port.
  virtual void SetComParams() = 0;

  virtual TErrCode WriteRead(const std::string& txBuf, std::string& rxBuf, const std::string& desc);
  virtual TErrCode WriteNoWait(const std::string& txBuf, const std::string& desc);
  virtual void SetupCanal();

  virtual TErrCode ReadID(std::int64_t& id, const TProgressEvent& onProgress);
  // Operations a protocol does not offer answer -6 ("Функционал не реализован").
  virtual TErrCode ReadParam(const TorxAddress& addr, const TorxValue& reg, TValueEx& value,
                             const TProgressEvent& onProgress);
  virtual TErrCode ReadParam(std::int64_t id, const TorxValue& code, TorxValue& value,
                             const TProgressEvent& onProgress);
  virtual TErrCode ReadParam(int addr, const TorxValue& code, TorxValue& value,
                             const TProgressEvent& onProgress);
  virtual TErrCode WriteParam(const TorxAddress& addr, const TorxValue& reg, const TValueEx& value,
                              const TProgressEvent& onProgress);
  virtual TErrCode WriteParam(std::int64_t id, const TorxValue& code, const TorxValue& value,
                              const TProgressEvent& onProgress);
  virtual TErrCode WriteParam(int addr, const TorxValue& code, const TorxValue& value,
                              const TProgressEvent& onProgress);
  virtual TErrCode EnterSoprMode();
  virtual TErrCode EnterSoprModeForUpdate();

  virtual std::string Name() const { return "Неизвестный протокол"; }
  // Error text for an error of a given command; by default the plain text.
  virtual std::string ErrToStr(const TErrCode& err, int cmdCode) const;
  // Text of a device error (code -4) in this protocol's words.
  virtual std::string ErrToStr(const TErrCode& err) const = 0;

  // Asks the progress callback whether the user has aborted.
  static bool CheckAborted(const TProgressEvent& onProgress);
  // The text of any result code; device errors in this protocol's words.
  std::string ErrToStrEx(const TErrCode& err) const;

 protected:
  // The device error of a -4 result as a number, for protocols whose device
  // errors are plain numbers; 0 when it is not one.
  static std::int64_t DevErrNumber(const TErrCode& err);

  TCanal* fCanal = nullptr;  // not owned
  TPassRec fPass;
  bool fSetupPending = false;
};

// The texts of the result codes shared by all protocols; code -4 is left to the
// protocol (the function answers an empty text for it).
std::string CommonErrText(const TErrCode& err);

}  // namespace kelmar
