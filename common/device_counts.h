// The most sides and nozzles any of the device kinds has. Counts a device
// reports and counts an image file holds are held against them before any
// work that grows faster than the count itself.
#pragma once

namespace kelmar {

inline constexpr int kMaxSides = 16;
inline constexpr int kMaxNozzlesPerSide = 16;  // the nozzle sets are 16-bit fields

}  // namespace kelmar
