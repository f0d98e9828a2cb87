#include "transport/canal.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

namespace kelmar {

namespace {
using Clock = std::chrono::steady_clock;
constexpr std::size_t kReadChunk = 100;
}  // namespace

TCanal::TCanal() : fLog(std::make_unique<TCommonLogger>("", "", false)) {}
TCanal::~TCanal() = default;

TComCanal::TComCanal(const std::string& port) { fPort.SetPort(port); }
TComCanal::~TComCanal() = default;  // the port closes itself

void TComCanal::LogText(const std::string& text, bool withTime) {
  fLog->AddStr(text, withTime, kLogDelim);
}

void TComCanal::BeginMasking(const std::string& txBuf) {
  fExchangeMasker = std::exchange(fMasker, {});
  fRequestHidden = fExchangeMasker ? fExchangeMasker(txBuf, false) : TByteRanges{};
}

void TComCanal::LogRequest(std::string_view txBuf, std::string_view delim) {
  if (fRequestHidden.empty()) {
    fLog->AddHexData(txBuf, delim, "");
  } else {
    fLog->AddMaskedHexData(txBuf, delim, fRequestHidden);
  }
}

void TComCanal::LogReply(const std::string& rxBuf, const std::string& txBuf) {
  if (!fExchangeMasker) {
    fLog->AddHexData(rxBuf, false, "");
    return;
  }
  TByteRanges hidden = fExchangeMasker(rxBuf, true);
  std::size_t same = 0;
  while (same < rxBuf.size() && same < txBuf.size() && rxBuf[same] == txBuf[same]) ++same;
  for (const TByteRange& r : fRequestHidden)
    if (r.from < same) hidden.push_back({r.from, std::min(r.count, same - r.from)});
  fLog->AddMaskedHexData(rxBuf, "<<", hidden);
}

TErrCode TComCanal::Open() {
  // What was learned about the device and the line holds for this port (the
  // actions open and close it around each operation), not for another.
  if (fPort.Port() != fLearnedPort) {
    fAnswered = false;
    fEcho = TLineEcho::Unknown;
    fLearnedPort = fPort.Port();
  }
  if (!fPort.Open(true)) {
    // The port's name travels with the code, for the text that names it.
    TErrCode failed(static_cast<std::int32_t>(fPort.LastErrCode()));
    if (!fPort.Port().empty()) failed.fData = TorxValue::Str(TMyComPort::ShownName(fPort.Port()));
    return failed;
  }
  LogText("Порт открыт (" + fPort.ParamsAsString() + ")", true);
  return errOk;
}

void TComCanal::Close() {
  if (fPort.Opened() && fPort.Close()) LogText("Порт закрыт", true);
}

bool TComCanal::SetParams(const std::string& str, bool autoApply) {
  const std::string before = fPort.ParamsAsString();
  if (!fPort.SetParams(str, autoApply)) return false;
  if (fPort.ParamsAsString() != before) fAnswered = false;  // another protocol: detected anew
  if (str != before && autoApply && fPort.Opened()) LogText("Порт " + fPort.ParamsAsString(), true);
  return true;
}

TErrCode TComCanal::Write(const std::string& txBuf, int waitMs, const std::string& desc) {
  BeginMasking(txBuf);
  fPort.ClearError();
  if (!desc.empty()) LogText(desc, false);
  if (!fPort.ClearBuffers()) return TErrCode(static_cast<std::int32_t>(fPort.LastErrCode()));
  LogRequest(txBuf, ">>");
  if (fPort.WriteStr(txBuf) == 0) return TErrCode(static_cast<std::int32_t>(fPort.LastErrCode()));
  if (waitMs >= 1) std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
  return errOk;
}

bool TComCanal::SettleEcho(const std::string& txBuf, std::string& rxBuf, bool& echoOpen) {
  const std::size_t n = txBuf.size();
  if (rxBuf.size() < n) {
    if (txBuf.compare(0, rxBuf.size(), rxBuf) == 0) return false;  // may be the echo's start
    echoOpen = false;
    return true;
  }
  if (rxBuf.compare(0, n, txBuf) != 0) {
    echoOpen = false;
    return true;
  }
  // Exactly the request and nothing after it: the echo of a line known to
  // echo, or else (decided at the time-out) a reply that repeats the request.
  if (rxBuf.size() == n && fEcho != TLineEcho::Yes) return false;
  LogRequest(std::string_view(rxBuf).substr(0, n), "##");
  rxBuf.erase(0, n);
  fEcho = TLineEcho::Yes;
  fEchoSeen = true;
  echoOpen = false;
  return !rxBuf.empty();
}

bool TComCanal::Attempt(const std::string& txBuf, std::string& rxBuf,
                        const TProtoCallback& callback) {
  if (!fPort.ClearBuffers()) return false;
  LogRequest(txBuf, ">>");
  if (fPort.WriteStr(txBuf) == 0) return false;
  // The reply must be complete within the time-out counted from the end of
  // the write; each read waits at most for what is left of it.
  const auto written = Clock::now();
  long long remaining = fTimeout;
  bool echoOpen = fEcho != TLineEcho::No && !txBuf.empty();
  const auto accept = [&] {
    if (!callback || !callback(rxBuf, *fLog)) return false;
    // A reply that came without the request in front: this line does not echo.
    if (!echoOpen && fEcho == TLineEcho::Unknown) fEcho = TLineEcho::No;
    return true;
  };
  while (remaining > 0) {
    fPort.SetTimeoutsSpec_ReadImmediatelyWaitForFirst(1, 1000, static_cast<std::uint32_t>(remaining));
    if (fPort.ApplyTimeouts()) {
      std::string chunk;
      if (fPort.ReadStr(chunk, kReadChunk) > 0) {
        fBytesReceived += chunk.size();
        rxBuf += chunk;
        if ((!echoOpen || SettleEcho(txBuf, rxBuf, echoOpen)) && accept()) return true;
      } else if (fPort.LastErrCode() != 0) {
        return false;  // the port failed: no point waiting out the time-out
      }
    }
    remaining = fTimeout - std::chrono::duration_cast<std::chrono::milliseconds>(
                               Clock::now() - written).count();
  }
  // Nothing followed the request's own bytes: they were the reply itself, or
  // else the echo of a device that did not answer.
  if (!echoOpen || rxBuf != txBuf) return false;
  if (accept()) return true;
  LogRequest(rxBuf, "##");
  rxBuf.clear();
  fEcho = TLineEcho::Yes;
  fEchoSeen = true;
  return false;
}

void TComCanal::Drain() {
  if (!fPort.Opened()) return;
  const auto until = Clock::now() + std::chrono::milliseconds(4LL * fTimeout);
  std::string dropped;
  while (Clock::now() < until) {
    fPort.SetTimeoutsSpec_ReadImmediatelyWaitForFirst(1, 1000, static_cast<std::uint32_t>(fTimeout));
    std::string chunk;
    if (!fPort.ApplyTimeouts() || fPort.ReadStr(chunk, kReadChunk) == 0) break;  // quiet (or failed)
    dropped += chunk;
  }
  if (!dropped.empty()) fLog->AddHexData(dropped, "##", "");
  fPort.ClearBuffers();
}

TErrCode TComCanal::WriteRead(const std::string& txBuf, std::string& rxBuf,
                              const TProtoCallback& callback, const std::string& desc) {
  rxBuf.clear();
  BeginMasking(txBuf);
  if (fTimeout == 0) throw ECanalError("Задан нулевой таймаут");
  if (!desc.empty()) LogText(desc, false);
  bool complete = false;
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    rxBuf.clear();
    fPort.ClearError();
    fEchoSeen = false;
    complete = Attempt(txBuf, rxBuf, callback);
    LogReply(rxBuf, txBuf);
    if (complete) {
      fAnswered = true;
      fSilenceExpected = false;
      break;
    }
    // Silence without a port error from a device that has not answered yet
    // means nobody is there: one attempt is enough. A device that has
    // answered lost this reply on the line; the same packet goes again, and
    // its sync letter tells the device it is a repeat.
    // An attempt that got only its echo back is not that silence, unless the
    // device was to go quiet: a resend would reach it after its restart.
    if (rxBuf.empty() && fPort.LastErrCode() == 0 && !fAnswered && (!fEchoSeen || fSilenceExpected)) break;
  }
  if (complete) return errOk;
  if (fPort.LastErrCode() != 0) return TErrCode(static_cast<std::int32_t>(fPort.LastErrCode()));
  if (!rxBuf.empty()) return errBadAnswer;
  fAnswered = false;  // silent through every resend: the device has gone
  return errNoAnswer;
}

}  // namespace kelmar
