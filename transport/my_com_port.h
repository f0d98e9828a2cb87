// TMyComPort: one serial port of the system, opened exclusively by name, with
// its line settings, time-outs, purge, raw reads and writes and modem lines.
// It never throws: a failed call answers false (or 0 bytes) and keeps the
// error code (transport/port_error.h) until ClearError.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "transport/my_dcb.h"

struct termios;

namespace kelmar {

inline constexpr std::uint32_t kMaxDword = 0xFFFFFFFFu;

// Read and write time-outs in milliseconds, with the classic serial meanings:
// a read waits up to ReadTotalTimeoutMultiplier * bytes + ReadTotalTimeoutConstant
// and ReadIntervalTimeout between bytes; the all-ones values select the special
// modes below.
struct TCommTimeouts {
  std::uint32_t ReadIntervalTimeout = 0;
  std::uint32_t ReadTotalTimeoutMultiplier = 0;
  std::uint32_t ReadTotalTimeoutConstant = 1000;
  std::uint32_t WriteTotalTimeoutMultiplier = 1;
  std::uint32_t WriteTotalTimeoutConstant = 1000;
};

// Raw-mode terminal settings for a DCB: no echo, no line editing, no
// translation, flow control only as the DCB asks. False for a baud rate or
// data size the system cannot set.
bool DcbToTermios(const TMyDCB& dcb, termios& t);

class TMyComPort {
 public:
  TMyComPort() = default;
  ~TMyComPort();
  TMyComPort(const TMyComPort&) = delete;
  TMyComPort& operator=(const TMyComPort&) = delete;

  // A name without "/" is a device in /dev ("ttyUSB0"); a path is used as is.
  // The port is opened exclusively: a second opener gets code 5.
  bool Open(const std::string& comPort, bool autoApply);
  bool Open(bool autoApply);  // opens Port(); an empty name gives code 2
  // Drops unread input and closes; what was written still goes out.
  bool Close();
  bool Opened() const { return fd_ >= 0; }

  const std::string& Port() const { return port_; }
  void SetPort(const std::string& name) { port_ = name; }
  // The system path a port name stands for.
  static std::string DevicePath(const std::string& name);

  TMyDCB& DCB() { return dcb_; }
  const TMyDCB& DCB() const { return dcb_; }
  const TCommTimeouts& Timeouts() const { return cto_; }

  bool ApplyConfig();
  bool ApplyBuffers();
  bool ApplyParams();
  bool ApplyTimeouts();

  // With autoApply and an open port the settings are applied at once (the
  // result of applying is not reported, as with the text form).
  bool SetParams(std::string_view text, bool autoApply);
  bool SetParams(std::uint32_t baudRate, std::uint8_t dataBits, TParity parity,
                 TStopBits stopBits, bool autoApply);
  std::string ParamsAsString() const { return dcb_.ParamsAsString(); }

  void SetTimeouts(std::uint32_t wtm, std::uint32_t wtc, std::uint32_t rti, std::uint32_t rtm,
                   std::uint32_t rtc);
  // A read returns at once with what has arrived; when nothing has, it waits
  // up to rtc ms for the first byte and returns what came.
  void SetTimeoutsSpec_ReadImmediatelyWaitForFirst(std::uint32_t wtm, std::uint32_t wtc,
                                                   std::uint32_t rtc);
  // A read returns at once with what has arrived.
  void SetTimeoutsSpec_ReadImmediatelyNoWait(std::uint32_t wtm, std::uint32_t wtc);
  std::string TimeoutsAsString() const;

  void ClearError() { lastErrCode_ = 0; }
  std::uint32_t LastErrCode() const { return lastErrCode_; }

  // Drops unread input; output still going out is left to go.
  bool ClearBuffers();
  bool ClearRxBuffer();
  bool ClearTxBuffer();

  // Returns when the bytes are on the line (or the write time-out has passed).
  std::size_t WriteBuffer(const void* buffer, std::size_t size);
  std::size_t WriteStr(std::string_view s) { return WriteBuffer(s.data(), s.size()); }
  std::size_t ReadBuffer(void* buffer, std::size_t size);
  std::size_t ReadStr(std::string& out, std::size_t count);

  bool SetRTS();
  bool ClearRTS();
  bool SetDTR();
  bool ClearDTR();

 private:
  bool Fail(int err);  // records the error of a failed call; answers false
  bool Purge(int queue);
  bool ModemLine(int line, bool on);
  // Waits up to ms for input (ms < 0: no limit). 1: readable, 0: time-out,
  // -1: the port failed (error recorded).
  int WaitReadable(long long ms);
  // One non-blocking read of what is there; -1 when the port failed.
  long ReadAvailable(char* buffer, std::size_t size);

  int fd_ = -1;
  std::string port_;
  TMyDCB dcb_;
  TCommTimeouts cto_;
  std::uint32_t inBuffer_ = 1200, outBuffer_ = 1200;
  std::uint32_t lastErrCode_ = 0;
};

}  // namespace kelmar
