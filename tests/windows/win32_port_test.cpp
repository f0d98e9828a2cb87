// The Windows body of the serial port: error codes and texts, the DCB, and
// the port itself on the COM port the simulator sits behind.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>

#include "support/timeouts.h"
#include "transport/dcb_win32.h"
#include "transport/enum_com_ports.h"
#include "transport/my_com_port.h"
#include "transport/port_error.h"
#include "windows/line_under_test.h"

namespace kelmar {
namespace {

using Clock = std::chrono::steady_clock;

bool HasLatinLetter(const std::string& s) {
  for (char c : s)
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  return false;
}

struct Win32ErrorCase {
  DWORD error;
  int code;
  const char* reason;  // nullptr: no reason of its own (2 and 5 have their texts)
};

TEST(Win32PortErrors, CodesKeepTheirMeaningAndTextsAreRussian) {
  const Win32ErrorCase cases[] = {
      {ERROR_FILE_NOT_FOUND, kPortNotFound, nullptr},
      {ERROR_PATH_NOT_FOUND, kPortNotFound, nullptr},
      {ERROR_ACCESS_DENIED, kPortBusy, nullptr},  // Windows' answer for a port in use
      {ERROR_SHARING_VIOLATION, kPortBusy, nullptr},
      {ERROR_INVALID_FUNCTION, kOsErrorBase + 1, "это не COM-порт"},
      {ERROR_INVALID_PARAMETER, kOsErrorBase + 87, "порт не принимает такие настройки"},
      {ERROR_GEN_FAILURE, kOsErrorBase + 31, "ошибка ввода-вывода, порт пропал или устройство отключено"},
      {ERROR_DEVICE_NOT_CONNECTED, kOsErrorBase + 1167,
       "ошибка ввода-вывода, порт пропал или устройство отключено"},
      {ERROR_SEM_TIMEOUT, kOsErrorBase + 121, "порт не ответил за отведённое время"},
      {12345, kOsErrorBase + 12345, "системная ошибка 12345"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(PortErrorFromSystem(static_cast<int>(c.error)), c.code);
    const std::string text = PortErrorText(c.code, "COM7");
    EXPECT_FALSE(text.empty());
    // Only "COM" is in Latin letters: never a system text in English.
    std::string rest = text;
    for (auto at = rest.find("COM"); at != std::string::npos; at = rest.find("COM")) rest.erase(at, 3);
    EXPECT_FALSE(HasLatinLetter(rest)) << text;
    if (c.reason) {
      EXPECT_EQ(PortErrorReason(c.code), c.reason);
    }
  }
  EXPECT_EQ(PortErrorText(kPortNotFound, "COM7"), "Порт COM7 не найден: такого порта нет в системе");
  EXPECT_EQ(PortErrorText(kPortBusy, "COM7"), "COM-порт занят другим приложением");
  EXPECT_EQ(PortAccessHint(kOsErrorBase + ERROR_ACCESS_DENIED), "");
}

struct DcbCase {
  const char* text;
  DWORD baud;
  BYTE size, parity, stop;
};

TEST(Win32Dcb, LineSettingsOfTheThreeProtocols) {
  const DcbCase cases[] = {
      {"19200-8-N-1", 19200, 8, NOPARITY, ONESTOPBIT},
      {"4800-7-E-2", 4800, 7, EVENPARITY, TWOSTOPBITS},
      {"9600-8-N-1", 9600, 8, NOPARITY, ONESTOPBIT},
      {"1200-5-M-1", 1200, 5, MARKPARITY, ONESTOPBIT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TMyDCB dcb;
    ASSERT_TRUE(dcb.SetParams(c.text));
    // Whatever the driver held before, only the settings remain.
    DCB d{};
    d.fDtrControl = DTR_CONTROL_HANDSHAKE;
    d.fRtsControl = RTS_CONTROL_TOGGLE;
    d.fOutX = d.fInX = d.fOutxCtsFlow = d.fOutxDsrFlow = d.fNull = d.fAbortOnError = TRUE;
    d.XonChar = 0x11;
    d.XoffChar = 0x13;
    DcbToWin32(dcb, d);
    EXPECT_EQ(d.DCBlength, sizeof(DCB));
    EXPECT_EQ(d.BaudRate, c.baud);
    EXPECT_EQ(d.ByteSize, c.size);
    EXPECT_EQ(d.Parity, c.parity);
    EXPECT_EQ(d.StopBits, c.stop);
    EXPECT_EQ(d.fParity != 0, c.parity != NOPARITY);
    EXPECT_TRUE(d.fBinary);
    EXPECT_EQ(d.fDtrControl, static_cast<DWORD>(DTR_CONTROL_DISABLE));
    EXPECT_EQ(d.fRtsControl, static_cast<DWORD>(RTS_CONTROL_DISABLE));
    EXPECT_FALSE(d.fOutX || d.fInX || d.fOutxCtsFlow || d.fOutxDsrFlow || d.fNull || d.fAbortOnError);
    EXPECT_EQ(d.XonChar, 0);
    EXPECT_EQ(d.XoffChar, 0);
  }
}

TEST(Win32Port, NamesAndOpenFailures) {
  EXPECT_EQ(TMyComPort::DevicePath("COM3"), "\\\\.\\COM3");
  EXPECT_EQ(TMyComPort::DevicePath("\\\\.\\COM12"), "\\\\.\\COM12");
  EXPECT_EQ(TMyComPort::ShownName("\\\\.\\COM12"), "COM12");
  TMyComPort port;
  EXPECT_TRUE(port.Close());  // closing a closed port is fine
  EXPECT_FALSE(port.Open(true));
  EXPECT_EQ(port.LastErrCode(), static_cast<std::uint32_t>(kPortNotFound));
  port.ClearError();
  EXPECT_FALSE(port.Open("COM97", true));
  EXPECT_EQ(port.LastErrCode(), static_cast<std::uint32_t>(kPortNotFound));
  // A device without line settings is no COM port, with a text that says why.
  port.ClearError();
  EXPECT_FALSE(port.Open("NUL", true));
  EXPECT_NE(port.LastErrCode(), 0u);
  EXPECT_FALSE(port.Opened());
  EXPECT_FALSE(PortErrorText(static_cast<int>(port.LastErrCode()), "NUL").empty());
  EXPECT_EQ(port.WriteStr("x"), 0u);
  EXPECT_EQ(port.LastErrCode(), static_cast<std::uint32_t>(kOsErrorBase + ERROR_INVALID_HANDLE));
}

// wine's own name, in its ntdll only.
bool UnderWine() {
  const HMODULE ntdll = ::GetModuleHandleA("ntdll.dll");
  return ntdll && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

TEST(Win32Port, OpensExclusively) {
  const std::string name = testing::LinePort();
  if (UnderWine()) GTEST_SKIP() << "wine does not refuse a second opener of a serial device";
  TMyComPort first, second;
  ASSERT_TRUE(first.Open("\\\\.\\" + name, true)) << first.LastErrCode();
  EXPECT_EQ(first.Port(), name);
  EXPECT_FALSE(second.Open(name, true));
  EXPECT_EQ(second.LastErrCode(), static_cast<std::uint32_t>(kPortBusy));
  EXPECT_TRUE(first.Close());
  EXPECT_FALSE(first.Opened());
  second.ClearError();
  EXPECT_TRUE(second.Open(name, true)) << second.LastErrCode();
}

// The line settings reach the port: what the driver reports afterwards. A
// pseudo-terminal behind the port keeps the speed and the stop bits.
TEST(Win32Port, SettingsReachThePort) {
  for (const char* text : {"4800-7-E-2", "9600-8-N-1", "19200-8-N-1"}) {
    SCOPED_TRACE(text);
    TMyComPort port;
    ASSERT_TRUE(port.SetParams(text, false));
    ASSERT_TRUE(port.Open(testing::LinePort(), true)) << port.LastErrCode();
    ASSERT_TRUE(port.Close());
    const HANDLE h = ::CreateFileA(TMyComPort::DevicePath(testing::LinePort()).c_str(),
                                   GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DCB d{};
    d.DCBlength = sizeof d;
    EXPECT_TRUE(::GetCommState(h, &d));
    ::CloseHandle(h);
    EXPECT_EQ(d.BaudRate, port.DCB().BaudRate);
    EXPECT_EQ(d.StopBits, static_cast<BYTE>(port.DCB().StopBits));
  }
}

// Nobody writes to the simulator: its line stays silent.
TEST(Win32Port, ReadImmediatelyOrWaitForFirstOnASilentLine) {
  TMyComPort port;
  ASSERT_TRUE(port.Open(testing::LinePort(), true)) << port.LastErrCode();
  std::string got;

  port.SetTimeoutsSpec_ReadImmediatelyNoWait(1, 1000);
  ASSERT_TRUE(port.ApplyTimeouts());
  auto start = Clock::now();
  EXPECT_EQ(port.ReadStr(got, 100), 0u);
  EXPECT_EQ(port.LastErrCode(), 0u);
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(testing::kAnsweredTimeoutMs));

  port.SetTimeoutsSpec_ReadImmediatelyWaitForFirst(1, 1000, testing::kSilenceTimeoutMs);
  ASSERT_TRUE(port.ApplyTimeouts());
  EXPECT_EQ(port.TimeoutsAsString(), "RI:-1 RM:-1 RC:150 WM:1 WC:1000");
  start = Clock::now();
  EXPECT_EQ(port.ReadStr(got, 100), 0u);
  EXPECT_EQ(port.LastErrCode(), 0u);
  // It waited for the first byte, up to the time given (less a tick of the clock).
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(testing::kSilenceTimeoutMs - 20));
  EXPECT_TRUE(port.ClearBuffers());
  EXPECT_TRUE(port.ClearTxBuffer());
  // The modem lines: driven, or refused with the driver's reason (a
  // pseudo-terminal behind the port has none).
  for (bool ok : {port.SetRTS(), port.ClearRTS(), port.SetDTR(), port.ClearDTR()}) {
    if (!ok) {
      EXPECT_EQ(port.LastErrCode(), static_cast<std::uint32_t>(kOsErrorBase + ERROR_NOT_SUPPORTED));
    }
  }
}

TEST(Win32PortList, ComesFromTheRegistry) {
  std::string ports;
  ASSERT_TRUE(EnumComPorts(ports));
  ASSERT_GE(ports.size(), 2u);
  EXPECT_EQ(ports.substr(ports.size() - 2), "\r\n");
  EXPECT_NE(("\n" + ports).find("\n" + testing::LinePort() + "\r\n"), std::string::npos) << ports;
  std::vector<std::string> names;
  ASSERT_TRUE(SystemPortNames(names));
  std::vector<std::string> sorted = names;
  SortPortNames(sorted);
  EXPECT_EQ(names, sorted);
  EXPECT_TRUE(ListSerialByIdLinks().empty());
}

}  // namespace
}  // namespace kelmar
