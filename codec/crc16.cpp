/*
 * Computes CRC-16/MODBUS with a 256-entry table built at compile time, one table lookup per byte.
 */
#include "codec/crc16.h"

#include <array>

namespace kelmar {

namespace {
constexpr std::array<std::uint16_t, 256> MakeTable() {
  std::array<std::uint16_t, 256> t{};
  for (unsigned i = 0; i < 256; ++i) {
    std::uint16_t c = static_cast<std::uint16_t>(i);
    // Each entry is the byte shifted right eight times, xoring 0xA001 whenever the bit shifted out
    // is 1.
    for (int k = 0; k < 8; ++k) c = (c & 1) ? static_cast<std::uint16_t>((c >> 1) ^ 0xA001) : c >> 1;
    t[i] = c;
  }
  return t;
}
constexpr auto kTable = MakeTable();
}  // namespace

std::uint16_t Crc16Modbus(std::string_view bytes, std::uint16_t crc) {
  // Taking the running crc lets a caller continue a check over several pieces.
  for (unsigned char b : bytes) crc = kTable[(crc ^ b) & 0xFF] ^ (crc >> 8);
  return crc;
}

}  // namespace kelmar
