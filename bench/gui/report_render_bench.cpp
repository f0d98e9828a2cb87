// The service report of a long period: 1,000 journal entries of one device,
// three values each, gathered from the journal and painted into a PDF.
// Target: under 2 s for the whole report (content and pages).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "model/journal.h"
#include "report/report_painter.h"
#include "session/service_report.h"

namespace {

namespace fs = std::filesystem;

void BM_Report1000Entries(benchmark::State& state) {
  const fs::path dir = fs::temp_directory_path() / ("kelmar-report-bench-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  kelmar::TJournal journal(dir / "journal.sqlite");
  for (int i = 0; i < 1000; ++i) {
    kelmar::TJournalEntry e;
    e.time = "2026-03-01 10:00:00";
    e.kind = "740";
    e.deviceId = 1638;
    e.port = "ttyUSB0";
    e.frontEnd = "GUI";
    e.operation = "Запись параметра";
    for (int v = 0; v < 3; ++v)
      e.values.emplace_back(std::to_string(110 + v), std::to_string(110 + v) + ".-7.1", std::to_string(i),
                            std::to_string(i + 1));
    journal.Finish(journal.Begin(e), kelmar::kJournalDone);
  }
  for (auto _ : state) {
    kelmar::TReportRequest request;
    request.deviceId = 1638;
    std::string error;
    const auto report = kelmar::BuildServiceReport(journal, request, nullptr, error);
    if (!report || !kelmar::WriteServiceReportPdf(*report, dir / "report.pdf", error)) {
      state.SkipWithError(error.c_str());
      break;
    }
  }
  state.counters["bytes"] = static_cast<double>(fs::file_size(dir / "report.pdf"));
  fs::remove_all(dir);
}
BENCHMARK(BM_Report1000Entries)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
