#include "apps/cli/cli_params.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>
#include <ostream>

#include "apps/cli/cli_session.h"
#include "apps/cli/json_out.h"
#include "common/exceptions.h"
#include "common/file_checks.h"
#include "common/num_format.h"
#include "common/text_case.h"
#include "image/xml_tree.h"
#include "model/param_instances.h"
#include "model/param_view.h"
#include "model/save_image.h"
#include "session/device_reads.h"
#include "session/device_writes.h"
#include "session/image_ops.h"
#include "common/records.h"
#include "parsinfo/param_list.h"

namespace kelmar::cli {

namespace {

// Reads the parameters first..last into the document and the catalogue
// (with the entries that share a record with them).
TOpResult ReadParams(TSession& s, int first, int last) {
  BuildParamSection(s.Document(), s.Params(), first, last);
  TOpResult r = s.Await<TOpResult>([&](auto done) { ReadParameters(s.Service(), s.Sink(), std::move(done)); });
  if (!r.Ok()) return r;
  for (int i = first; i <= last; ++i)
    for (int k : s.Params().IndexesByCode(s.Params().Items(i).Code())) s.Params().LoadFromXml(s.Document(), k);
  s.Params().SetIsRead(first == 0 && last == s.Params().Count() - 1);
  return r;
}

struct TInstanceText {
  std::string caption, addr, value, error;
};

std::vector<TInstanceText> InstanceTexts(TSession& s, const TParam& p) {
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

void PrintParams(TSession& s, const std::vector<int>& indexes, bool json, std::ostream& out) {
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

// The instance a "set" addresses, by the parameter's scope.
bool InstanceOf(const TParam& p, TSession& s, int side, int nozzle, int index, int& num, std::string& error) {
  const std::vector<pugi::xml_node> sides = s.Document().Sides();
  switch (p.Group()) {
    case 1:
      if (side < 1 || side > static_cast<int>(sides.size())) {
        error = "укажите сторону --side от 1 до " + std::to_string(sides.size());
        return false;
      }
      num = side;
      return true;
    case 2: {
      if (side < 1 || side > static_cast<int>(sides.size())) {
        error = "укажите сторону --side от 1 до " + std::to_string(sides.size());
        return false;
      }
      const int count = static_cast<int>(TXmlTree::Nozzles(sides[static_cast<std::size_t>(side - 1)]).size());
      if (nozzle < 1 || nozzle > count) {
        error = "укажите рукав --nozzle от 1 до " + std::to_string(count);
        return false;
      }
      num = (side - 1) * s.Params().DevInfo().MaxNozzleCountPerSide + nozzle;
      return true;
    }
    case 3: case 7: case 8: {
      const int count = static_cast<int>(ParamInstances(p.Group(), s.Document(), s.Params().DevInfo()).size());
      if (index < 1 || index > count) {
        error = "укажите номер --index от 1 до " + std::to_string(count);
        return false;
      }
      num = index;
      return true;
    }
    default:
      num = 1;
      return true;
  }
}

std::string UnknownCodeText(int code) {
  return "Параметр с кодом " + std::to_string(code) + " не известен устройству этого типа";
}

}  // namespace

int Params(const TCliOptions& o, std::ostream& out, std::ostream& err) {
  TSession s(o, err);
  const TEnterResult r = EnterSetupMode(s, o);
  if (!r.Ok()) return Fail(err, r.text);
  if (const TOpResult c = ReadConfig(s); !c.Ok()) return Fail(err, c.text);
  int first = 0, last = s.Params().Count() - 1;
  std::vector<int> shown;
  if (o.code) {
    // Every row of the code (871MC has two for 119: its drivers' and the channels').
    shown = s.Params().IndexesByCode(*o.code);
    if (shown.empty()) return Fail(err, UnknownCodeText(*o.code));
    first = last = shown.front();
  } else {
    for (int i = first; i <= last; ++i) shown.push_back(i);
  }
  if (const TOpResult p = ReadParams(s, first, last); p.err != errOk) return Fail(err, p.text);
  PrintParams(s, shown, o.json, out);
  return LeaveIfNeeded(s);
}

int Backup(const TCliOptions& o, std::ostream& out, std::ostream& err) {
  // Refused before the device is touched; the save itself checks again.
  for (const std::string& problem : {OutputFolderProblem(o.file), OutputTargetProblem(o.file)})
    if (!problem.empty()) return Fail(err, problem);
  // Declared before the session: a chain given up on may still complete
  // while the session returns the device to working mode.
  std::unique_ptr<TSaveImageChain> chain;
  TSession s(o, err);
  const TEnterResult r = EnterSetupMode(s, o);
  if (!r.Ok()) return Fail(err, r.text);
  chain = s.Service().NewSaveChain();
  const TOpResult saved = s.Await<TOpResult>(
      [&](auto done) { SaveImage(s.Service(), *chain, o.file, true, s.Sink(), std::move(done)); });
  if (!saved.Ok()) return Fail(err, saved.text);
  const std::string& text = saved.text;
  if (o.json) PrintJson(out, {{"message", text}, {"file", o.file}});
  else out << text << ": " << o.file << "\n";
  return LeaveIfNeeded(s);
}

int Set(const TCliOptions& o, std::ostream& out, std::ostream& err) {
  const int side = o.side.value_or(0), nozzle = o.nozzle.value_or(0), index = o.index.value_or(0);
  const int code = o.code.value_or(0);
  const std::string& value = o.value;
  const std::string codeText = std::to_string(code);

  TSession s(o, err);
  const TEnterResult r = EnterSetupMode(s, o);
  if (!r.Ok()) return Fail(err, r.text);
  if (const TOpResult c = ReadConfig(s); !c.Ok()) return Fail(err, c.text);
  const int i = s.Params().IndexByCode(code);
  if (i < 0) return Fail(err, UnknownCodeText(code));
  // The current values first: only what changes is written.
  if (const TOpResult p = ReadParams(s, i, i); p.err != errOk) return Fail(err, p.text);
  TParam& p = s.Params().Items(i);
  int num = 0;
  std::string error;
  if (!InstanceOf(p, s, side, nozzle, index, num, error)) return Usage(err, error, o.command);
  // A list takes one of its items (the catalogue stores -1 for any other text).
  if (const std::vector<std::string>* items = p.Items()) {
    std::string name;
    const bool known = std::any_of(items->begin(), items->end(),
                                   [&](const std::string& i) { return EqualsNoCase(i, value); }) ||
                       std::any_of(p.SpecValues().begin(), p.SpecValues().end(),
                                   [&](const auto& sv) { return EqualsNoCase(sv.first, value); });
    if (!known) {
      std::string allowed;
      for (const std::string& i : *items) allowed += (allowed.empty() ? "" : ", ") + i;
      return Fail(err, "Недопустимое значение параметра " + codeText + ": " + value + ". Допустимые: " + allowed);
    }
  }
  // Typed as the window takes it: a date is its mask's fourteen digits, a
  // mask value has no more characters than places.
  if (!TypedValueAcceptable(p, value) || !p.StrToValue(value, num)) {
    const std::string format = ValueFormatText(p);
    const std::string text = "Недопустимое значение параметра " + codeText + ": " + value + (format.empty() ? "" : ". " + format);
    // Not a number where one is expected is the typist's error; a number the device's limits refuse is not.
    double number = 0;
    const bool notANumber = (p.ParType() == ptNum || p.ParType() == ptFloat) && !TryTextToFloat(value, number);
    return notANumber ? Usage(err, text, o.command) : Fail(err, text);
  }
  const TorxValue target = orxBuildRegAddr(
      p.Code(), ParamInstances(p.Group(), s.Document(), s.Params().DevInfo())[static_cast<std::size_t>(num - 1)]
                    .groupAndIndex);
  TParArray recs = CollectWriteRecords(p, s.Document(), s.Params().DevInfo());
  // Write-only instances always count as changed; only the named one is meant.
  std::erase_if(recs, [&](const TParRec& rec) { return orxRegCanonical(rec.Reg) != orxRegCanonical(target); });
  if (recs.empty()) {
    PrintMessage(o, out, "Запись не требуется");
    return LeaveIfNeeded(s);
  }
  // Shared with the completion, which may come after a wait given up on.
  auto written = std::make_shared<bool>(false);
  const TOpResult w = s.Await<TOpResult>([&](auto done) {
    WriteParams(s.Service(), std::move(recs), s.Sink(), [written, done](const TOpResult& r, const TParArray& pars) {
      *written = !pars.empty() &&
                 std::all_of(pars.begin(), pars.end(), [](const TParRec& p) { return p.Err == errOk; });
      done(r);
    });
  });
  // Interrupted: the user learns whether the value reached the device.
  if (w.err == errAborted)
    return Fail(err, *written ? "Прервано пользователем: параметр записан" : "Прервано пользователем: параметр не записан");
  if (w.err != errOk) return Fail(err, w.text);
  PrintMessage(o, out, "Параметр записан");
  return LeaveIfNeeded(s);
}

int RegRead(const TCliOptions& o, std::ostream& out, std::ostream& err) {
  TParRec par;
  try {
    par.Reg = orxRegFromStr(o.reg);
  } catch (const std::exception&) {
    return Usage(err, "неверный адрес регистра: " + o.reg, o.command);
  }
  TSession s(o, err);
  const TEnterResult r = EnterSetupMode(s, o);
  if (!r.Ok()) return Fail(err, r.text);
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
