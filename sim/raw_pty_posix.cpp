/*
 * Opens the raw pseudo-terminal pair and runs the master's read loop, which blocks in poll on both
 * the master and a wake descriptor.
 */
#include "sim/raw_pty.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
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

void PumpMaster(int master, int wakeFd, const std::atomic<bool>& stop,
                const std::function<void(std::string_view)>& onBytes) {
  char buf[512];
  while (!stop) {
    pollfd fds[2] = {{master, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    // A failed poll, such as one interrupted by a signal, simply polls again. Stop is only seen
    // between polls, so a stopper must also write to wakeFd.
    if (::poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents) break;
    if (!(fds[0].revents & POLLIN)) continue;
    const ssize_t n = ::read(master, buf, sizeof buf);
    if (n > 0) onBytes(std::string_view(buf, static_cast<std::size_t>(n)));
  }
}

}  // namespace kelmar::sim
