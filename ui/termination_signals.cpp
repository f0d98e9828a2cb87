#include "ui/termination_signals.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <initializer_list>

namespace kelmar::ui {

namespace {

int gPipe[2] = {-1, -1};
constexpr std::initializer_list<int> kSignals = {SIGTERM, SIGINT, SIGHUP};

// Only async-signal-safe calls here.
void OnSignal(int sig) {
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(sig);
  [[maybe_unused]] const ssize_t n = ::write(gPipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

TTerminationSignals::TTerminationSignals(QObject* parent) : QObject(parent) {
  if (::pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  notifier_ = new QSocketNotifier(gPipe[0], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &TTerminationSignals::Read);
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (const int sig : kSignals) ::sigaction(sig, &sa, nullptr);
}

TTerminationSignals::~TTerminationSignals() {
  for (const int sig : kSignals) ::signal(sig, SIG_DFL);
  delete notifier_;
  for (int& fd : gPipe) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

void TTerminationSignals::Read() {
  unsigned char byte = 0;
  while (::read(gPipe[0], &byte, 1) == 1) emit requested(byte);
}

}  // namespace kelmar::ui
