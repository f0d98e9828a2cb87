// A whole device backup as a technician runs it (kelmar740-cli backup: setup
// mode in, configuration, all parameters, the file written, setup mode out),
// against the simulator paced like a real line: 19200 baud, 5 ms turnaround.
// Reports how close the session comes to what the line allows:
//   reply limit   = reply bytes * 10 / 19200 + replies * turnaround
//   request limit = request bytes * 10 / 19200
//   ratio         = time / reply limit; line ratio = time / (both limits)
// and the round trips and the commands the device had no room to answer.
// Targets: 2 sides within 1.15 x the reply limit, 13 sides x 8 nozzles within
// 1.08 x, no command left unanswered on a clean line.
// The restore cases time kelmar740-cli restore of an image of the device
// after one value, or every value, was changed on it, next to a backup of
// the same device on the same line: one changed value within 1.15 x the
// backup (the restore reads the whole device first, as the snapshot).
#include <benchmark/benchmark.h>

#include <chrono>
#include <locale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "apps/cli/cli_app.h"
#include "common/event_loop_dispatcher.h"
#include "device/service_actions.h"
#include "model/image_values.h"
#include "session/service_session.h"
#include "image/xml_tree.h"
#include "sim/orvex_device.h"
#include "sim/sim_line.h"

namespace {

using namespace kelmar;

constexpr int kBaud = 19200;
constexpr int kTurnaroundMs = 5;

void BM_BackupSession(benchmark::State& state) {
  const int sides = static_cast<int>(state.range(0));
  const int nozzles = static_cast<int>(state.range(1));
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("kelmar-backup-bench-" + std::to_string(sides) + ".dev");
  for (auto _ : state) {
    sim::TDeviceOptions o;
    o.sides = sides;
    o.nozzlesPerSide = nozzles;
    o.maxRequest = 250;  // requests may then ask for more than a reply holds
    sim::TOrvexDevice device(o);
    device.AddStandardRegisters();
    sim::TSimLine line(device);
    line.Start();
    sim::TLineFaults paced;
    paced.baud = kBaud;
    paced.turnaroundMs = kTurnaroundMs;
    line.SetFaults(paced);

    std::ostringstream out, err;
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::string> args{"-p", line.SlavePath(), "backup", file.string()};
    if (const char* log = std::getenv("KELMAR_BENCH_LOG")) args.insert(args.begin(), {"--log", log});
    const int code = cli::Main(args, out, err);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (code != 0) {
      state.SkipWithError(("backup failed: " + err.str()).c_str());
      return;
    }
    const double replyLimit =
        static_cast<double>(line.BytesSent()) * 10 / kBaud + line.RepliesSent() * kTurnaroundMs / 1000.0;
    const double requestLimit = static_cast<double>(line.BytesReceived()) * 10 / kBaud;
    state.SetIterationTime(seconds);
    state.counters["ratio"] = seconds / replyLimit;
    state.counters["line_ratio"] = seconds / (replyLimit + requestLimit);
    state.counters["round_trips"] = line.RepliesSent();
    state.counters["unanswered"] = device.CommandsUnanswered();
    std::printf(
        "backup %d x %d: %.3f s; reply limit %.3f s (ratio %.3f); request limit %.3f s "
        "(line ratio %.3f); %d round trips; %d commands unanswered; %ld request bytes\n",
        sides, nozzles, seconds, replyLimit, seconds / replyLimit, requestLimit,
        seconds / (replyLimit + requestLimit), line.RepliesSent(), device.CommandsUnanswered(),
        line.BytesReceived());
  }
  std::filesystem::remove(file);
}

// A value of the device made different: numbers one more, texts longer.
std::vector<TorxValue> Changed(std::vector<TorxValue> values) {
  for (TorxValue& v : values) {
    if (v.IsNull() || v.IsEmpty()) continue;
    if (orxValueKind(v) == TorxValueKind::Number) v = TorxValue::Int(TValueEx(v).AsInt64() + 1);
    else v = TorxValue::Str(TValueEx(v).ToStr() + "x");
  }
  return values;
}

// The registers an image's restore writes.
std::vector<TorxValue> ImageRegisters(const std::string& file) {
  TXmlTree image;
  std::string error;
  if (!image.LoadFromFile(file, error)) return {};
  // Read-only parameters as the parameter database names them, which the
  // restore leaves out.
  TEventLoopDispatcher ui;
  TServiceSession session(ui, {});
  session.LoadDatabase({});
  std::vector<TorxValue> out;
  for (const TParRec& r : BuildImageWriteList(image, std::locale::classic(), ImageReadOnlyCodes(image)).pars)
    out.push_back(r.Reg);
  return out;
}

double RunCli(std::vector<std::string> args, std::string& err) {
  if (const char* log = std::getenv("KELMAR_BENCH_LOG")) args.insert(args.begin(), {"--log", log});
  std::ostringstream out, errs;
  const auto start = std::chrono::steady_clock::now();
  const int code = cli::Main(args, out, errs);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  err = code == 0 ? std::string() : errs.str();
  return seconds;
}

// range(2): 1 one value changed, 0 every value changed, 2 one value changed
// and --all (everything written, as every restore did before it compared).
void BM_RestoreSession(benchmark::State& state) {
  const int sides = static_cast<int>(state.range(0));
  const int nozzles = static_cast<int>(state.range(1));
  const bool oneValue = state.range(2) != 0;
  const bool all = state.range(2) == 2;
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("kelmar-restore-bench-" + std::to_string(sides));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  // The snapshots and the journal of the runs stay out of the user's own.
  ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
  const std::string file = (dir / "image.dev").string();
  for (auto _ : state) {
    sim::TDeviceOptions o;
    o.sides = sides;
    o.nozzlesPerSide = nozzles;
    o.maxRequest = 250;
    sim::TOrvexDevice device(o);
    device.AddStandardRegisters();
    sim::TSimLine line(device);
    line.Start();
    sim::TLineFaults paced;
    paced.baud = kBaud;
    paced.turnaroundMs = kTurnaroundMs;
    line.SetFaults(paced);

    std::string err;
    const double backup = RunCli({"-p", line.SlavePath(), "backup", file}, err);
    if (!err.empty()) {
      state.SkipWithError(("backup failed: " + err).c_str());
      return;
    }
    const std::vector<TorxValue> regs = ImageRegisters(file);
    if (regs.empty()) {
      state.SkipWithError("the image holds nothing to write");
      return;
    }
    // Parameter 110 of side 1 when it is there, else the first value.
    TorxValue one = regs.front();
    for (const TorxValue& r : regs)
      if (orxRegToStr(r) == "110.-7.1") one = r;
    for (const TorxValue& r : oneValue ? std::vector<TorxValue>{one} : regs) device.SetValue(r, Changed(device.Value(r)));

    const long requestsBefore = line.BytesReceived();
    const int tripsBefore = line.RepliesSent();
    std::vector<std::string> args{"-p", line.SlavePath(), "restore", file};
    if (all) args.push_back("--all");
    const double seconds = RunCli(args, err);
    if (!err.empty()) {
      state.SkipWithError(("restore failed: " + err).c_str());
      return;
    }
    state.SetIterationTime(seconds);
    state.counters["backup_s"] = backup;
    state.counters["ratio_to_backup"] = seconds / backup;
    state.counters["round_trips"] = line.RepliesSent() - tripsBefore;
    std::printf(
        "restore%s %d x %d, %s changed: %.3f s; backup of the same device %.3f s (restore / backup %.3f, target "
        "%s); %d round trips; %ld request bytes; %d commands unanswered\n",
        all ? " --all" : "", sides, nozzles, oneValue ? "one value" : "every value", seconds, backup, seconds / backup,
        all ? "the restore of everything" : oneValue ? "<= 1.15" : "no slower than --all", line.RepliesSent() - tripsBefore,
        line.BytesReceived() - requestsBefore, device.CommandsUnanswered());
  }
  std::filesystem::remove_all(dir);
}

BENCHMARK(BM_BackupSession)
    ->Args({2, 2})
    ->Args({13, 8})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_RestoreSession)
    ->Args({13, 8, 1})
    ->Args({13, 8, 0})
    ->Args({13, 8, 2})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
