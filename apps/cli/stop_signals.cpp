/*
 * Forwards the stop-request calls to the platform layer, which owns the flag and the signal
 * handling.
 */
#include "apps/cli/stop_signals.h"

#include "common/platform.h"

namespace kelmar::cli {

void InstallStopSignals() { platform::InstallStopRequests(); }

bool StopRequested() { return platform::StopRequested(); }

void RequestStop(bool on) { platform::SetStopRequested(on); }

}  // namespace kelmar::cli
