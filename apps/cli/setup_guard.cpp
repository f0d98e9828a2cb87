/*
 * Keeps the stop request in an atomic flag set by SIGINT and SIGTERM, and returns the device to
 * working mode through the session's Run with leaving_ set, so that a pending stop does not abort
 * the way back.
 */
#include "apps/cli/setup_guard.h"

#include <atomic>
#include <csignal>
#include <ostream>

#include "apps/cli/cli_session.h"

namespace kelmar::cli {

namespace {

std::atomic<bool> gStop{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

extern "C" void OnStopSignal(int) { gStop.store(true); }

}  // namespace

void InstallStopSignals() {
  struct sigaction sa {};
  sa.sa_handler = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  // With SA_RESTART, system calls interrupted by the signal resume instead of failing.
  sa.sa_flags = SA_RESTART;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
}

bool StopRequested() { return gStop.load(); }

void RequestStop(bool on) { gStop.store(on); }

TSetupGuard::TSetupGuard(TSession& s, std::ostream& err) : s_(s), err_(err) {}

TSetupGuard::~TSetupGuard() {
  try {
    Leave();
  } catch (...) {
    // A destructor must not throw; Leave has already told what it could.
  }
}

int TSetupGuard::Leave() {
  if (!armed_) return kExitOk;
  // Disarming before the run makes a second call do nothing, for example the destructor after an
  // explicit Leave.
  armed_ = false;
  leaving_ = true;
  const TChainResult r =
      s_.Run([this](TCompleteEvent done) { s_.Device().LeaveSetupMode(std::move(done)); }, 2);
  leaving_ = false;
  if (r.err == errOk) return kExitOk;
  return Fail(err_, "Не удалось вернуть устройство в рабочий режим: " + r.text);
}

}  // namespace kelmar::cli
