// A pseudo-terminal pair in raw mode: the far end of a simulated serial line.
// The master side is non-blocking; the slave path is what a client opens.
#pragma once

#include <string>

namespace kelmar::sim {

struct TRawPty {
  int master = -1;
  int slave = -1;  // kept open so the line stays up between a client's opens
  std::string slavePath;
};

// Throws std::runtime_error when the system gives no pseudo-terminal.
TRawPty OpenRawPty();

}  // namespace kelmar::sim
