// A full device backup (configuration, all parameters, file) against the
// simulator paced like a real line: 19200 baud, 5 ms turnaround, requests of
// up to 250 bytes. Reports how close the tool comes to the line's own limit:
//   ratio = measured time / (bytes both ways * 10 / 19200 + replies * turnaround)
// Target: ratio <= 1.15.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "common/event_loop_dispatcher.h"
#include "device/connection.h"
#include "image/xml_tree.h"
#include "model/save_image.h"
#include "parsinfo/param_list.h"
#include "sim/demo.h"

namespace {

using namespace kelmar;

constexpr int kBaud = 19200;
constexpr int kTurnaroundMs = 5;

void BM_BackupLineRate(benchmark::State& state) {
  const std::filesystem::path file = std::filesystem::temp_directory_path() / "kelmar-backup-bench.dev";
  for (auto _ : state) {
    sim::TDeviceOptions o = sim::DemoOptions();
    o.maxRequest = 250;
    sim::TDemoSimulator sim(o);
    TEventLoopDispatcher ui;
    TConnectionSettings settings;
    settings.timeoutMs = 400;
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

    sim::TLineFaults line;
    line.baud = kBaud;
    line.turnaroundMs = kTurnaroundMs;
    sim.Line().SetFaults(line);
    const long in0 = sim.Line().BytesReceived(), out0 = sim.Line().BytesSent();
    const int replies0 = sim.Line().RepliesSent();

    TParamList params;
    TSaveImageChain chain(dev, conn.Document(), params);
    bool done = false;
    std::string text;
    const auto start = std::chrono::steady_clock::now();
    chain.Start(file.string(), [&](const TErrCode& e, const std::string& t) { result = e, text = t, done = true; });
    ui.processUntil([&] { return done; }, std::chrono::minutes(10));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!done || result != errOk) {
      state.SkipWithError(("backup failed: " + text).c_str());
      return;
    }

    const long bytes = sim.Line().BytesReceived() - in0 + sim.Line().BytesSent() - out0;
    const int exchanges = sim.Line().RepliesSent() - replies0;
    const double limit = static_cast<double>(bytes) * 10 / kBaud + exchanges * kTurnaroundMs / 1000.0;
    state.SetIterationTime(seconds);
    state.counters["ratio"] = seconds / limit;
    state.counters["exchanges"] = exchanges;
    state.counters["bytes"] = static_cast<double>(bytes);
    state.counters["limit_s"] = limit;
    std::printf("backup: %.3f s, line limit %.3f s, ratio %.3f, %d exchanges, %ld bytes\n", seconds, limit,
                seconds / limit, exchanges, bytes);
  }
  std::filesystem::remove(file);
}

BENCHMARK(BM_BackupLineRate)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
