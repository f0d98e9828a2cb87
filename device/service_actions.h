// Service actions: a terminal line sent to the device, a register write given
// as such a line, a text for the price display board, and a whole device image
// written into a device.
#pragma once

#include <cstdint>
#include <locale>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "device/action.h"
#include "device/param_actions.h"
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

// Parameter codes, as the image document names them.
using TCodeSet = std::set<std::string, std::less<>>;

// The parameter records an image writes, in order, with the code of the
// parameter each belongs to; the codes in readOnly (read-only for the
// device's kind) are left out. The price format (445) goes again after the
// cost format (446), which resets it. Built in full before anything is
// written: throws EUserError naming the parameter and the value that cannot
// be written. The document is not changed.
struct TImageWriteList {
  TParArray pars;
  std::vector<std::string> codes;
};
TImageWriteList BuildImageWriteList(TXmlTree& doc, const std::locale& loc, const TCodeSet& readOnly = {});

// What an image write sends: the configuration or not, and the parameter
// records in order (none given: every value of the image).
struct TImageWriteSelection {
  bool config = true;
  std::optional<TImageWriteList> params;
};

// Whether restoring an image writes the parameter with this code. The device
// clock (125) is not: it would be set back to the time the image was saved;
// nor is a read-only one (readOnly), which the device refuses.
bool RestoreWritesParam(std::string_view code, const TCodeSet& readOnly = {});

// A written value as text, its elements joined with "; ".
std::string WrittenValueText(const TValueEx& v);

// A parameter the device refused, or that reads back different.
struct TImageWriteIssue {
  std::string code;  // the parameter
  std::string addr;  // the register in dotted form
  std::string text;  // what happened
};

// The refusal of an image that does not fit the device.
inline constexpr const char* kImageKindMismatch = "Выбранный образ не соответствует данному типу устройства";
// The image names a kind whose images can be opened and written; checked
// before any device is touched (the write checks the connected device's kind).
bool HasImageKind(TXmlTree& doc);

// Checks that the image is of the device's kind and program variant, checks
// every value it would write, then writes what is selected of its
// configuration and its parameters and reads the written parameters back. A refused or different value
// ends the action with a text; Issues() lists each one.
class TActionWriteImage : public TOrxAction {
 public:
  using TOrxAction::TOrxAction;

  const std::vector<TImageWriteIssue>& Issues() const { return fIssues; }
  std::locale fLocale = UserLocale();  // of values typed by a user
  TCodeSet fReadOnly;                  // parameters not written (read-only for the kind)
  TImageWriteSelection fSelection;     // what is written; the whole image by default

  // What reached the device before a stop ended the action, in the user's
  // words: "Прервано пользователем: ..." from nothing to the whole image.
  std::string WrittenBeforeStop() const;
  // The first write command went out.
  bool WriteStarted() const { return fWriteStarted; }
  // The configuration read back after it was written (null: not written, or
  // the read failed).
  TXmlTree* ConfigReadBack() const { return fConfigReadBack.get(); }

 protected:
  void DoExecute(TErrCode& err) override;
  std::vector<TImageWriteIssue> fIssues;
  std::shared_ptr<TXmlTree> fConfigReadBack;

 private:
  bool fWriteStarted = false;  // the first write command went out
  bool fConfigWritten = false;
  std::size_t fParamsWritten = 0, fParamsTotal = 0;
  bool fAllWritten = false;  // every parameter went out; the read-back may not have
};

}  // namespace kelmar
