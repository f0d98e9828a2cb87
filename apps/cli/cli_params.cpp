/*
 * Runs the params, backup, set and reg-read commands against a device. Each builds a TCliRun,
 * enters setup mode, and passes one device operation to s.Await with a done callback that carries
 * the result back. It then prints text or JSON and ends through LeaveIfNeeded. Device failures go
 * to Fail, and argument problems found during the run go to Usage.
 */
#include "apps/cli/cli_params.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <ostream>

#include "apps/cli/cli_run.h"
#include "apps/cli/json_out.h"
#include "common/file_checks.h"
#include "image/xml_tree.h"
#include "model/param_instances.h"
#include "session/device_reads.h"
#include "session/parameters.h"
#include "session/image_ops.h"
#include "common/records.h"
#include "parsinfo/param_list.h"

namespace kelmar::cli {

namespace {

// One instance's texts. Only one of value and error is filled, and value stays empty for a
// write-only parameter.
struct TInstanceText {
  std::string caption, addr, value, error;
};

// The i-th value node is paired with the i-th instance from ParamInstances; if there are fewer
// instances, the caption stays empty. Instance numbers are 1-based for GetValues and StrValue, so
// the node at index 0 is instance 1.
std::vector<TInstanceText> InstanceTexts(TCliRun& s, const TParam& p) {
  std::vector<TInstanceText> out;
  const std::vector<pugi::xml_node> values = s.Params().ValuesOf(s.Document(), p);
  const std::vector<TParamInstance> instances = ParamInstances(p.Group(), s.Document(), s.Params().DevInfo());
  for (std::size_t i = 0; i < values.size(); ++i) {
    TInstanceText t;
    const int num = static_cast<int>(i) + 1;
    if (i < instances.size()) t.caption = instances[i].caption;
    t.addr = values[i].attribute("addr").value();
    if (const TParamValue* v = p.GetValues(num); v && !v->Err.empty()) t.error = v->Err;
    else if (p.IOType() != ioWO) t.value = p.StrValue(num, vtDev);
    out.push_back(std::move(t));
  }
  return out;
}

// In text mode, an unsupported parameter with no instances prints "[не поддерживается]", and a
// single uncaptioned instance goes on one line. Otherwise a header line is followed by one
// tab-indented line per instance, with errors in brackets. JSON collects every parameter and
// prints once at the end.
void PrintParams(TCliRun& s, const std::vector<int>& indexes, bool json, std::ostream& out) {
  nlohmann::json list = nlohmann::json::array();
  for (int i : indexes) {
    const TParam& p = s.Params().Items(i);
    const std::vector<TInstanceText> texts = InstanceTexts(s, p);
    if (json) {
      nlohmann::json values = nlohmann::json::array();
      for (const TInstanceText& t : texts) {
        nlohmann::json v{{"register", t.addr}};
        if (!t.caption.empty()) v["instance"] = t.caption;
        if (t.error.empty()) v["value"] = t.value;
        else v["error"] = t.error;
        values.push_back(std::move(v));
      }
      list.push_back({{"code", p.Code()},
                      {"name", p.Name()},
                      {"units", p.Units()},
                      {"supported", p.Supported()},
                      {"instances", std::move(values)}});
      continue;
    }
    out << p.CodeStr() << "\t" << p.Name() << (p.Units().empty() ? "" : ", " + p.Units());
    auto text = [](const TInstanceText& t) { return t.error.empty() ? t.value : "[" + t.error + "]"; };
    if (!p.Supported() && texts.empty()) out << "\t[не поддерживается]\n";
    else if (texts.size() == 1 && texts[0].caption.empty()) out << "\t" << text(texts[0]) << "\n";
    else {
      out << "\n";
      for (const TInstanceText& t : texts) out << "\t" << t.caption << ":\t" << text(t) << "\n";
    }
  }
  if (json) PrintJson(out, {{"parameters", std::move(list)}});
}

}  // namespace

int Params(const TCliOptions& o, std::ostream& out, std::ostream& err) {
  TCliRun s(o, err);
  const TEnterResult r = EnterSetupMode(s, o);
  if (!r.Ok()) return Fail(err, r.text);
  if (const TOpResult c = ReadConfig(s); !c.Ok()) return Fail(err, c.text);
  // By default every parameter index is both read and shown.
  int first = 0, last = s.Params().Count() - 1;
  std::vector<int> shown;
  if (o.code) {
    // Every row of the code (871MC has two for 119: its drivers' and the channels').
    shown = s.Params().IndexesByCode(*o.code);
    // An unknown code fails before anything is read.
    if (shown.empty()) return Fail(err, UnknownCodeText(*o.code));
    first = last = shown.front();
  } else {
    for (int i = first; i <= last; ++i) shown.push_back(i);
  }
  // ReadParameters reads the indexes first..last.
  if (const TOpResult p = s.Await<TOpResult>(
          [&](auto done) { ReadParameters(s.Service(), first, last, s.Sink(), std::move(done)); });
      !p.Ok())
    return Fail(err, p.text);
  PrintParams(s, shown, o.json, out);
  return LeaveIfNeeded(s);
}

// Each path problem is checked before any connection is made, so a bad target fails without
// touching the device; the first non-empty problem wins.
int Backup(const TCliOptions& o, std::ostream& out, std::ostream& err) {
  // Refused before the device is touched; the save itself checks again.
  for (const std::string& problem : {OutputFolderProblem(o.file), OutputTargetProblem(o.file)})
    if (!problem.empty()) return Fail(err, problem);
  TCliRun s(o, err);
  const TEnterResult r = EnterSetupMode(s, o);
  if (!r.Ok()) return Fail(err, r.text);
  const TOpResult saved =
      s.Await<TOpResult>([&](auto done) { SaveImage(s.Service(), o.file, s.Sink(), std::move(done)); });
  if (!saved.Ok()) return Fail(err, saved.text);
  const std::string& text = saved.text;
  if (o.json) PrintJson(out, {{"message", text}, {"file", o.file}});
  else out << text << ": " << o.file << "\n";
  return LeaveIfNeeded(s);
}

int Set(const TCliOptions& o, std::ostream& out, std::ostream& err) {
  TParamTarget target;
  target.code = o.code.value_or(0);
  target.side = o.side.value_or(0);
  target.nozzle = o.nozzle.value_or(0);
  target.index = o.index.value_or(0);
  target.value = o.value;
  TCliRun s(o, err);
  const TEnterResult r = EnterSetupMode(s, o);
  if (!r.Ok()) return Fail(err, r.text);
  // Shared with the completion, which may come after a wait given up on.
  auto reached = std::make_shared<bool>(false);
  const TSetResult w = s.Await<TSetResult>([&](auto done) {
    SetParameter(s.Service(), target, s.Sink(), [reached, done](const TSetResult& r) {
      *reached = r.reached;
      done(r);
    });
  });
  // Interrupted: the user learns whether the value reached the device.
  if (w.err == errAborted)
    return Fail(err, *reached ? "Прервано пользователем: параметр записан" : "Прервано пользователем: параметр не записан");
  // Written and Unchanged succeed. NoSuchInstance and NotANumber are argument errors reported
  // through Usage. Every other outcome falls through to Fail.
  switch (w.outcome) {
    case TSetOutcome::Written:
    case TSetOutcome::Unchanged:
      PrintMessage(o, out, w.text);
      return LeaveIfNeeded(s);
    case TSetOutcome::NoSuchInstance:
    case TSetOutcome::NotANumber:
      return Usage(err, w.text, o.command);
    case TSetOutcome::Refused:
    case TSetOutcome::NotKept:
    case TSetOutcome::Stopped:
      break;
  }
  return Fail(err, w.text);
}

int RegRead(const TCliOptions& o, std::ostream& out, std::ostream& err) {
  TParRec par;
  try {
    // orxRegFromStr throws on a bad address, which becomes a usage error before connecting.
    par.Reg = orxRegFromStr(o.reg);
  } catch (const std::exception&) {
    return Usage(err, "неверный адрес регистра: " + o.reg, o.command);
  }
  TCliRun s(o, err);
  const TEnterResult r = EnterSetupMode(s, o);
  if (!r.Ok()) return Fail(err, r.text);
  // Held in a shared_ptr so the read callback can fill it, as with reached in Set.
  auto value = std::make_shared<TValueEx>();
  const TOpResult rd = s.Await<TOpResult>([&](auto done) {
    ReadRegister(s.Service(), par, s.Sink(), [value, done](const TOpResult& r, const TParRec& read) {
      *value = read.Value;
      done(r);
    });
  });
  if (!rd.Ok()) return Fail(err, rd.text);
  std::vector<std::string> texts;
  for (const TorxValue& v : value->data) texts.push_back(TValueEx(v).ToStr());
  if (o.json) {
    PrintJson(out, {{"register", orxRegToStr(par.Reg)}, {"values", texts}});
  } else {
    out << orxRegToStr(par.Reg) << ":";
    for (const std::string& t : texts) out << " " << t;
    out << "\n";
  }
  return LeaveIfNeeded(s);
}

}  // namespace kelmar::cli
