// How many sides, nozzles and dispenser protocols the device kinds can have.
// Counts a device reports drive loops and allocations: one damaged reply
// (128 = 100000) must be refused with a text, not end in a hang or bad_alloc.
#pragma once

#include <cstdint>
#include <string>

#include "common/device_counts.h"

namespace kelmar {

inline constexpr int kMaxProtocols = 32;

// The count when it is 0..max; otherwise throws EUserError
// "Устройство сообщило недопустимое число <what>: <count>".
int CheckedCount(std::int64_t count, int max, const std::string& what);

}  // namespace kelmar
