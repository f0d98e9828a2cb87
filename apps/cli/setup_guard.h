// Returns an "Орвекс-740" that a command switched into setup mode to working
// mode on every way out of the command: success, a device refusal, a usage
// error found after entering, a time-out, an exception, SIGINT and SIGTERM.
// A device left in setup mode is a dispenser out of service.
#pragma once

#include <iosfwd>

namespace kelmar::cli {

class TSession;

// SIGINT and SIGTERM only ask the running command to stop: the action under
// way ends at its next progress step and the device still goes back to
// working mode before the program exits.
void InstallStopSignals();
bool StopRequested();
// For tests that stop a command without a signal.
void RequestStop(bool on);

class TSetupGuard {
 public:
  TSetupGuard(TSession& s, std::ostream& err);
  // Leaves setup mode when still armed; a failure is told on err.
  ~TSetupGuard();
  TSetupGuard(const TSetupGuard&) = delete;
  TSetupGuard& operator=(const TSetupGuard&) = delete;

  // The device is a "740" in setup mode that must go back.
  void Arm() { armed_ = true; }
  // The device was handed on (interface conversion): nothing to undo.
  void Release() { armed_ = false; }
  bool Armed() const { return armed_; }
  // True while the guard itself talks to the device: a stop request must not
  // cut the way back short.
  bool Leaving() const { return leaving_; }

  // Returns the device to working mode now. Exit code 0, or 1 with the
  // failure told on err.
  int Leave();

 private:
  TSession& s_;
  std::ostream& err_;
  bool armed_ = false;
  bool leaving_ = false;
};

}  // namespace kelmar::cli
