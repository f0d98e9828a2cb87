// Service actions: a terminal line sent to the device, a register write given
// as such a line, a text for the price display board, and a whole device image
// written into a device.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "device/action.h"
#include "device/terminal_line.h"

namespace kelmar {

class TActionTerminal : public TOrxAction {
 public:
  TActionTerminal(TCompleteEvent onComplete, std::string line, std::int32_t logDev = 1)
      : TOrxAction(std::move(onComplete), logDev), fStr(std::move(line)) {}

  // After the exchange each command holds its reply values and its error.
  TCmdArray Cmds;

 protected:
  void DoExecute(TErrCode& err) override;
  std::string fStr;
  std::optional<TorxAddress> fAddr;
};

// A register write built by the arbitrary-register dialog as a terminal line;
// a refusal of the first command is the result.
class TActionWriteRandPar2 : public TActionTerminal {
 public:
  using TActionTerminal::TActionTerminal;

 protected:
  void DoExecute(TErrCode& err) override;
};

// Command 68: the text for the display board and its attribute bytes.
class TActionSendText : public TOrxAction {
 public:
  TActionSendText(TCompleteEvent onComplete, const std::string& text, std::vector<std::uint8_t> attrs,
                  std::int32_t logDev = 1);

  const std::string& Text() const { return fText; }

 protected:
  void DoExecute(TErrCode& err) override;
  std::string fText;  // without carriage returns
  std::vector<std::uint8_t> fAttrs;
};

// Checks that the image is of the device's kind and program variant, then
// writes its configuration and its parameters.
class TActionWriteImage : public TOrxAction {
 public:
  using TOrxAction::TOrxAction;

 protected:
  void DoExecute(TErrCode& err) override;
};

}  // namespace kelmar
