// The terminal's log viewer following a growing exchange log: 1 MB appended
// to a log of 1 MB and of 100 MB. Reading only what was appended, the view's
// update costs the same for both. Target: the 100 MB case within 1.5 times
// the 1 MB case. The follower alone (no view) is measured the same way.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "model/log_follower.h"
#include "ui/widgets/log_viewer.h"

namespace {

using namespace kelmar;

constexpr std::size_t kMB = 1u << 20;

// About 1 MB of exchange log lines: events, requests and replies.
const std::string& OneMegabyte() {
  static const std::string text = [] {
    const std::string lines[] = {
        "12:00:00.000 ** \xCF\xEE\xF0\xF2 \xEE\xF2\xEA\xF0\xFB\xF2 (19200-8-N-1)\r\n",
        " ** \xD7\xF2\xE5\xED\xE8\xE5 \xEF\xE0\xF0\xE0\xEC\xE5\xF2\xF0\xEE\xE2\r\n",
        "12:00:00.001 >> D0 14 01 23 45 6A 1A E5 2E AE 54 ED EC 19 C0 01 02 03\r\n",
        "12:00:00.002 << D0 15 01 23 45 6A 1A E5 2E A1 23 45 6D E8 6D C 0 11\r\n"};
    std::string out;
    for (std::size_t i = 0; out.size() < kMB; ++i) out += lines[i % 4];
    return out;
  }();
  return text;
}

// A log of baseMB megabytes, written once per size.
std::filesystem::path LogOf(std::size_t baseMB) {
  const auto file = std::filesystem::temp_directory_path() /
                    ("kelmar-log-bench-" + std::to_string(baseMB) + ".txt");
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  for (std::size_t i = 0; i < baseMB; ++i) out << OneMegabyte();
  return file;
}

void Append(const std::filesystem::path& file) {
  std::ofstream out(file, std::ios::binary | std::ios::app);
  out << OneMegabyte();
}

void ViewerAppend1MB(benchmark::State& state) {
  const auto file = LogOf(static_cast<std::size_t>(state.range(0)));
  ui::TLogViewer viewer(nullptr);
  viewer.resize(800, 500);
  viewer.SetFile(QString::fromStdString(file.string()));
  for (auto _ : state) {
    state.PauseTiming();
    Append(file);
    state.ResumeTiming();
    viewer.Refresh();
    QApplication::processEvents();  // layout and highlighting of the new lines
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kMB));
  state.SetLabel(std::to_string(state.range(0)) + " MB log");
  std::filesystem::remove(file);
}
BENCHMARK(ViewerAppend1MB)->Arg(1)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(5);

void FollowerAppend1MB(benchmark::State& state) {
  const auto file = LogOf(static_cast<std::size_t>(state.range(0)));
  TLogFollower follower;
  follower.SetFile(file.string());
  follower.Poll();
  for (auto _ : state) {
    state.PauseTiming();
    Append(file);
    state.ResumeTiming();
    benchmark::DoNotOptimize(follower.Poll().lines.size());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kMB));
  state.SetLabel(std::to_string(state.range(0)) + " MB log");
  std::filesystem::remove(file);
}
BENCHMARK(FollowerAppend1MB)->Arg(1)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
