#include "apps/cli/cli_params.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>
#include <ostream>

#include "apps/cli/cli_session.h"
#include "common/exceptions.h"
#include "common/text_case.h"
#include "device/param_actions.h"
#include "image/xml_tree.h"
#include "model/param_instances.h"
#include "model/param_view.h"
#include "model/save_image.h"
#include "protocols/proto_orvex.h"

namespace kelmar::cli {

namespace {

// Reads the parameters first..last into the document and the catalogue
// (with the entries that share a record with them).
TChainResult ReadParams(TSession& s, int first, int last) {
  BuildParamSection(s.Document(), s.Params(), first, last);
  TChainResult r = s.Run([&](TCompleteEvent done) { s.Device().ReadParams(std::move(done)); }, 1);
  if (r.err != errOk) return r;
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
        nlohmann::json v{{"addr", t.addr}};
        if (!t.caption.empty()) v["instance"] = t.caption;
        if (t.error.empty()) v["value"] = t.value;
        else v["error"] = t.error;
        values.push_back(std::move(v));
      }
      list.push_back({{"code", p.Code()},
                      {"name", p.Name()},
                      {"units", p.Units()},
                      {"supported", p.Supported()},
                      {"values", std::move(values)}});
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
  if (json) out << nlohmann::json{{"parameters", std::move(list)}}.dump(2) << "\n";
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

}  // namespace

int Params(const TCliOptions& o, std::ostream& out, std::ostream& err) {
  std::vector<std::string> args = o.args;
  std::string codeText;
  bool hasCode = false;
  int code = 0;
  if (!TakeOption(args, "--code", codeText, hasCode) || (hasCode && !orxTryParseInt32(codeText, code)))
    return Usage(err, "после --code нужно указать код параметра");
  if (!args.empty()) return Usage(err, "лишний аргумент " + args[0]);

  TSession s(o, err);
  const TChainResult r = EnterSetupMode(s, o);
  if (r.err != errOk) return Fail(err, r.text);
  if (const TChainResult c = ReadConfig(s); c.err != errOk) return Fail(err, c.text);
  int first = 0, last = s.Params().Count() - 1;
  std::vector<int> shown;
  if (hasCode) {
    // Every row of the code (871MC has two for 119: its drivers' and the channels').
    shown = s.Params().IndexesByCode(code);
    if (shown.empty()) return Fail(err, "Параметр с кодом " + codeText + " не известен устройству этого типа");
    first = last = shown.front();
  } else {
    for (int i = first; i <= last; ++i) shown.push_back(i);
  }
  if (const TChainResult p = ReadParams(s, first, last); p.err != errOk) return Fail(err, p.text);
  PrintParams(s, shown, o.json, out);
  return LeaveIfNeeded(s);
}

int Backup(const TCliOptions& o, std::ostream& out, std::ostream& err) {
  if (o.args.size() != 1) return Usage(err, "backup ждёт один файл образа");
  // Declared before the session: a chain given up on may still complete
  // while the session returns the device to working mode.
  bool done = false;
  TErrCode result;
  std::string text;
  std::optional<TSaveImageChain> chain;
  TSession s(o, err);
  const TChainResult r = EnterSetupMode(s, o);
  if (r.err != errOk) return Fail(err, r.text);
  chain.emplace(s.Device(), s.Document(), s.Params());
  chain->Start(o.args[0], [&](const TErrCode& e, const std::string& t) {
    result = e;
    text = t;
    done = true;
  });
  if (!s.Wait([&] { return done; })) return Fail(err, s.IdleText());
  if (result != errOk) return Fail(err, text);
  out << text << ": " << o.args[0] << "\n";
  return LeaveIfNeeded(s);
}

int Set(const TCliOptions& o, std::ostream& out, std::ostream& err) {
  std::vector<std::string> args = o.args;
  int side = 0, nozzle = 0, index = 0;
  for (auto [name, target] : {std::pair{"--side", &side}, {"--nozzle", &nozzle}, {"--index", &index}}) {
    std::string v;
    bool present = false;
    if (!TakeOption(args, name, v, present) || (present && !orxTryParseInt32(v, *target)))
      return Usage(err, std::string("после ") + name + " нужно указать номер");
  }
  int code = 0;
  if (args.size() != 2 || !orxTryParseInt32(args[0], code)) return Usage(err, "set ждёт код параметра и значение");
  const std::string& value = args[1];

  TSession s(o, err);
  const TChainResult r = EnterSetupMode(s, o);
  if (r.err != errOk) return Fail(err, r.text);
  if (const TChainResult c = ReadConfig(s); c.err != errOk) return Fail(err, c.text);
  const int i = s.Params().IndexByCode(code);
  if (i < 0) return Fail(err, "Параметр с кодом " + args[0] + " не известен устройству этого типа");
  // The current values first: only what changes is written.
  if (const TChainResult p = ReadParams(s, i, i); p.err != errOk) return Fail(err, p.text);
  TParam& p = s.Params().Items(i);
  int num = 0;
  std::string error;
  if (!InstanceOf(p, s, side, nozzle, index, num, error)) return Usage(err, error);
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
      return Fail(err, "Недопустимое значение параметра " + args[0] + ": " + value + ". Допустимые: " + allowed);
    }
  }
  // Typed as the window takes it: a date is its mask's fourteen digits, a
  // mask value has no more characters than places.
  if (!TypedValueAcceptable(p, value) || !p.StrToValue(value, num)) {
    const std::string format = ValueFormatText(p);
    return Fail(err, "Недопустимое значение параметра " + args[0] + ": " + value + (format.empty() ? "" : ". " + format));
  }
  const TorxValue target = TProtoOrvex::BuildRegAddr(
      p.Code(), ParamInstances(p.Group(), s.Document(), s.Params().DevInfo())[static_cast<std::size_t>(num - 1)]
                    .groupAndIndex);
  TParArray recs = CollectWriteRecords(p, s.Document(), s.Params().DevInfo());
  // Write-only instances always count as changed; only the named one is meant.
  std::erase_if(recs, [&](const TParRec& rec) { return orxRegCanonical(rec.Reg) != orxRegCanonical(target); });
  if (recs.empty()) {
    out << "Запись не требуется\n";
    return LeaveIfNeeded(s);
  }
  const TChainResult w =
      s.Run([&](TCompleteEvent done) { s.Device().WriteParam(std::move(recs), std::move(done)); }, 2);
  if (w.err != errOk) return Fail(err, w.text);
  out << "Параметр записан\n";
  return LeaveIfNeeded(s);
}

int RegRead(const TCliOptions& o, std::ostream& out, std::ostream& err) {
  if (o.args.size() != 1) return Usage(err, "reg-read ждёт адрес регистра, например 102.-7.1");
  TParRec par;
  try {
    par.Reg = orxRegFromStr(o.args[0]);
  } catch (const std::exception&) {
    return Usage(err, "неверный адрес регистра: " + o.args[0]);
  }
  TSession s(o, err);
  const TChainResult r = EnterSetupMode(s, o);
  if (r.err != errOk) return Fail(err, r.text);
  TValueEx value;
  const TChainResult rd = s.Run(
      [&](TCompleteEvent done) {
        s.Device().ReadRandParam(par, [&value, done](TAction& a, const TErrCode& e) {
          if (auto* rp = dynamic_cast<TActionReadRandPar*>(&a)) value = rp->Par().Value;
          done(a, e);
        });
      },
      1);
  if (rd.err != errOk) return Fail(err, rd.text);
  std::vector<std::string> texts;
  for (const TorxValue& v : value.data) texts.push_back(TValueEx(v).ToStr());
  if (o.json) {
    out << nlohmann::json{{"addr", orxRegToStr(par.Reg)}, {"values", texts}}.dump(2) << "\n";
  } else {
    out << orxRegToStr(par.Reg) << ":";
    for (const std::string& t : texts) out << " " << t;
    out << "\n";
  }
  return LeaveIfNeeded(s);
}

}  // namespace kelmar::cli
