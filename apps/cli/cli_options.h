// The command line of kelmar740-cli: global options, the command and its
// typed arguments, parsed by CLI11 with the tool's own Russian texts.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "model/dose_rules.h"
#include "model/snapshot.h"
#include "codec/orx_signature.h"

namespace kelmar::cli {

struct TCliOptions {
  std::string port;  // -p, else KELMAR_PORT; "demo" is the built-in simulator
  int timeoutMs = 400;
  std::uint32_t password = 0;
  std::uint32_t adjPassword = 0;
  bool over288 = false;
  TMasterKey masterKey = TMasterKey::Default();
  std::string logFile;
  bool json = false;
  bool stay = false;
  bool noSnapshot = false;  // write without saving what the device held first
  bool writeAll = false;    // restore: every value, not only those that differ
  bool otherDevice = false;  // restore, config-write: an image of another device (by its ID) may be written
  bool allValues = false;   // journal: also the values written unchanged
  bool demo = false;        // journal, report: the built-in demo device's work
  int snapshotsKept = kSnapshotsKept;  // snapshots kept per device
  std::string command;

  // The command's arguments; each command uses those it names in its help.
  std::string file;                 // show, backup, restore, diff: FILE.dev
  std::string reg;                  // reg-read, reg-write: ADDR
  std::vector<std::string> words;   // reg-write: values; term: the line
  std::optional<int> code;          // params --code, set CODE
  std::string value;                // set VALUE, text TEXT, passwd NEW
  std::optional<int> side, nozzle, index;
  std::string fuelCommand;          // fuel: start, stop, ...
  std::string blink;                // text --blink
  TDoseInput dose;                  // dose and fill: unit, amount, price, density
  std::optional<std::int64_t> deviceId;  // journal --id
  std::string since;                // journal, report --since
  std::string until;                // report --until
  std::string output;               // report -o FILE.pdf
  std::string station, technician;  // report --station, --technician
  std::string image;                // report --image FILE.dev
  // The company's record.
  std::string action;               // journal push, company init, snapshot get
  std::string server;               // journal push --to, company init URI
  std::string serverFrom;           // journal, report, snapshot --from URI
  std::string rolePrefix = "kelmar_";  // company init --prefix
  std::string snapshotName;         // snapshot get --file NAME
  bool latest = false;              // snapshot get --latest
};

// What the command line asked for: options to run, or a text to print and an
// exit code (help, version, usage error).
struct TParsedCommandLine {
  std::optional<TCliOptions> options;
  int exitCode = 0;
  std::string out;  // help and version
  std::string err;  // a usage error
  std::string command;  // the command named, also when its arguments are wrong
};

// Where a password given as "-" comes from (the terminal without echo, or
// stdin when piped) and the environment; replaceable in tests.
struct TPasswordSources {
  std::function<std::optional<std::string>(const std::string& prompt)> readSecret;
  std::function<std::optional<std::string>(const char* name)> getEnv;
  static TPasswordSources System();
};

// True for a command that talks to a device (and so needs a port).
bool NeedsDevice(const std::string& command);

TParsedCommandLine ParseCommandLine(const std::vector<std::string>& argv,
                                    const TPasswordSources& passwords = TPasswordSources::System());

// The general help, for a usage error found after parsing.
std::string GeneralHelp();

// The option tables of every command, as the help and the man page show them.
struct TCommandLineHelp;
TCommandLineHelp CommandLineHelp();

}  // namespace kelmar::cli
