// The channel: the byte pipe under every protocol. It opens and closes the
// link, sends a request and collects the reply until the protocol's test
// accepts it or the time-out runs out, retries a failed exchange, and writes
// every exchange to the exchange log.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "common/common_logger.h"
#include "common/err_code.h"
#include "common/exceptions.h"
#include "transport/my_com_port.h"

namespace kelmar {

// Called with the reply bytes so far (the callee may drop leading noise) and
// the log; true when the reply is complete and acceptable.
using TProtoCallback = std::function<bool(std::string& rxBuf, TCommonLogger& log)>;

// The bytes of a frame that the exchange log must not show: a password and
// what is computed from it (a check byte). reply: the frame came from the
// device (a device may echo a password back).
using TLogMasker = std::function<TByteRanges(std::string_view frame, bool reply)>;

// A programming error of the caller, not a line failure: never a result code.
class ECanalError : public EUserError {
 public:
  using EUserError::EUserError;
};

class TCanal {
 public:
  static constexpr const char* kLogDelim = "**";
  static constexpr int kDefaultTimeout = 400;
  static constexpr int kAttempts = 3;

  TCanal();
  virtual ~TCanal();
  TCanal(const TCanal&) = delete;
  TCanal& operator=(const TCanal&) = delete;

  int Timeout() const { return fTimeout; }
  void SetTimeout(int ms) { fTimeout = ms; }
  TCommonLogger& Log() { return *fLog; }

  virtual TErrCode WriteRead(const std::string& txBuf, std::string& rxBuf,
                             const TProtoCallback& callback, const std::string& desc) = 0;
  virtual TErrCode Write(const std::string& txBuf, int waitMs, const std::string& desc) = 0;
  virtual TErrCode Open() = 0;
  virtual void Close() = 0;
  virtual bool IsOpened() const = 0;
  virtual bool SetParams(const std::string& str, bool autoApply) = 0;
  // The device is about to go quiet (it restarts, or leaves the protocol): a
  // silence now means it has gone, not that a reply was lost.
  virtual void ExpectSilence() { fSilenceExpected = true; }
  // Told since the last complete exchange: a silence is the device's answer,
  // not a lost reply, and is not worth asking again.
  bool SilenceExpected() const { return fSilenceExpected; }
  // Reads and drops what the line still carries (a reply to a request of a
  // program killed mid-exchange) until it has been quiet for the reply
  // time-out, at most a few time-outs long.
  virtual void Drain() {}
  // The next WriteRead or Write (only that one) logs its request, the line's
  // echo of it and the reply with what masker names hidden; the line still
  // carries the true bytes.
  void MaskNextExchange(TLogMasker masker) { fMasker = std::move(masker); }

  // Holders keep the port open between exchanges (a whole command, a chain,
  // a polling loop), so that no other program gets in between: it closes
  // when the last one lets go. Changed on the worker, read anywhere.
  void AddHolder() { ++fHolders; }
  // True when that was the last holder.
  bool DropHolder() {
    int n = fHolders.load();
    while (n > 0 && !fHolders.compare_exchange_weak(n, n - 1)) {
    }
    return n == 1;
  }
  bool Held() const { return fHolders.load() > 0; }
  // Bytes received since the channel was made: a line that stayed silent
  // through a whole chain of requests is told from one that answered badly.
  std::uint64_t BytesReceived() const { return fBytesReceived.load(); }
  // The device asked to be initialised again in an exchange (it restarted);
  // counted since the channel was made.
  void NoteDeviceRestart() { ++fDeviceRestarts; }
  int DeviceRestarts() const { return fDeviceRestarts.load(); }

 protected:
  int fTimeout = kDefaultTimeout;
  std::unique_ptr<TCommonLogger> fLog;
  bool fSilenceExpected = false;
  TLogMasker fMasker;
  std::atomic<int> fHolders{0};
  std::atomic<std::uint64_t> fBytesReceived{0};
  std::atomic<int> fDeviceRestarts{0};
};

class TComCanal : public TCanal {
 public:
  explicit TComCanal(const std::string& port);
  ~TComCanal() override;

  TMyComPort& Port() { return fPort; }

  TErrCode WriteRead(const std::string& txBuf, std::string& rxBuf, const TProtoCallback& callback,
                     const std::string& desc) override;
  TErrCode Write(const std::string& txBuf, int waitMs, const std::string& desc) override;
  TErrCode Open() override;
  void Close() override;
  bool IsOpened() const override { return fPort.Opened(); }
  bool SetParams(const std::string& str, bool autoApply) override;
  void ExpectSilence() override {
    TCanal::ExpectSilence();
    fAnswered = false;
  }
  void Drain() override;

 private:
  // One attempt: purge, write, read until accepted or the time-out from the
  // end of the write. True when the reply was accepted.
  bool Attempt(const std::string& txBuf, std::string& rxBuf, const TProtoCallback& callback);
  // A two-wire converter returns the request before the reply: drops it from
  // the front of rxBuf. False while what came may still be that echo; clears
  // echoOpen once this attempt's echo question is settled.
  bool SettleEcho(const std::string& txBuf, std::string& rxBuf, bool& echoOpen);
  void LogText(const std::string& text, bool withTime);
  // Takes the mask set for this exchange (and clears it for the next one).
  void BeginMasking(const std::string& txBuf);
  // The request, or the line's echo of it (a "##" line).
  void LogRequest(std::string_view txBuf, std::string_view delim);
  // The reply: what the protocol hides in it, and the request's hidden bytes
  // where the reply starts as the request's (an echo not yet told apart).
  void LogReply(const std::string& rxBuf, const std::string& txBuf);

  TMyComPort fPort;
  // The device has answered on this port in these line settings and has not
  // gone silent since: a silence is then a lost reply, worth a resend, not an
  // absent device.
  bool fAnswered = false;
  std::string fLearnedPort;  // the port fAnswered and fEcho were learned on
  // Whether the line returns every request (learned since the port was
  // opened): some replies repeat their request byte for byte, so a lone copy
  // of the request is an echo only on a line known to echo.
  enum class TLineEcho { Unknown, Yes, No };
  TLineEcho fEcho = TLineEcho::Unknown;
  // The running attempt got its request back: the line is there, so a
  // missing reply is a lost one, worth a resend.
  bool fEchoSeen = false;
  // The running exchange's masker and the request's hidden bytes.
  TLogMasker fExchangeMasker;
  TByteRanges fRequestHidden;
};

}  // namespace kelmar
