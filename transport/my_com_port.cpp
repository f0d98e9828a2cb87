// The parts of the port that are the same on every system: names, settings
// texts, time-out values and the calls built on the system's own.
#include "transport/my_com_port.h"

#include "transport/port_error.h"

namespace kelmar {

// Close answers true on a port that is not open, so destroying an unopened port does nothing.
TMyComPort::~TMyComPort() { Close(); }

bool TMyComPort::Open(bool autoApply) {
  if (port_.empty()) {
    lastErrCode_ = kPortNotFound;
    return false;
  }
  // The copy keeps the argument intact while Open reassigns port_ from it.
  return Open(std::string(port_), autoApply);
}

// Stops at the first step that fails and keeps that step's error code; the later steps are not
// tried.
bool TMyComPort::ApplyConfig() { return ApplyBuffers() && ApplyParams() && ApplyTimeouts(); }

bool TMyComPort::SetParams(std::string_view text, bool autoApply) {
  if (!dcb_.SetParams(text)) return false;
  if (autoApply && Opened()) ApplyParams();
  return true;
}

bool TMyComPort::SetParams(std::uint32_t baudRate, std::uint8_t dataBits, TParity parity,
                           TStopBits stopBits, bool autoApply) {
  // Values are stored unchecked and the answer is always true; a bad value shows only when
  // ApplyParams fails, e.g. 9 data bits on a terminal.
  dcb_.BaudRate = baudRate;
  dcb_.ByteSize = dataBits;
  dcb_.Parity = parity;
  dcb_.StopBits = stopBits;
  if (autoApply && Opened()) ApplyParams();
  return true;
}

void TMyComPort::SetTimeouts(std::uint32_t wtm, std::uint32_t wtc, std::uint32_t rti,
                             std::uint32_t rtm, std::uint32_t rtc) {
  // The arguments come writes first, but the struct holds reads first. Only stored: reads and
  // writes pick it up later.
  cto_ = TCommTimeouts{rti, rtm, rtc, wtm, wtc};
}

void TMyComPort::SetTimeoutsSpec_ReadImmediatelyWaitForFirst(std::uint32_t wtm, std::uint32_t wtc,
                                                             std::uint32_t rtc) {
  cto_ = TCommTimeouts{kMaxDword, kMaxDword, rtc, wtm, wtc};
}

void TMyComPort::SetTimeoutsSpec_ReadImmediatelyNoWait(std::uint32_t wtm, std::uint32_t wtc) {
  cto_ = TCommTimeouts{kMaxDword, 0, 0, wtm, wtc};
}

std::string TMyComPort::TimeoutsAsString() const {
  // Shown as signed, so all-ones reads as -1.
  auto n = [](std::uint32_t v) { return std::to_string(static_cast<std::int32_t>(v)); };
  return "RI:" + n(cto_.ReadIntervalTimeout) + " RM:" + n(cto_.ReadTotalTimeoutMultiplier) +
         " RC:" + n(cto_.ReadTotalTimeoutConstant) + " WM:" + n(cto_.WriteTotalTimeoutMultiplier) +
         " WC:" + n(cto_.WriteTotalTimeoutConstant);
}

std::size_t TMyComPort::ReadStr(std::string& out, std::size_t count) {
  out.resize(count);
  const std::size_t n = ReadBuffer(out.data(), count);
  // Shrinks to the bytes read; a failed read leaves it empty.
  out.resize(n);
  return n;
}

// ModemLine's first argument picks RTS when true and DTR when false.
bool TMyComPort::SetRTS() { return ModemLine(true, true); }
bool TMyComPort::ClearRTS() { return ModemLine(true, false); }
bool TMyComPort::SetDTR() { return ModemLine(false, true); }
bool TMyComPort::ClearDTR() { return ModemLine(false, false); }

}  // namespace kelmar
