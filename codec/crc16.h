// CRC-16/MODBUS, the check value of Orvex packets: reflected polynomial 0xA001,
// initial value 0xFFFF, no final inversion. A received packet is intact when
// the CRC over all its bytes, the two check bytes included, is 0.
#pragma once

#include <cstdint>
#include <string_view>

namespace kelmar {

std::uint16_t Crc16Modbus(std::string_view bytes, std::uint16_t crc = 0xFFFF);

}  // namespace kelmar
