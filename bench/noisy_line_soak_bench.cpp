// Backups, restores (with their snapshot), test fills and password changes of
// the default 2-side device as a technician runs them, kelmar740-cli once per
// operation, on lines that lose
// and damage replies (seeds fixed). Prints the successes per fault mix, every
// failure's text and anything that ended wrong (a false success, an unclean
// failure), next to the clean line's backup ratio (time over what the paced
// line allows, as backup_line_rate_bench measures it). KELMAR_SOAK_LOG_DIR=DIR
// keeps each operation's exchange log there.
// Targets at 10 % lost and 10 % damaged: 39 of 40 backups and 19 of 20
// restores, nothing wrong; the clean line ratio stays at most 1.10. Fills
// finish as often as backups (at 10 %/10 % and at 50 % lost), no side is left
// running and every fill that went out is journaled.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "apps/cli/cli_app.h"
#include "sim/orvex_device.h"
#include "sim/sim_line.h"
#include "support/noisy_soak.h"

namespace {

using namespace kelmar;

double CleanLineRatio() {
  constexpr int kBaud = 19200, kTurnaroundMs = 5;
  sim::TDeviceOptions o;
  o.maxRequest = 250;
  sim::TOrvexDevice device(o);
  device.AddStandardRegisters();
  sim::TSimLine line(device);
  line.Start();
  sim::TLineFaults paced;
  paced.baud = kBaud;
  paced.turnaroundMs = kTurnaroundMs;
  line.SetFaults(paced);
  const std::filesystem::path file = std::filesystem::temp_directory_path() / "kelmar-soak-clean.dev";
  std::ostringstream out, err;
  const auto start = std::chrono::steady_clock::now();
  const int code = cli::Main({"-p", line.SlavePath(), "backup", file.string()}, out, err);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::filesystem::remove(file);
  if (code != 0) return -1;
  const double limit = static_cast<double>(line.BytesSent() + line.BytesReceived()) * 10 / kBaud +
                       line.RepliesSent() * kTurnaroundMs / 1000.0;
  return seconds / limit;
}

struct TMixRun {
  testing::TSoakMix mix;
  int backups, restores;
  int fills = 0, passwords = 0;
};

void BM_NoisyLineSoak(benchmark::State& state) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    ("kelmar-noisy-soak-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  ::setenv("XDG_DATA_HOME", (dir / "home").c_str(), 1);  // snapshots and journal: not the user's
  const TMixRun runs[] = {
      {{"10 %/10 %", 10, 10, 0, false}, 40, 20, 20, 10},
      {{"50 %", 50, 0, 0, false}, 10, 0, 10, 5},
      {{"5 %/5 %", 5, 5, 0, false}, 20, 10},
      {{"10 %/10 %, эхо", 10, 10, 0, true}, 20, 10},
      {{"10 %/10 %, помехи 10 %", 10, 10, 10, false}, 20, 10},
  };
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const double clean = CleanLineRatio();
    std::printf("clean line: backup line ratio %.3f\n", clean);
    int wrong = 0;
    std::uint32_t seed = 1;
    for (const TMixRun& run : runs) {
      testing::TNoisySoak soak(dir);
      testing::TSoakTally t;
      for (const std::string& w : soak.SetupErrors()) std::printf("  %s\n", w.c_str());
      const auto mixStart = std::chrono::steady_clock::now();
      soak.Backups(run.mix, run.backups, seed, t);
      soak.Restores(run.mix, run.restores, seed + 1000, t);
      if (run.fills + run.passwords > 0) {
        // Fills and password changes on a device whose nozzles are in use
        // and whose password writes of 101 change.
        testing::TNoisySoak fills(dir / "fills", testing::FillAndPasswordDevice());
        for (const std::string& w : fills.SetupErrors()) std::printf("  %s\n", w.c_str());
        fills.Fills(run.mix, run.fills, seed + 2000, t);
        fills.PasswordChanges(run.mix, run.passwords, seed + 3000, t);
      }
      seed += 10000;
      const double seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - mixStart).count();
      std::printf("backups %2d of %2d, restores %2d of %2d, fills %2d of %2d (sides left running %d, "
                  "unjournaled %d), passwords %2d of %2d, wrong ends %zu (%4.0f s): %s\n",
                  t.backupsOk, t.backups, t.restoresOk, t.restores, t.fillsOk, t.fills, t.sidesLeftRunning,
                  t.fillsUnjournaled, t.passwordsOk, t.passwords, t.wrong.size(), seconds, run.mix.name.c_str());
      for (const auto& [text, n] : t.failures) std::printf("    %d x %s\n", n, text.c_str());
      for (const std::string& w : t.wrong) std::printf("    WRONG %s\n", w.c_str());
      wrong += static_cast<int>(t.wrong.size());
      if (run.mix.name == runs[0].mix.name) {
        state.counters["backups_10_10"] = t.backupsOk;
        state.counters["restores_10_10"] = t.restoresOk;
        state.counters["fills_10_10"] = t.fillsOk;
      }
    }
    state.counters["clean_line_ratio"] = clean;
    state.counters["wrong"] = wrong;
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

BENCHMARK(BM_NoisyLineSoak)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
