#include "apps/cli/cli_fill.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ostream>

#include "apps/cli/cli_session.h"
#include "device/fuel_actions.h"
#include "model/dose_rules.h"
#include "model/fill_rules.h"

namespace kelmar::cli {

namespace {

std::atomic<int> gStopAsked{0};

extern "C" void AskStop(int) { ++gStopAsked; }

// Ctrl-C (and a termination request) during the fill stops the side instead
// of ending the program with the side still dispensing.
class TStopOnInterrupt {
 public:
  TStopOnInterrupt() {
    gStopAsked = 0;
    struct sigaction sa {};
    sa.sa_handler = AskStop;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, &oldInt_);
    sigaction(SIGTERM, &sa, &oldTerm_);
  }
  ~TStopOnInterrupt() {
    sigaction(SIGINT, &oldInt_, nullptr);
    sigaction(SIGTERM, &oldTerm_, nullptr);
  }
  bool Asked() const { return gStopAsked > 0; }
  // A second interrupt: the user no longer waits for the side to settle.
  bool Insisted() const { return gStopAsked > 1; }

 private:
  struct sigaction oldInt_ {}, oldTerm_ {};
};

std::string Number(double v, int digits) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", digits, v);
  return buf;
}

// "3.50 из 10.00 л, 12.0 л/мин, Налив"
std::string ProgressText(const TFuelInfo& info, const TFuelDoseInfo& dose, double flow) {
  std::string text = Number(FilledInDoseUnit(info, dose), 2);
  if (dose.volume.count > 0) text += " из " + Number(dose.volume.ToDouble(), 2);
  text += " " + DoseUnitAbbrev(dose) + ", " + Number(flow, 1) + " л/мин, " + info.status.StatusName();
  return text;
}

}  // namespace

int Fill(const TCliOptions& o, std::ostream& out, std::ostream& err) {
  const int side = o.side.value_or(1);
  const TDoseCheck check = CheckDose(o.dose);
  if (!check.Ok()) return Fail(err, check.messages.front().text);

  TSession s(o);
  TStopOnInterrupt interrupt;
  if (const TChainResult r = EnterSetupMode(s, o); r.err != errOk) return Fail(err, r.text);
  const auto runStep = [&](auto start, int cmdCode) { return s.Run(start, cmdCode); };
  if (const TChainResult r = runStep(
          [&](TCompleteEvent done) { s.Device().SetDose(check.info, std::move(done), side); }, 2);
      r.err != errOk) {
    Fail(err, r.text);
    LeaveIfNeeded(s, o, err);
    return kExitDevice;
  }

  TFillPhase phase = TFillPhase::Dosed;
  bool stopGiven = false;
  TFuelInfo info;
  std::string lastLine;
  double lastVolume = 0, flow = 0;
  auto lastTime = std::chrono::steady_clock::now();
  std::string failure;
  while (phase != TFillPhase::Done) {
    if (interrupt.Insisted()) {
      failure = "Налив прерван: сторона не подтвердила останов";
      break;
    }
    const TChainResult poll = runStep(
        [&](TCompleteEvent done) {
          s.Device().FuelPoll(
              kFullFuelMask,
              [&info, done](TAction& a, const TErrCode& e) {
                info = dynamic_cast<TActionFuelPoll&>(a).Info();
                done(a, e);
              },
              side);
        },
        1);
    if (poll.err != errOk || info.status.err != errOk) {
      failure = poll.err != errOk ? poll.text : "Не удалось прочитать состояние стороны";
      break;
    }
    const auto now = std::chrono::steady_clock::now();
    const double seconds = std::chrono::duration<double>(now - lastTime).count();
    if (info.volume.err == errOk && seconds >= 0.5) {
      flow = (info.volume.value.ToDouble() - lastVolume) / seconds * 60.0;
      lastVolume = info.volume.value.ToDouble();
      lastTime = now;
    }
    const std::string line = ProgressText(info, check.info, flow);
    if (s.Progress().Enabled()) {
      s.Progress().Show(line);
    } else if (!o.json && info.status.StatusName() != lastLine) {
      lastLine = info.status.StatusName();  // a plain line per state, not per poll
      out << line << "\n";
    }
    const TFillStep step = NextFillStep(phase, info.status, interrupt.Asked(), stopGiven);
    phase = step.phase;
    if (!step.command) continue;
    if (*step.command == fcStop) stopGiven = true;
    const TChainResult c =
        runStep([&](TCompleteEvent done) { s.Device().FuelCmd(*step.command, std::move(done), side); }, -1);
    if (c.err != errOk) {
      failure = c.text;
      break;
    }
  }
  s.Progress().Clear();
  if (!failure.empty()) {
    Fail(err, failure);
    LeaveIfNeeded(s, o, err);
    return kExitDevice;
  }
  const double filled = FilledInDoseUnit(info, check.info);
  if (o.json) {
    auto value = [](const TFuelData& d) -> nlohmann::json {
      if (d.err != errOk) return nullptr;
      return d.value.ToDouble();
    };
    out << nlohmann::json{{"side", side},
                          {"nozzle", check.info.nozzle},
                          {"unit", DoseUnitAbbrev(check.info)},
                          {"dose", check.info.volume.ToDouble()},
                          {"filled", filled},
                          {"volume", value(info.volume)},
                          {"mass", value(info.mass)},
                          {"sum", value(info.sum)},
                          {"stopped", stopGiven}}
               .dump(2)
        << "\n";
  } else {
    out << (stopGiven ? "Налив остановлен: " : "Налив завершён: ") << Number(filled, 2) << " "
        << DoseUnitAbbrev(check.info) << "\n";
  }
  return LeaveIfNeeded(s, o, err);
}

}  // namespace kelmar::cli
