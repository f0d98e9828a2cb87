// TMyDCB: the line settings of a serial port (baud rate, data bits, parity,
// stop bits, flow control) and their text form "19200-8-N-1".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kelmar {

enum TParity : std::uint8_t { parNone = 0, parOdd = 1, parEven = 2, parMark = 3, parSpace = 4 };
enum TStopBits : std::uint8_t { stopOne = 0, stopOneAndHalf = 1, stopTwo = 2 };
enum TLineControl : std::uint8_t { lineDisabled = 0, lineEnabled = 1 };

class TMyDCB {
 public:
  // 9600 baud, 8 data bits, no parity, 1 stop bit, no flow control, DTR and
  // RTS held inactive.
  TMyDCB() = default;

  std::uint32_t BaudRate = 9600;
  std::uint8_t ByteSize = 8;
  TParity Parity = parNone;
  TStopBits StopBits = stopOne;
  TLineControl DtrControl = lineDisabled;
  TLineControl RtsControl = lineDisabled;
  bool OutxCtsFlow = false;
  bool InX = false;
  bool OutX = false;
  char XonChar = 0;
  char XoffChar = 0;

  // "baud-data-parity-stop"; parity by its first letter (N, O, E, M, S, any
  // case), stop bits 1 or 2; anything after the fourth field is ignored. A
  // text that breaks a rule changes nothing and gives false.
  bool SetParams(std::string_view text);
  std::string ParamsAsString() const;

  friend bool operator==(const TMyDCB&, const TMyDCB&) = default;
};

}  // namespace kelmar
