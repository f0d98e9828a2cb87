/*
 * Cuts whole packets out of the buffered bytes, dropping one byte at a time until it finds a
 * header with decimal length digits whose span leaves a Modbus CRC of zero, CRC bytes included.
 */
#include "sim/orvex_framer.h"

#include "protocols/crc16.h"

namespace kelmar::sim {

std::optional<std::string> TOrvexFramer::Next() {
  while (true) {
    std::size_t i = 0;
    while (i < buf_.size() && (static_cast<unsigned char>(buf_[i]) & 0xF0) != 0xD0) ++i;
    if (i) {
      buf_.erase(0, i);
      ++dropped_;
    }
    if (buf_.size() < 2) return std::nullopt;
    const auto b0 = static_cast<unsigned char>(buf_[0]);
    const auto b1 = static_cast<unsigned char>(buf_[1]);
    const int d0 = b0 & 0x0F, d1 = b1 >> 4, d2 = b1 & 0x0F;
    // Example: 0xD0 0x25 gives 0*100 + 2*10 + 5 = 25 bytes. A nibble above 9 or a length under 5
    // rejects only the header byte, and scanning resumes after it.
    const int length = d0 * 100 + d1 * 10 + d2;
    if (d0 > 9 || d1 > 9 || d2 > 9 || length < 5) {
      buf_.erase(0, 1);
      ++dropped_;
      continue;
    }
    if (buf_.size() < static_cast<std::size_t>(length)) return std::nullopt;
    std::string packet = buf_.substr(0, static_cast<std::size_t>(length));
    if (Crc16Modbus(packet) != 0) {
      buf_.erase(0, 1);  // not a packet start after all
      ++dropped_;
      continue;
    }
    buf_.erase(0, static_cast<std::size_t>(length));
    return packet;
  }
}

}  // namespace kelmar::sim
