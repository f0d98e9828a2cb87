#include "apps/cli/cli_fill.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <ostream>

#include "apps/cli/cli_run.h"
#include "apps/cli/json_out.h"
#include "apps/cli/stop_signals.h"
#include "model/dose_rules.h"
#include "model/fill_rules.h"
#include "session/dispensing.h"

namespace kelmar::cli {

namespace {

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

  TCliRun s(o, err);
  if (const TEnterResult r = EnterSetupMode(s, o); !r.Ok()) return Fail(err, r.text);
  const TOpResult there = s.Await<TOpResult>(
      [&](auto done) { CheckSideExists(s.Service(), side, check.info.nozzle, std::move(done)); });
  if (!there.Ok()) return Fail(err, there.text);
  // From here a stop request is the fill's own: the side is stopped and
  // finished first, whatever state it is in.
  s.TakeStops(true);
  if (StopRequested()) return Fail(err, CommonErrText(TErrCode(errAborted)));  // nothing set yet
  // Ctrl-C (or a termination request) stops the side instead of ending the
  // command with the side still dispensing: the first request is taken here,
  // so the stop and the finish can still be sent; a second one, or a side
  // that is not free within a few seconds, ends the command (and the guard
  // still returns the device to working mode).
  bool asked = false;
  TTestFill fill(s.Service(), side);
  TFillRate flow;
  std::string lastLine;
  int statuses = 0;  // each status read is a sign of life for the idle limit
  fill.OnStatus = [&](const TFuelInfo& info) {
    ++statuses;
    const std::string line = ProgressText(info, check.info, flow.Next(info));
    if (s.Progress().Enabled()) {
      s.Progress().Show(line);
    } else if (!o.json && info.status.StatusName() != lastLine) {
      lastLine = info.status.StatusName();  // a plain line per state, not per poll
      out << line << "\n";
    }
  };
  std::optional<TFillResult> result;
  fill.Start(check.info, [&result](const TFillResult& r) { result = r; });
  while (!result) {
    const int seen = statuses;
    if (!s.Wait([&] { return result.has_value() || StopRequested() || statuses != seen; })) {
      fill.Abandon();
      s.Progress().Clear();
      return Fail(err, s.IdleText());
    }
    if (result || !StopRequested() || (asked && statuses != seen)) continue;
    if (asked) {
      fill.Abandon();
      s.Progress().Clear();
      return Fail(err, kStopUnconfirmed);
    }
    asked = true;
    RequestStop(false);
    fill.Stop();
  }
  s.Progress().Clear();
  if (!result->Ok()) return Fail(err, result->text);
  const TFuelInfo& info = result->info;
  const double filled = FilledInDoseUnit(info, check.info);
  // The side is free again, but the fill did not run its course.
  if (result->interrupted)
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
                    {"stopped", result->stopGiven}});
  } else {
    out << (result->stopGiven ? "Налив остановлен: " : "Налив завершён: ") << Number(filled, 2) << " "
        << DoseUnitAbbrev(check.info) << "\n";
  }
  return LeaveIfNeeded(s);
}

}  // namespace kelmar::cli
