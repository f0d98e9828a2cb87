#include "apps/cli/cli_fill.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <optional>
#include <ostream>

#include "apps/cli/cli_session.h"
#include "apps/cli/json_out.h"
#include "apps/cli/setup_guard.h"
#include "device/fuel_actions.h"
#include "model/dose_rules.h"
#include "model/fill_rules.h"

namespace kelmar::cli {

namespace {

// Ctrl-C (or a termination request) during the fill stops the side instead
// of ending the command with the side still dispensing: the first request is
// taken here, so the stop and the finish can still be sent; a second one, or
// a side that is not free within a few seconds, ends the command (and the
// guard still returns the device to working mode).
class TStopOnInterrupt {
 public:
  // True once the user asked to stop; takes the request off the session.
  bool Asked() {
    if (!asked_ && StopRequested()) {
      asked_ = true;
      RequestStop(false);
    }
    return asked_;
  }
  bool Insisted() const { return asked_ && StopRequested(); }

 private:
  bool asked_ = false;
};

// Polls of a side that is not moving yet are this far apart.
constexpr std::chrono::milliseconds kPollPause{100};
// After an interrupt the side must be free again within this bound.
constexpr std::chrono::seconds kStopBound{4};
constexpr const char* kStopUnconfirmed = "Налив прерван: сторона не подтвердила останов";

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

  TSession s(o, err);
  TStopOnInterrupt interrupt;
  if (const TChainResult r = EnterSetupMode(s, o); r.err != errOk) return Fail(err, r.text);
  // From here a stop request is the fill's own: the side is stopped and
  // finished first, whatever state it is in.
  s.TakeStops(true);
  if (interrupt.Asked()) return Fail(err, CommonErrText(TErrCode(errAborted)));  // nothing set yet
  const auto runStep = [&](auto start, int cmdCode) { return s.Run(start, cmdCode); };
  if (const TChainResult r = runStep(
          [&](TCompleteEvent done) { s.Device().SetDose(check.info, std::move(done), side); }, 2);
      r.err != errOk)
    return Fail(err, r.text);  // the guard still returns the device to working mode

  TFillPhase phase = TFillPhase::Dosed;
  bool stopGiven = false;
  TFuelInfo info;
  std::string lastLine;
  double lastVolume = 0, flow = 0;
  auto lastTime = std::chrono::steady_clock::now();
  std::optional<std::chrono::steady_clock::time_point> stopDeadline;
  std::string failure;
  while (phase != TFillPhase::Done) {
    if (interrupt.Asked() && !stopDeadline) stopDeadline = std::chrono::steady_clock::now() + kStopBound;
    if (interrupt.Insisted() || (stopDeadline && std::chrono::steady_clock::now() >= *stopDeadline)) {
      failure = kStopUnconfirmed;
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
    if (!step.command) {
      // The side moves at its own pace: no busy loop on a fast line.
      if (phase != TFillPhase::Done) s.Pause(kPollPause);
      continue;
    }
    if (*step.command == fcStop) stopGiven = true;
    const TChainResult c =
        runStep([&](TCompleteEvent done) { s.Device().FuelCmd(*step.command, std::move(done), side); }, -1);
    if (c.err != errOk) {
      failure = c.text;
      break;
    }
  }
  s.Progress().Clear();
  if (!failure.empty()) return Fail(err, failure);
  const double filled = FilledInDoseUnit(info, check.info);
  // The side is free again, but the fill did not run its course.
  if (interrupt.Asked())
    return Fail(err, "Налив прерван пользователем: сторона остановлена, отпущено " + Number(filled, 2) + " " +
                         DoseUnitAbbrev(check.info));
  if (o.json) {
    auto value = [](const TFuelData& d) -> nlohmann::json {
      if (d.err != errOk) return nullptr;
      return d.value.ToDouble();
    };
    PrintJson(out, {{"side", side},
                    {"nozzle", check.info.nozzle},
                    {"unit", DoseUnitAbbrev(check.info)},
                    {"dose", check.info.volume.ToDouble()},
                    {"filled", filled},
                    {"volume", value(info.volume)},
                    {"mass", value(info.mass)},
                    {"sum", value(info.sum)},
                    {"stopped", stopGiven}});
  } else {
    out << (stopGiven ? "Налив остановлен: " : "Налив завершён: ") << Number(filled, 2) << " "
        << DoseUnitAbbrev(check.info) << "\n";
  }
  return LeaveIfNeeded(s);
}

}  // namespace kelmar::cli
