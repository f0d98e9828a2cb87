// kelmar740-cli: the command line tool for scripted work with a device.
#include <iostream>
#include <string>
#include <vector>

#include "apps/cli/cli_app.h"
#include "apps/cli/stop_signals.h"

int main(int argc, char** argv) {
  kelmar::cli::InstallStopSignals();
  const std::vector<std::string> args(argv + 1, argv + argc);
  return kelmar::cli::Main(args, std::cout, std::cerr);
}
