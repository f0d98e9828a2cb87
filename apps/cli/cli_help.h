// kelmar740-cli's help: the option tables the parser is built from, laid out
// as text (columns measured in characters, so Cyrillic names line up), and
// the nearest known word to a mistyped one.
#pragma once

#include <string>
#include <vector>

#include "apps/program_help.h"

namespace kelmar::cli {

using kelmar::TOptionHelp;

struct TCommandHelp {
  std::string name, text;
  std::vector<TOptionHelp> options;  // arguments first, in their order
  bool needsDevice = false;
};

// The whole command line: what --help, COMMAND --help and the man page show.
struct TCommandLineHelp {
  std::string summary;
  std::vector<TOptionHelp> general;  // -h and --version first
  std::vector<TCommandHelp> commands;
  std::string exitCodes;
  // The general options that act on a command: all for a device command,
  // only the output's form for the others.
  std::vector<TOptionHelp> GeneralFor(const TCommandHelp& c) const;
  const TCommandHelp* Command(const std::string& name) const;
};

// The synopsis of a command: required options and arguments as they are,
// optional ones in brackets.
std::string CommandSynopsis(const TCommandHelp& c);

std::string GeneralHelpText(const TCommandLineHelp& h);
std::string CommandHelpText(const TCommandLineHelp& h, const TCommandHelp& c);

// The candidate closest to word when it is a likely typo of it (at most two
// edits, fewer for short words); empty when none is.
std::string NearestWord(const std::string& word, const std::vector<std::string>& candidates);

}  // namespace kelmar::cli
