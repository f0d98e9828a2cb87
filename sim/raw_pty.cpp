/*
 * Opens a pseudo-terminal pair, puts the slave in raw mode so bytes pass unaltered, and makes the
 * master non-blocking; throws when none can be opened.
 */
#include "sim/raw_pty.h"

#include <fcntl.h>
#include <pty.h>
#include <termios.h>

#include <stdexcept>

namespace kelmar::sim {

TRawPty OpenRawPty() {
  TRawPty p;
  char name[256] = {};
  if (::openpty(&p.master, &p.slave, name, nullptr, nullptr) != 0)
    throw std::runtime_error("Не удалось создать псевдотерминал");
  p.slavePath = name;
  termios t{};
  ::tcgetattr(p.slave, &t);
  ::cfmakeraw(&t);
  ::tcsetattr(p.slave, TCSANOW, &t);
  ::fcntl(p.master, F_SETFL, ::fcntl(p.master, F_GETFL) | O_NONBLOCK);
  return p;
}

}  // namespace kelmar::sim
