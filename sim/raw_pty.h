// A pseudo-terminal pair in raw mode: the far end of a simulated serial line.
// The master side is non-blocking; the slave path is what a client opens.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <string_view>

namespace kelmar::sim {

struct TRawPty {
  int master = -1;
  int slave = -1;  // kept open so the line stays up between a client's opens
  std::string slavePath;
};

// Throws std::runtime_error when the system gives no pseudo-terminal.
TRawPty OpenRawPty();

// Reads the master side until stop is set and a byte arrives on wakeFd,
// handing every chunk received to onBytes.
void PumpMaster(int master, int wakeFd, const std::atomic<bool>& stop,
                const std::function<void(std::string_view)>& onBytes);

}  // namespace kelmar::sim
