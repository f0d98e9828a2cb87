/*
 * Checks a count the device reported against 0..max before narrowing it to int. With max 32, a
 * count of 32 passes, while 33 or -1 throws.
 */
#include "device/device_limits.h"

#include "common/exceptions.h"

namespace kelmar {

int CheckedCount(std::int64_t count, int max, const std::string& what) {
  if (count < 0 || count > max)
    throw EUserError("Устройство сообщило недопустимое число " + what + ": " + std::to_string(count));
  return static_cast<int>(count);
}

}  // namespace kelmar
