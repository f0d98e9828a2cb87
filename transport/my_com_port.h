// TMyComPort: one serial port of the system, opened exclusively by name, with
// its line settings, time-outs, purge, raw reads and writes and modem lines.
// It never throws: a failed call answers false (or 0 bytes) and keeps the
// error code (transport/port_error.h) until ClearError. One interface, two
// bodies chosen by the build: terminals (my_com_port_posix.cpp) and the
// Windows serial API (my_com_port_win32.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "transport/my_dcb.h"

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

class TMyComPort {
 public:
  TMyComPort() = default;
  ~TMyComPort();
  TMyComPort(const TMyComPort&) = delete;
  TMyComPort& operator=(const TMyComPort&) = delete;

  // Terminals: a name without "/" is a device in /dev ("ttyUSB0"), a path is
  // used as is. Windows: "COM3" opens \\.\COM3, a name given with the
  // \\.\ prefix is used as is and Port() is the rest ("COM12").
  // The port is opened exclusively: a second opener gets code 5.
  bool Open(const std::string& comPort, bool autoApply);
  bool Open(bool autoApply);  // opens Port(); an empty name gives code 2
  // Drops unread input and closes; what was written still goes out.
  bool Close();
  bool Opened() const { return handle_ != kNoHandle; }

  const std::string& Port() const { return port_; }
  void SetPort(const std::string& name) { port_ = name; }
  // The system path a port name stands for.
  static std::string DevicePath(const std::string& name);
  // What tells one appearance of the port's node from the next: empty when
  // there is no such port now, kNodePresent when it is there but cannot be
  // told apart. A name given back to another port (a pseudo-terminal's
  // number, an adapter plugged in again) gives another identity.
  static std::string NodeIdentity(const std::string& name);
  static constexpr const char* kNodePresent = "?";
  // The port as the technician's texts name it: the terminal's path, or
  // Windows' own name ("COM3").
  static std::string ShownName(const std::string& name);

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
  // A descriptor or a Windows handle; both systems use -1 for none.
  static constexpr std::intptr_t kNoHandle = -1;

  // Records the system's error of a failed call (errno, GetLastError); answers false.
  bool Fail(int systemError);
  bool ModemLine(bool rts, bool on);

  std::intptr_t handle_ = kNoHandle;
  std::string port_;
  TMyDCB dcb_;
  TCommTimeouts cto_;
  std::uint32_t inBuffer_ = 1200, outBuffer_ = 1200;
  std::uint32_t lastErrCode_ = 0;
};

}  // namespace kelmar
