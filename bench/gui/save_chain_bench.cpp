// The desktop program's backup as a technician makes it, against the
// simulator paced like a real line (19200 baud, 5 ms turnaround): connect
// (setup mode in), "save image" through the window and its progress dialog,
// close (setup mode out); next to it the command line's backup of the same
// device. Target: the desktop program within 5 % of the command line.
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <sstream>

#include "apps/cli/cli_app.h"
#include "ui/gui_fixture.h"

namespace {

using namespace kelmar;
using namespace kelmar::ui;
using namespace kelmar::ui::testing;

constexpr int kBaud = 19200;
constexpr int kTurnaroundMs = 5;

sim::TDeviceOptions Device(int sides, int nozzles) {
  sim::TDeviceOptions o;
  o.sides = sides;
  o.nozzlesPerSide = nozzles;
  o.maxRequest = 250;
  return o;
}

void Pace(SimDevice& sim) {
  sim::TLineFaults paced;
  paced.baud = kBaud;
  paced.turnaroundMs = kTurnaroundMs;
  sim.line->SetFaults(paced);
}

// Runs the window's event loop until done holds. Not QTest::qWaitFor: it
// sleeps 10 ms between looks, and a worker handing a progress report to the
// window would wait out that sleep, as it never does in the running program.
bool RunUntil(const std::function<bool()>& done, int ms) {
  QEventLoop loop;
  QTimer look;
  look.setInterval(1);
  QObject::connect(&look, &QTimer::timeout, &loop, [&] {
    if (done()) loop.quit();
  });
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  look.start();
  if (!done()) loop.exec();
  return done();
}

double GuiSeconds(const sim::TDeviceOptions& o, const QString& file, bool& ok) {
  SimDevice sim(o);
  Pace(sim);
  TfMain w(QuietOptions());
  w.show();
  QElapsedTimer t;
  t.start();
  PressConnect(w, sim.Path());
  ok = RunUntil([&] { return w.SetupMode(); }, 60000);
  w.SaveImageToFile(file);
  ok = ok && RunUntil([&] { return w.StatusText() == "Образ устройства сохранен в файл" && w.Session().Service().DeviceIdle(); },
                      600000);
  w.close();
  ok = ok && RunUntil([&] { return !w.isVisible(); }, 60000) && !sim.device.SetupMode();
  const double seconds = t.nsecsElapsed() / 1e9;
  w.Shutdown();
  return seconds;
}

double CliSeconds(const sim::TDeviceOptions& o, const QString& file, bool& ok) {
  SimDevice sim(o);
  Pace(sim);
  std::ostringstream out, err;
  QElapsedTimer t;
  t.start();
  ok = cli::Main({"-p", sim.Path().toStdString(), "backup", file.toStdString()}, out, err) == 0;
  return t.nsecsElapsed() / 1e9;
}

void BM_SaveChainNextToCli(benchmark::State& state) {
  const sim::TDeviceOptions o = Device(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  QTemporaryDir dir;
  for (auto _ : state) {
    bool guiOk = false, cliOk = false;
    const double gui = GuiSeconds(o, dir.path() + "/gui.dev", guiOk);
    const double cli = CliSeconds(o, dir.path() + "/cli.dev", cliOk);
    if (!guiOk || !cliOk) {
      state.SkipWithError(guiOk ? "the command line's backup failed" : "the window's save failed");
      return;
    }
    state.SetIterationTime(gui);
    state.counters["gui_s"] = gui;
    state.counters["cli_s"] = cli;
    state.counters["gui_to_cli"] = gui / cli;
    std::printf("save %d x %d: desktop program %.3f s, command line %.3f s, ratio %.3f\n", o.sides,
                o.nozzlesPerSide, gui, cli, gui / cli);
  }
}

BENCHMARK(BM_SaveChainNextToCli)
    ->Args({2, 2})
    ->Args({13, 8})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
