// The port on the Windows serial API: CreateFileW without sharing, the DCB,
// COMMTIMEOUTS (which give the read modes their meaning natively), PurgeComm
// and EscapeCommFunction. Synchronous handles: one call at a time.
#include "transport/my_com_port.h"

#include <windows.h>

#include <string>

#include "transport/dcb_win32.h"
#include "transport/port_error.h"

namespace kelmar {

namespace {

constexpr std::string_view kDevicePrefix = "\\\\.\\";

HANDLE Handle(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }

bool HasDevicePrefix(const std::string& name) { return name.rfind(kDevicePrefix, 0) == 0; }

std::wstring Widen(const std::string& utf8) {
  if (utf8.empty()) return std::wstring();
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0)
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

int LastError() { return static_cast<int>(::GetLastError()); }

}  // namespace

void DcbToWin32(const TMyDCB& dcb, DCB& d) {
  d.DCBlength = sizeof(DCB);
  d.BaudRate = dcb.BaudRate;
  d.ByteSize = dcb.ByteSize;
  d.Parity = static_cast<BYTE>(dcb.Parity);      // the same codes: NOPARITY ... SPACEPARITY
  d.StopBits = static_cast<BYTE>(dcb.StopBits);  // ONESTOPBIT, ONE5STOPBITS, TWOSTOPBITS
  d.fBinary = TRUE;
  d.fParity = dcb.Parity != parNone;
  d.fOutxCtsFlow = dcb.OutxCtsFlow;
  d.fOutxDsrFlow = FALSE;
  d.fDtrControl = dcb.DtrControl == lineEnabled ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE;
  d.fRtsControl = dcb.RtsControl == lineEnabled ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE;
  d.fDsrSensitivity = FALSE;
  d.fOutX = dcb.OutX;
  d.fInX = dcb.InX;
  d.fErrorChar = FALSE;
  d.fNull = FALSE;
  d.fAbortOnError = FALSE;
  d.XonChar = dcb.XonChar;
  d.XoffChar = dcb.XoffChar;
}

std::string TMyComPort::DevicePath(const std::string& name) {
  return HasDevicePrefix(name) ? name : std::string(kDevicePrefix) + name;
}

std::string TMyComPort::NodeIdentity(const std::string& name) {
  // The system's device behind the COM name (\Device\Serial0, a USB
  // adapter's own): another adapter under the same name has another one.
  wchar_t target[512];
  if (::QueryDosDeviceW(Widen(ShownName(name)).c_str(), target, 512) == 0)
    return ::GetLastError() == ERROR_FILE_NOT_FOUND ? "" : kNodePresent;
  std::string out;
  for (const wchar_t* c = target; *c; ++c) out += static_cast<char>(*c & 0x7f);
  return out;
}

std::string TMyComPort::ShownName(const std::string& name) {
  return HasDevicePrefix(name) ? name.substr(kDevicePrefix.size()) : name;
}

bool TMyComPort::Fail(int systemError) {
  lastErrCode_ = static_cast<std::uint32_t>(PortErrorFromSystem(systemError));
  return false;
}

bool TMyComPort::Open(const std::string& comPort, bool autoApply) {
  if (Opened()) Close();
  port_ = ShownName(comPort);
  if (comPort.empty()) {
    lastErrCode_ = kPortNotFound;
    return false;
  }
  // No sharing: a second opener, here or in another program, is refused.
  const HANDLE h = ::CreateFileW(Widen(DevicePath(comPort)).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                 nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return Fail(LastError());
  // A device that has no line settings (NUL, a printer) is no serial port.
  ::DCB probe{};
  probe.DCBlength = sizeof probe;
  if (!::GetCommState(h, &probe)) {
    const int err = LastError();
    ::CloseHandle(h);
    return Fail(err);
  }
  handle_ = reinterpret_cast<std::intptr_t>(h);
  if (autoApply && !ApplyConfig()) {
    const std::uint32_t code = lastErrCode_;
    Close();
    lastErrCode_ = code;
    return false;
  }
  return true;
}

bool TMyComPort::Close() {
  if (!Opened()) return true;
  // Only what came in is dropped, as on the other systems: the last request
  // written still goes out.
  ClearRxBuffer();
  // The handle is released whatever CloseHandle reports.
  const BOOL ok = ::CloseHandle(Handle(handle_));
  handle_ = kNoHandle;
  return ok || Fail(LastError());
}

bool TMyComPort::ApplyBuffers() {
  if (!Opened()) return Fail(ERROR_INVALID_HANDLE);
  return ::SetupComm(Handle(handle_), inBuffer_, outBuffer_) || Fail(LastError());
}

bool TMyComPort::ApplyParams() {
  if (!Opened()) return Fail(ERROR_INVALID_HANDLE);
  ::DCB d{};
  d.DCBlength = sizeof d;
  if (!::GetCommState(Handle(handle_), &d)) return Fail(LastError());
  DcbToWin32(dcb_, d);
  return ::SetCommState(Handle(handle_), &d) || Fail(LastError());
}

bool TMyComPort::ApplyTimeouts() {
  if (!Opened()) return Fail(ERROR_INVALID_HANDLE);
  COMMTIMEOUTS t{cto_.ReadIntervalTimeout, cto_.ReadTotalTimeoutMultiplier,
                 cto_.ReadTotalTimeoutConstant, cto_.WriteTotalTimeoutMultiplier,
                 cto_.WriteTotalTimeoutConstant};
  return ::SetCommTimeouts(Handle(handle_), &t) || Fail(LastError());
}

// Output is never discarded, as on the other systems: a purge of the output
// would clip a request still going out.
bool TMyComPort::ClearBuffers() { return ClearRxBuffer(); }

bool TMyComPort::ClearRxBuffer() {
  if (!Opened()) return Fail(ERROR_INVALID_HANDLE);
  return ::PurgeComm(Handle(handle_), PURGE_RXCLEAR) || Fail(LastError());
}

bool TMyComPort::ClearTxBuffer() {
  if (!Opened()) return Fail(ERROR_INVALID_HANDLE);
  return ::PurgeComm(Handle(handle_), PURGE_TXCLEAR) || Fail(LastError());
}

std::size_t TMyComPort::WriteBuffer(const void* buffer, std::size_t size) {
  if (!Opened()) return Fail(ERROR_INVALID_HANDLE), 0;
  DWORD written = 0;
  if (!::WriteFile(Handle(handle_), buffer, static_cast<DWORD>(size), &written, nullptr))
    return Fail(LastError()), 0;
  return written;
}

std::size_t TMyComPort::ReadBuffer(void* buffer, std::size_t size) {
  if (!Opened()) return Fail(ERROR_INVALID_HANDLE), 0;
  if (size == 0) return 0;
  const HANDLE h = Handle(handle_);
  char* p = static_cast<char*>(buffer);
  // One ReadFile under the given time-outs; false when it failed.
  auto read = [&](const COMMTIMEOUTS& t, char* into, std::size_t count, DWORD& got) {
    got = 0;
    COMMTIMEOUTS mode = t;
    if (!::SetCommTimeouts(h, &mode)) return Fail(LastError());
    return ::ReadFile(h, into, static_cast<DWORD>(count), &got, nullptr) || Fail(LastError());
  };
  const COMMTIMEOUTS given{cto_.ReadIntervalTimeout, cto_.ReadTotalTimeoutMultiplier,
                           cto_.ReadTotalTimeoutConstant, cto_.WriteTotalTimeoutMultiplier,
                           cto_.WriteTotalTimeoutConstant};
  const bool waitForFirst = cto_.ReadIntervalTimeout == kMaxDword &&
                            cto_.ReadTotalTimeoutMultiplier == kMaxDword &&
                            cto_.ReadTotalTimeoutConstant != 0 &&
                            cto_.ReadTotalTimeoutConstant != kMaxDword;
  DWORD got = 0;
  if (!waitForFirst) return read(given, p, size, got) ? got : 0;

  // "Return what has come, else wait for the first byte" built from plain
  // reads, because not every serial driver honours that combination (wine's
  // waits out the whole time): what is there at once, else one byte within
  // the time, then what came with it. The given time-outs are put back.
  const COMMTIMEOUTS noWait{MAXDWORD, 0, 0, given.WriteTotalTimeoutMultiplier,
                            given.WriteTotalTimeoutConstant};
  const COMMTIMEOUTS first{0, 0, given.ReadTotalTimeoutConstant, given.WriteTotalTimeoutMultiplier,
                           given.WriteTotalTimeoutConstant};
  std::size_t done = 0;
  bool ok = read(noWait, p, size, got);
  done = got;
  if (ok && done == 0) {
    ok = read(first, p, 1, got);
    done = got;
    if (ok && done == 1 && size > 1) {
      ok = read(noWait, p + 1, size - 1, got);
      done += got;
    }
  }
  COMMTIMEOUTS restore = given;
  if (!::SetCommTimeouts(h, &restore) && ok) ok = Fail(LastError());
  return ok ? done : 0;
}

bool TMyComPort::ModemLine(bool rts, bool on) {
  if (!Opened()) return Fail(ERROR_INVALID_HANDLE);
  const DWORD fn = rts ? (on ? SETRTS : CLRRTS) : (on ? SETDTR : CLRDTR);
  return ::EscapeCommFunction(Handle(handle_), fn) || Fail(LastError());
}

}  // namespace kelmar
