// kelmar740-cli's dispensing and service commands: status, dose and fill
// commands of a side, the terminal, the display text, a register write, an
// image written into the device, the administrator password.
#pragma once

#include <iosfwd>

#include "apps/cli/cli_options.h"

namespace kelmar::cli {

int Status(const TCliOptions& o, std::ostream& out, std::ostream& err);
int Fuel(const TCliOptions& o, std::ostream& out, std::ostream& err);
int Dose(const TCliOptions& o, std::ostream& out, std::ostream& err);
int Term(const TCliOptions& o, std::ostream& out, std::ostream& err);
int Text(const TCliOptions& o, std::ostream& out, std::ostream& err);
int RegWrite(const TCliOptions& o, std::ostream& out, std::ostream& err);
int Restore(const TCliOptions& o, std::ostream& out, std::ostream& err);
int ConfigWrite(const TCliOptions& o, std::ostream& out, std::ostream& err);
int Passwd(const TCliOptions& o, std::ostream& out, std::ostream& err);

}  // namespace kelmar::cli
