// TorxWriter: builds an Orvex request packet command by command, checks its
// length against a maximum as it grows, and renders it as characters or as
// line bytes with the check value.
//
// Packet (characters "0"-"9", "A"-"F", two per line byte):
//   "D" + 3-digit total length in bytes | address | sync "A"/"B" |
//   command ("C0" command)* | "D" or "DD" | CRC-16 low byte first
// An info-only writer holds just the commands (the body of a batch).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/orx_address.h"
#include "values/orx_values.h"

namespace kelmar {

class TorxWriter {
 public:
  static constexpr int kMaxPacketLength = 999;  // the header has three digits

  // Throws EorxError when maxPacketLength is below the minimum (1 for an
  // info-only writer, 5 for a full one) or above 999.
  TorxWriter(TorxOptions opt, int maxPacketLength);
  void Init(TorxOptions opt, int maxPacketLength);

  TorxOptions Options() const { return opt_; }
  bool WriteResult() const { return lastException_ == nullptr; }
  // Raises a copy of the stored error, when there is one.
  void RaiseWriteException() const;
  const EorxError* LastException() const { return lastException_.get(); }

  // The changing operations answer false when an error is stored (they then do
  // nothing) or when they fail under toptNotRaise; otherwise errors are raised.
  bool SetAddress(const TorxAddress& a);
  bool SetAddress(std::int64_t addr, std::int32_t devInd, TorxAddressKind kind);
  bool SetSync(bool s);
  bool WriteCommand(std::uint32_t cmd);
  bool WriteCommand(std::uint32_t cmd, const std::vector<TorxValue>& args);
  bool WriteArg(const TorxValue& arg);
  bool WriteArgs(const std::vector<TorxValue>& args);
  // Appends ready command characters (for example an info-only body) as one entry.
  bool WriteRowCommands(std::string_view buf);
  // Drops the last command entry; used when a command did not fit.
  void RemoveLastCommand();

  int Count() const { return static_cast<int>(data_.size()) - 2; }
  int CurLength() const { return curLength_; }  // estimated length in characters
  int BytesLength() const { return (curLength_ + 1) / 2; }
  int MaxPacketLength() const { return maxLength_; }

  // bin: line bytes with the check value; otherwise characters with "0000" in
  // place of the check value (a full writer). withDD adds the terminator to an
  // info-only packet.
  std::string GetBuf(bool bin, bool withDD = false) const;

  const std::string& GetErrorPrefix() const { return excPrefix_; }
  void SetErrorPrefix(const std::string& p) { excPrefix_ = p; }

  // The characters of one encoded argument value (no skip mark).
  static std::string EncodeValue(const TorxValue& v);

 private:
  bool InfoOnly() const { return (opt_ & toptInfoOnly) != 0; }
  template <class F>
  bool Guarded(F&& f);
  int Estimate() const;
  // Sets entry idx (appending when idx == size) after the length check.
  void SetEntry(std::size_t idx, std::string value);

  std::vector<std::string> data_;  // [0] address, [1] sync, [2..] commands
  TorxOptions opt_ = 0;
  int maxLength_ = 0;
  int curLength_ = 0;
  int skipCnt_ = 0;
  std::string excPrefix_;
  std::unique_ptr<EorxError> lastException_;
};

}  // namespace kelmar
