// Backups, restores, test fills and password changes as a technician runs them (kelmar740-cli, one process
// run each) against a simulated device on a line that loses and damages
// replies, with a fixed seed per operation. Each end is judged: a success
// must be true (checked over a clean line: the backup's file and the
// restored device equal what the device holds), a failure must be clean
// (exit 1, the tool's text, no file, the device in working mode or the tool
// saying it is not). Used by the soak benchmark and its bounded test.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "apps/cli/cli_app.h"
#include "image/xml_tree.h"
#include "model/journal.h"
#include "sim/orvex_device.h"
#include "sim/sim_line.h"

namespace kelmar::testing {

struct TSoakMix {
  std::string name;
  int dropPercent = 0;     // exchanges without an answer
  int corruptPercent = 0;  // replies with a broken check
  int noisePercent = 0;    // replies after noise
  bool echo = false;       // a two-wire converter returns every request
};

struct TSoakTally {
  int backups = 0, backupsOk = 0;
  int restores = 0, restoresOk = 0;
  int fills = 0, fillsOk = 0;
  int sidesLeftRunning = 0;   // a fill ended with the side still dispensing
  int fillsUnjournaled = 0;   // a fill that went out without its journal entry
  int passwords = 0, passwordsOk = 0;
  std::map<std::string, int> failures;  // clean failures by their text
  std::vector<std::string> wrong;       // false successes and unclean failures
};

// The device a fill and password soak needs: nozzles in use, a password
// that writes of 101 change.
inline sim::TDeviceOptions FillAndPasswordDevice() {
  sim::TDeviceOptions o;
  o.nozzleMode = 1;
  o.adminPassword = 740;
  o.passwordRegisterIsPassword = true;
  return o;
}

class TNoisySoak {
 public:
  // XDG_DATA_HOME should point into a scratch folder: a restore saves its
  // snapshot and journal entry there.
  TNoisySoak(std::filesystem::path dir, sim::TDeviceOptions options = {})
      : dir_(std::move(dir)), device_(options), password_(options.adminPassword) {
    std::filesystem::create_directories(dir_);
    device_.AddStandardRegisters();
    line_ = std::make_unique<sim::TSimLine>(device_);
    line_->Start();
    image_ = (dir_ / "image.dev").string();
    if (Run({"backup", image_}).code != 0) wrong_.push_back("no image on a clean line");
    journaledFills_ = FillEntries();
  }

  sim::TOrvexDevice& Device() { return device_; }
  const std::vector<std::string>& SetupErrors() const { return wrong_; }

  void Backups(const TSoakMix& mix, int count, std::uint32_t seed, TSoakTally& t) {
    for (int i = 0; i < count; ++i) {
      const std::string file = (dir_ / ("b" + std::to_string(i) + ".dev")).string();
      const std::string what = mix.name + " backup " + std::to_string(i);
      Faults(mix, seed + static_cast<std::uint32_t>(i));
      const Result r = Run(Logged({"backup", file}, what));
      Clean();
      ++t.backups;
      if (r.code == 0) {
        // True: the file is an image of what the device holds.
        if (!std::filesystem::exists(file) || Run({"diff", file}).code != 0)
          t.wrong.push_back(what + ": success without a true image");
        else
          ++t.backupsOk;
      } else {
        JudgeFailure(what, r, t);
        if (std::filesystem::exists(file)) t.wrong.push_back(what + ": failed but left a file");
      }
      std::filesystem::remove(file);
    }
  }

  void Restores(const TSoakMix& mix, int count, std::uint32_t seed, TSoakTally& t) {
    for (int i = 0; i < count; ++i) {
      const std::string what = mix.name + " restore " + std::to_string(i);
      Disturb(i);
      Faults(mix, seed + static_cast<std::uint32_t>(i));
      const Result r = Run(Logged({"restore", image_}, what));
      Clean();
      ++t.restores;
      if (r.code == 0) {
        if (Run({"diff", image_}).code != 0)
          t.wrong.push_back(what + ": success but the device differs from the image");
        else
          ++t.restoresOk;
      } else {
        JudgeFailure(what, r, t);
      }
    }
  }

  // A test fill of 1 l on side 1. A success must leave the side free with the
  // dose dispensed; any end must leave no side dispensing; a fill whose start
  // reached the device must have its journal entry.
  void Fills(const TSoakMix& mix, int count, std::uint32_t seed, TSoakTally& t) {
    for (int i = 0; i < count; ++i) {
      const std::string what = mix.name + " fill " + std::to_string(i);
      const std::size_t journaled = journaledFills_;
      const std::int64_t before = device_.FuelSide(1).volume;
      Faults(mix, seed + static_cast<std::uint32_t>(i));
      const Result r = Run(Logged({"fill", "--side", "1", "--nozzle", "1", "--liters", "1"}, what));
      Clean();
      ++t.fills;
      const sim::TSideState side = device_.FuelSide(1);
      const bool running = side.cur == sim::sfFuel || side.next == sim::sfFuel;
      if (running) {
        ++t.sidesLeftRunning;
        t.wrong.push_back(what + ": the side was left dispensing: " + r.err);
      }
      const bool started = side.volume != before || side.cur == sim::sfStop || running;
      const std::size_t now = FillEntries();
      journaledFills_ = now;
      if (started && now == journaled) {
        ++t.fillsUnjournaled;
        t.wrong.push_back(what + ": the fill reached the side without its journal entry: " + r.err);
      }
      if (r.code == 0) {
        if (side.cur != sim::sfReset || side.volume != 10000)
          t.wrong.push_back(what + ": success, but the side is not free with the dose dispensed");
        else
          ++t.fillsOk;
      } else {
        JudgeFailure(what, r, t);
      }
      FreeSide();
    }
  }

  // The administrator password changed to a new value each time (the device
  // must take writes of 101 as its password). A success must be true; "not
  // changed" must be true; the next run goes with what the device now takes.
  void PasswordChanges(const TSoakMix& mix, int count, std::uint32_t seed, TSoakTally& t) {
    for (int i = 0; i < count; ++i) {
      const std::string what = mix.name + " passwd " + std::to_string(i);
      const std::uint32_t next = 1000 + static_cast<std::uint32_t>(i) + seed % 1000;
      Faults(mix, seed + static_cast<std::uint32_t>(i));
      const Result r = Run(Logged({"--password", std::to_string(password_), "passwd", std::to_string(next)}, what));
      Clean();
      ++t.passwords;
      const std::uint32_t held = device_.Options().adminPassword;
      if (r.code == 0) {
        if (held != next) t.wrong.push_back(what + ": success, but the device kept its password");
        else ++t.passwordsOk;
      } else {
        if (r.err.find("Пароль не изменён") != std::string::npos && held != password_)
          t.wrong.push_back(what + ": told unchanged, but the device took the new password");
        JudgeFailure(what, r, t);
      }
      password_ = held;
    }
  }

 private:
  struct Result {
    int code;
    std::string out, err;
  };

  Result Run(std::vector<std::string> args) {
    args.insert(args.begin(), {"-p", line_->SlavePath()});
    if (password_ != 0 && std::find(args.begin(), args.end(), "--password") == args.end())
      args.insert(args.begin(), {"--password", std::to_string(password_)});
    std::ostringstream out, err;
    const int code = cli::Main(args, out, err);
    return {code, out.str(), err.str()};
  }

  // With KELMAR_SOAK_LOG_DIR set, each operation writes its exchange log
  // there, named after it, so that a failure can be read afterwards.
  static std::vector<std::string> Logged(std::vector<std::string> args, const std::string& what) {
    const char* logDir = std::getenv("KELMAR_SOAK_LOG_DIR");
    if (!logDir || !*logDir) return args;
    std::string name = what;
    for (char& c : name)
      if (c == ' ' || c == '/' || c == '%' || c == ',') c = '_';
    args.insert(args.begin(), {"--log", (std::filesystem::path(logDir) / (name + ".log")).string()});
    return args;
  }

  void Faults(const TSoakMix& mix, std::uint32_t seed) {
    sim::TLineFaults f;
    f.dropPercent = mix.dropPercent;
    f.corruptPercent = mix.corruptPercent;
    f.noisePercent = mix.noisePercent;
    f.echo = mix.echo;
    f.seed = seed;
    line_->SetFaults(f);
  }
  void Clean() { line_->SetFaults({}); }

  std::size_t FillEntries() {
    const Result r = Run({"--json", "journal"});
    std::size_t n = 0;
    try {
      // The parsed document is kept: a range over a temporary's member dangles.
      const nlohmann::json journal = nlohmann::json::parse(r.out);
      for (const auto& e : journal.at("entries"))
        if (e.at("operation").get<std::string>() == kFillOperation && e.at("id") == device_.Options().id) ++n;
    } catch (const std::exception&) {
      wrong_.push_back("journal unreadable: " + r.err);
    }
    return n;
  }

  // The next fill starts from a free side, as a technician's would.
  void FreeSide() {
    for (int i = 0; i < 3 && device_.FuelSide(1).cur != sim::sfReset; ++i) {
      Run({"fuel", "stop", "--side", "1"});
      Run({"fuel", "finish", "--side", "1"});
    }
  }

  // Values the image holds otherwise, so that a restore has work to do and a
  // restore that skipped them shows in the comparison.
  void Disturb(int i) {
    device_.SetValue(orxRegFromStr("102.-7.1"), {TorxValue::Int(9 + i % 5)});
    device_.SetValue(orxRegFromStr("110.-7.1"), {TorxValue::Int(3 + i % 4)});
  }

  void JudgeFailure(const std::string& what, const Result& r, TSoakTally& t) {
    const std::string prefix = "kelmar740-cli: ";
    if (r.code != 1 || r.err.rfind(prefix, 0) != 0) {
      t.wrong.push_back(what + ": unclean end (exit " + std::to_string(r.code) + ") " + r.err);
      return;
    }
    const bool toldNotWorking = r.err.find("Не удалось вернуть устройство в рабочий режим") != std::string::npos;
    if (device_.SetupMode() && !toldNotWorking)
      t.wrong.push_back(what + ": left in setup mode without a word: " + r.err);
    std::string text = r.err.substr(prefix.size());
    if (!text.empty() && text.back() == '\n') text.pop_back();
    ++t.failures[text];
    // The next operation starts from working mode, as a technician's would.
    if (device_.SetupMode()) device_.SetValue(orxRegFromCode(614), {TorxValue::Int(0)});
  }

  std::filesystem::path dir_;
  sim::TOrvexDevice device_;
  std::unique_ptr<sim::TSimLine> line_;
  std::string image_;
  std::vector<std::string> wrong_;
  std::uint32_t password_ = 0;  // the administrator password the device takes
  std::size_t journaledFills_ = 0;
};

}  // namespace kelmar::testing
