// Backups and restores as a technician runs them (kelmar740-cli, one process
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
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "apps/cli/cli_app.h"
#include "image/xml_tree.h"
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
  std::map<std::string, int> failures;  // clean failures by their text
  std::vector<std::string> wrong;       // false successes and unclean failures
};

class TNoisySoak {
 public:
  // XDG_DATA_HOME should point into a scratch folder: a restore saves its
  // snapshot and journal entry there.
  TNoisySoak(std::filesystem::path dir, sim::TDeviceOptions options = {})
      : dir_(std::move(dir)), device_(options) {
    device_.AddStandardRegisters();
    line_ = std::make_unique<sim::TSimLine>(device_);
    line_->Start();
    image_ = (dir_ / "image.dev").string();
    if (Run({"backup", image_}).code != 0) wrong_.push_back("no image on a clean line");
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

 private:
  struct Result {
    int code;
    std::string out, err;
  };

  Result Run(std::vector<std::string> args) {
    args.insert(args.begin(), {"-p", line_->SlavePath()});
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
};

}  // namespace kelmar::testing
