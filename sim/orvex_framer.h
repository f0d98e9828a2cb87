// Cuts Orvex request packets out of the byte stream a device receives: a
// header byte 0xD0..0xD9 with the decimal packet length in its digits, then
// that many bytes with a CRC that checks. Anything else is dropped, as a
// device drops line noise and damaged packets.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kelmar::sim {

class TOrvexFramer {
 public:
  void Feed(std::string_view bytes) { buf_.append(bytes); }
  // The next whole packet with a good CRC, or nothing until more bytes come.
  std::optional<std::string> Next();
  int Dropped() const { return dropped_; }

 private:
  std::string buf_;
  int dropped_ = 0;
};

}  // namespace kelmar::sim
