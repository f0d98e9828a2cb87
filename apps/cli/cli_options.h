// The command line of kelmar740-cli: global options, the command and its
// arguments.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "protocols/orx_signature.h"

namespace kelmar::cli {

struct TCliOptions {
  std::string port = "demo";
  int timeoutMs = 400;
  std::uint32_t password = 0;
  std::uint32_t adjPassword = 0;
  bool over288 = false;
  TMasterKey masterKey = TMasterKey::Default();
  std::string logFile;
  bool json = false;
  bool stay = false;
  bool help = false;
  std::string command;
  std::vector<std::string> args;
};

extern const char* const kUsage;

// Parses argv; on a usage error answers nothing and sets error.
std::optional<TCliOptions> ParseCommandLine(const std::vector<std::string>& argv, std::string& error);

}  // namespace kelmar::cli
