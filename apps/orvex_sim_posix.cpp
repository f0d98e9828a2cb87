// orvex-sim: a simulated "Орвекс-740" on a pseudo-terminal. It prints the
// terminal's path; point the program or the CLI at it as a port name.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "apps/orvex_sim_options.h"
#include "common/build_info.h"
#include "values/orx_values.h"
#include "sim/demo.h"
#include "sim/sim_line.h"

namespace {

// Set only by OnSignal; volatile sig_atomic_t lets main's wait loop see the write made from the
// handler.
volatile std::sig_atomic_t gStop = 0;
void OnSignal(int) { gStop = 1; }

// Accepts only a whole decimal string: an empty one, trailing characters or a value above
// 4294967295 returns false and leaves out untouched; strtoull turns "-1" into a huge value, so
// negative input fails the same bound.
bool ParseU32(const char* s, std::uint32_t& out) {
  char* end = nullptr;
  const unsigned long long v = std::strtoull(s, &end, 10);
  if (!*s || *end || v > 0xFFFFFFFFull) return false;
  out = static_cast<std::uint32_t>(v);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kelmar;
  // Starts from the demo device, so any option not given keeps its DemoOptions value.
  sim::TDeviceOptions dev = sim::DemoOptions();
  sim::TLineFaults faults;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
    std::uint32_t n = 0;
    // Reads the next argument into target and steps over it; a missing or non-numeric value ends
    // the program with status 2 from inside the lambda.
    auto number = [&](std::uint32_t& target) {
      if (!next || !ParseU32(next, target)) {
        std::fprintf(stderr, "orvex-sim: %s ждёт число\n", a.c_str());
        std::exit(2);
      }
      ++i;
    };
    if (a == "--help" || a == "-h") {
      std::fputs(sim_app::UsageText().c_str(), stdout);
      return 0;
    } else if (a == "--version") {
      std::fputs(VersionText("orvex-sim").c_str(), stdout);
      return 0;
    } else if (a == "--id") number(dev.id);
    else if (a == "--admin-password") number(dev.adminPassword);
    else if (a == "--adjust-password") number(dev.adjustPassword);
    else if (a == "--seed") number(dev.seed);
    else if (a == "--max-request") { number(n); dev.maxRequest = static_cast<int>(n); }
    else if (a == "--drop-every") { number(n); faults.dropEvery = static_cast<int>(n); }
    else if (a == "--drop-percent" || a == "--corrupt-percent" || a == "--noise-percent") {
      number(n);
      if (n > 100) {
        std::fprintf(stderr, "orvex-sim: %s ждёт число от 0 до 100\n", a.c_str());
        return 2;
      }
      (a == "--drop-percent" ? faults.dropPercent
                             : a == "--corrupt-percent" ? faults.corruptPercent : faults.noisePercent) =
          static_cast<int>(n);
    } else if (a == "--line-seed") number(faults.seed);
    else if (a == "--baud") { number(n); faults.baud = static_cast<int>(n); }
    else if (a == "--turnaround") { number(n); faults.turnaroundMs = static_cast<int>(n); }
    else if (a == "--fill-rate") {
      // Every request the device answers is a step of the fill.
      char* end = nullptr;
      // Accepts rates in (0, 1000]; the negated test also rejects NaN, and *next and *end reject
      // an empty or partly numeric argument.
      const double rate = next ? std::strtod(next, &end) : 0;
      if (!next || !*next || *end || !(rate > 0 && rate <= 1000)) {
        std::fprintf(stderr, "orvex-sim: --fill-rate ждёт число литров больше 0\n");
        return 2;
      }
      dev.fillRate = rate;
      ++i;
    } else if (a == "--kind") {
      // The register-54 codes; the converter has no register 54.
      const std::string k = next ? next : "";
      // A missing value matches none of these kinds and ends the program with status 2, like an
      // unknown kind.
      if (k == "740") dev.deviceType = 52;
      else if (k == "612-44") dev.deviceType = 54;
      else if (k == "557") dev.deviceType = 56;
      else if (k == "288") dev.deviceType = 0;
      else {
        std::fprintf(stderr, "orvex-sim: --kind ждёт 740, 612-44, 557 или 288\n");
        return 2;
      }
      ++i;
    } else if (a == "--sides" || a == "--nozzles") {
      number(n);
      const int most = a == "--sides" ? sim_app::kMaxSimSides : sim_app::kMaxSimNozzles;
      // n is unsigned, so n < 1 only catches 0.
      if (n < 1 || n > static_cast<std::uint32_t>(most)) {
        std::fprintf(stderr, "orvex-sim: %s ждёт число от 1 до %d\n", a.c_str(), most);
        return 2;
      }
      (a == "--sides" ? dev.sides : dev.nozzlesPerSide) = static_cast<int>(n);
    } else if (a == "--master-key") {
      // FromHex decides what a valid key is; on failure, or with no value, the program exits with
      // 2.
      if (!next || !TMasterKey::FromHex(next, dev.masterKey)) {
        std::fprintf(stderr, "orvex-sim: --master-key ждёт 16 шестнадцатеричных цифр\n");
        return 2;
      }
      ++i;
    } else if (a == "--noise") {
      try {
        // orxHexToBin reports bad hex by throwing EorxError, whose message is printed after the
        // option name.
        faults.noise = orxHexToBin(next ? next : "");
      } catch (const EorxError& e) {
        std::fprintf(stderr, "orvex-sim: --noise: %s\n", e.what());
        return 2;
      }
      ++i;
    } else if (a == "--corrupt-crc") faults.corruptCrc = true;
    else if (a == "--silent") faults.silent = true;
    else if (a == "--echo") faults.echo = true;
    else if (a == "--tamper-signature") dev.tamperSignature = true;
    else {
      std::fprintf(stderr, "orvex-sim: неизвестный параметр %s\nСправка: orvex-sim --help\n", a.c_str());
      return 2;
    }
  }

  // The device is built only after every option is read, since it takes the finished options.
  sim::TOrvexDevice device(dev);
  device.AddStandardRegisters();
  sim::TSimLine line(device);
  line.SetFaults(faults);
  line.Start();
  // The slave path goes to stdout and is flushed at once, so a script reading the pipe gets it
  // before the program blocks.
  std::printf("%s\n", line.SlavePath().c_str());
  std::fflush(stdout);
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  while (!gStop) ::pause();
  line.Stop();
  return 0;
}
