// Cuts request packets of the three protocols out of the byte stream a device
// receives, by their framing:
//   Orvex   0xD0..0xD9 header with the decimal length, CRC-16 that checks;
//   "2.0"   0x7F, address block, (byte, complement) pairs, 0x03 0x03, check byte;
//   Iskra   SOH, 22 more bytes with STX at 4, ETX at 21, XOR check.
// Anything else is dropped, as a device drops line noise and damaged packets.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kelmar::sim {

enum class TLineProtocol { Orvex, P20, Iskra };

struct TFrame {
  TLineProtocol protocol;
  std::string bytes;
};

class TLineFramer {
 public:
  void Feed(std::string_view bytes) { buf_.append(bytes); }
  // The next whole packet, or nothing until more bytes come.
  std::optional<TFrame> Next();
  int Dropped() const { return dropped_; }

 private:
  enum class Cut { Packet, NeedMore, Drop };
  Cut CutOrvex(std::string& out) const;
  Cut Cut20(std::string& out) const;
  Cut CutIskra(std::string& out) const;
  void DropOne();

  std::string buf_;
  int dropped_ = 0;
};

}  // namespace kelmar::sim
