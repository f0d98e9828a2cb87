// kelmar740-cli's parameter commands: list the values, save a device image,
// set one parameter instance, read one register.
#pragma once

#include <iosfwd>

#include "apps/cli/cli_options.h"

namespace kelmar::cli {

int Params(const TCliOptions& o, std::ostream& out, std::ostream& err);
int Backup(const TCliOptions& o, std::ostream& out, std::ostream& err);
int Set(const TCliOptions& o, std::ostream& out, std::ostream& err);
int RegRead(const TCliOptions& o, std::ostream& out, std::ostream& err);

}  // namespace kelmar::cli
