// A stop request (Ctrl+C, SIGTERM, SIGHUP; on Windows also the console
// closing) only asks the running command to stop: the action under way ends at
// its next progress step, a test fill stops its side, and the device still
// goes back to working mode before the program exits.
#pragma once

namespace kelmar::cli {

void InstallStopSignals();
bool StopRequested();
// For tests that stop a command without a signal.
void RequestStop(bool on);

}  // namespace kelmar::cli
