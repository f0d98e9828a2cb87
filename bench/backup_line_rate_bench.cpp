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
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "apps/cli/cli_app.h"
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

BENCHMARK(BM_BackupSession)
    ->Args({2, 2})
    ->Args({13, 8})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
