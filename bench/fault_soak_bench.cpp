// A long seeded soak: device backups against the simulator over a lossy line
// (5 % of the replies lost, 5 % with a broken check, 5 % after header-like
// noise), one seed per backup. Prints how many ended with a complete image,
// how many with a clear failure text (and no file), and how many hung or
// left something wrong behind. Target: no hangs, no partial files, at least
// 95 % successes.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "common/event_loop_dispatcher.h"
#include "device/connection.h"
#include "image/xml_tree.h"
#include "session/save_image_chain.h"
#include "parsinfo/param_list.h"
#include "sim/demo.h"

namespace {

using namespace kelmar;

constexpr std::uint32_t kSeeds = 200;
constexpr auto kHangBound = std::chrono::seconds(60);

void BM_FaultSoak(benchmark::State& state) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "kelmar-fault-soak";
  std::filesystem::create_directories(dir);
  for (auto _ : state) {
    sim::TDemoSimulator sim(sim::DemoOptions());
    TEventLoopDispatcher ui;
    TConnectionSettings settings;
    settings.timeoutMs = 150;
    TConnection conn(&ui, settings);
    conn.Open(sim.Port());
    TDev740& dev = conn.Device();

    bool entered = false;
    TErrCode result;
    dev.EnterSetupMode([&](TAction&, const TErrCode& e) { result = e, entered = true; }, false);
    ui.processUntil([&] { return entered; }, std::chrono::seconds(30));
    if (result != errOk) {
      state.SkipWithError("setup mode failed");
      return;
    }

    int succeeded = 0, failed = 0, hung = 0, partial = 0;
    std::map<std::string, int> texts;
    const auto start = std::chrono::steady_clock::now();
    for (std::uint32_t seed = 1; seed <= kSeeds; ++seed) {
      sim::TLineFaults f;
      f.dropPercent = 5;
      f.corruptPercent = 5;
      f.noisePercent = 5;
      f.seed = seed;
      sim.Line().SetFaults(f);
      const std::filesystem::path file = dir / ("soak" + std::to_string(seed) + ".dev");
      TParamList params;
      TSaveImageChain chain(dev, conn.Document(), params);
      bool done = false;
      std::string text;
      chain.Start(file.string(), [&](const TErrCode& e, const std::string& t) {
        result = e, text = t, done = true;
      });
      if (!ui.processUntil([&] { return done; }, kHangBound)) {
        ++hung;
        std::printf("seed %u: hangs\n", seed);
        break;  // the chain still runs: nothing more can be measured
      }
        TXmlTree back;
      std::string error;
      if (result == errOk && back.LoadFromFile(file, error)) {
        ++succeeded;
      } else if (result != errOk && !text.empty() && !std::filesystem::exists(file)) {
        ++failed;
        ++texts[text];
      } else {
        ++partial;
        std::printf("seed %u: wrong end (%s, %s)\n", seed, text.c_str(), error.c_str());
      }
      std::filesystem::remove(file);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    state.counters["succeeded"] = succeeded;
    state.counters["failed"] = failed;
    state.counters["hung"] = hung;
    state.counters["partial"] = partial;
    std::printf("soak: %u seeds, %d succeeded, %d clear failures, %d hung, %d wrong ends, %.1f s\n",
                kSeeds, succeeded, failed, hung, partial, seconds);
    for (const auto& [text, n] : texts) std::printf("  %d x %s\n", n, text.c_str());
  }
  std::filesystem::remove_all(dir);
}

BENCHMARK(BM_FaultSoak)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
