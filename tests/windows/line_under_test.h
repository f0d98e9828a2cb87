// The COM port the Windows suite talks over and the simulated device behind
// it, as scripts/test-windows.sh starts it (orvex-sim --id ... --admin-password ...).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>

namespace kelmar::testing {

inline std::string EnvOr(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v && *v ? v : fallback;
}

// The port linked to the simulator's terminal.
inline std::string LinePort() { return EnvOr("KELMAR_TEST_PORT", "COM1"); }
inline std::int64_t SimId() { return std::stoll(EnvOr("KELMAR_TEST_DEVICE_ID", "123456")); }
inline std::uint32_t SimAdminPassword() {
  return static_cast<std::uint32_t>(std::stoul(EnvOr("KELMAR_TEST_ADMIN_PASSWORD", "777")));
}

}  // namespace kelmar::testing
