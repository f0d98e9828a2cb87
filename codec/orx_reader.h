// TorxReader: parses an Orvex packet (in practice a device's reply) into its
// address, sync letter and commands with their argument values.
//
// Parsing never stops at the first fault: each error is kept at its place (the
// packet, the address, a command's code, one argument) and the rest is still
// read. Accessors then raise the error kept at the place asked about or, with
// toptNotRaise, answer a fallback value.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "common/orx_address.h"
#include "values/orx_values.h"

namespace kelmar {

struct TorxCommandData {
  std::int32_t Code = -1;
  std::vector<TorxValue> Args;
  bool HasParsingErrors = false;
  bool HasProtoErrors = false;  // one of the arguments is a device error value
};

class TorxReader;

// A view of one parsed command; must not outlive its reader.
struct TorxCommand {
  const TorxReader* Reader = nullptr;
  int Index = 0;

  std::int32_t Code() const;
  int Count() const;
  TorxValue GetArg(int i) const;
  TorxValue ArgDef(int i, const TorxValue& def) const;
  bool HasParsingErrors() const;
  bool HasProtoErrors() const;
  // The last device error argument; otherwise error := the byte value 1 and false.
  bool HasProtoErrors(TorxValue& error) const;
  // Day, month, year (2000+), hour, minute, second from index start (three
  // values when isDateOnly). Throws EorxInvalidArgType "Не могу вычитать дату и время".
  TorxDateTime DateTime(int start, bool isDateOnly) const;
};

class TorxReader {
 public:
  TorxReader() = default;
  TorxReader(const TorxReader&) = delete;
  TorxReader& operator=(const TorxReader&) = delete;

  static std::unique_ptr<TorxReader> CreateChar(std::string_view buf, TorxOptions opt);
  static std::unique_ptr<TorxReader> CreateBin(std::string_view binBuf, TorxOptions opt);

  void InitChar(std::string_view buf, TorxOptions opt);
  // Line bytes: every byte becomes two hex characters; the check bytes end up
  // after the terminator, where parsing never looks.
  void InitBin(std::string_view binBuf, TorxOptions opt);

  TorxOptions Options() const { return opt_; }
  const std::string& Buf() const { return buf_; }
  bool HasParsingErrors() const { return !errors_.empty(); }
  bool HasProtoErrors() const { return hasProtoErrors_; }

  TorxAddress Address() const;
  bool Sync() const;
  int Count() const { return static_cast<int>(cmds_.size()); }
  TorxCommand GetCommand(int i) const;
  std::int32_t GetCommandCode(int i) const;
  TorxValue GetArg(int cmd, int param) const;
  int GetArgsCount(int cmd) const;
  bool HasParsingErrors(int cmd) const;
  bool HasProtoErrors(int cmd) const;

  const std::string& GetErrorPrefix() const { return excPrefix_; }
  void SetErrorPrefix(const std::string& p) { excPrefix_ = p; }

  // The error kept for a place, or null. Mostly for diagnostics and tests.
  const EorxError* ErrorAtPacket() const { return Find({kPacket, 0, 0}); }
  const EorxError* ErrorAtAddress() const { return Find({kAddress, 0, 0}); }
  const EorxError* ErrorAtCode(int cmd) const { return Find({kCode, cmd, 0}); }
  const EorxError* ErrorAtArg(int cmd, int arg) const { return Find({kArg, cmd, arg}); }

 private:
  enum PlaceKind { kPacket, kAddress, kCode, kArg };
  using Place = std::tuple<int, int, int>;  // kind, command, argument
  class Parser;
  friend class Parser;

  const EorxError* Find(const Place& p) const;
  // True when one of the places holds an error: raises it, or (toptNotRaise)
  // tells the caller to answer its fallback.
  bool CheckPlaces(std::initializer_list<Place> places) const;
  void Store(const Place& p, const EorxError& e);

  TorxAddress address_{0, 0, addrMissed};
  bool sync_ = true;
  std::map<Place, std::unique_ptr<EorxError>> errors_;
  TorxOptions opt_ = 0;
  std::string buf_;
  std::string excPrefix_;
  bool hasProtoErrors_ = false;
  std::vector<TorxCommandData> cmds_;
};

}  // namespace kelmar
