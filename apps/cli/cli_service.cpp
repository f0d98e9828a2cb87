#include "apps/cli/cli_service.h"

#include "model/connection_rules.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <tuple>
#include <ostream>

#include "apps/cli/cli_session.h"
#include "apps/cli/json_out.h"
#include "device/fuel_actions.h"
#include "device/service_actions.h"
#include "image/xml_tree.h"
#include "model/blink_field.h"
#include "model/config_table.h"
#include "model/dose_rules.h"
#include "model/image_values.h"
#include "model/terminal_replies.h"
#include "protocols/proto.h"

namespace kelmar::cli {

namespace {

std::string Join(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& p : parts) out += (out.empty() ? "" : " ") + p;
  return out;
}

std::string Currency(TCurrency c) { return orxNumberOrStringText(TorxValue::Currency(c)); }

std::string Nozzles(const TNozzleSet& s) {
  std::string out;
  for (int n : s.list) out += (out.empty() ? "" : ",") + std::to_string(n);
  return out.empty() ? "-" : out;
}

// Runs one device step after entering setup mode, then leaves it.
template <class Start>
int WithDevice(const TCliOptions& o, std::ostream& err, TSession& s, int cmdCode, Start start,
               TChainResult& result) {
  const TChainResult r = EnterSetupMode(s, o);
  if (r.err != errOk) return Fail(err, r.text);
  result = s.Run(start, cmdCode);
  if (result.err != errOk) return Fail(err, result.text);
  return kExitOk;
}

}  // namespace

int Status(const TCliOptions& o, std::ostream& out, std::ostream& err) {
  const int side = o.side.value_or(1);
  TSession s(o, err);
  TFuelInfo info;
  const TProto* proto = nullptr;
  TChainResult r;
  if (const int code = WithDevice(o, err, s, 1,
                                  [&](TCompleteEvent done) {
                                    s.Device().FuelPoll(
                                        kFullFuelMask,
                                        [&info, &proto, done](TAction& a, const TErrCode& e) {
                                          info = dynamic_cast<TActionFuelPoll&>(a).Info();
                                          proto = a.Proto().get();
                                          done(a, e);
                                        },
                                        side);
                                  },
                                  r);
      code != kExitOk)
    return code;
  // A side the device does not have answers nothing but errors: that is not a
  // status to print (the device goes back to working mode as on any failure).
  if (info.IsAllErr())
    return Fail(err, "Сторона " + std::to_string(side) + ": устройство не поддерживает налив на этой стороне");
  auto reason = [&](const TErrCode& e) { return proto ? proto->ErrToStr(e, 1) : std::to_string(e.fCode); };
  auto field = [&](const TErrCode& e, const std::string& value) {
    return e == errOk ? value : "[" + reason(e) + "]";
  };
  if (o.json) {
    // A field the device could not give is null, its reason under "errors".
    nlohmann::json doc{{"side", side}, {"errors", nlohmann::json::object()}};
    auto put = [&](const char* name, const TErrCode& e, nlohmann::json value) {
      doc[name] = e == errOk ? std::move(value) : nullptr;
      if (e != errOk) doc["errors"][name] = reason(e);
    };
    put("status", info.status.err, info.status.StatusName());
    put("state", info.status.err, {info.status.curState, info.status.nextState});
    put("block", info.status.err, info.status.blockState);
    for (const auto& [name, atBlock, d] : {std::tuple{"volume", "volumeAtBlock", &info.volume},
                                           {"mass", "massAtBlock", &info.mass},
                                           {"sum", "sumAtBlock", &info.sum}}) {
      put(name, d->err, d->value.ToDouble());
      put(atBlock, d->err, d->valueBlock.ToDouble());
    }
    put("lifted", info.onNozzles.err, info.onNozzles.list);
    put("activeNozzle", info.activeNozzle.err, info.activeNozzle.num);
    put("alarm", info.alarmNozzles.err, info.alarmNozzles.list);
    put("lost", info.lostNozzles.err, info.lostNozzles.list);
    doc["nozzleCount"] = info.NozzleCount;
    PrintJson(out, doc);
  } else {
    auto data = [&](const TFuelData& d) { return field(d.err, Currency(d.value)); };
    out << "Сторона " << side << ": " << field(info.status.err, info.status.StatusName()) << "\n"
        << "Блокировка: " << field(info.status.err, std::to_string(info.status.blockState)) << "\n"
        << "Объем: " << data(info.volume) << "\n"
        << "Масса: " << data(info.mass) << "\n"
        << "Сумма: " << data(info.sum) << "\n"
        << "Снятые рукава: " << field(info.onNozzles.err, Nozzles(info.onNozzles)) << "\n"
        << "Активный рукав: " << field(info.activeNozzle.err, std::to_string(info.activeNozzle.num)) << "\n"
        << "Аварийные рукава: " << field(info.alarmNozzles.err, Nozzles(info.alarmNozzles)) << "\n"
        << "Потерянные рукава: " << field(info.lostNozzles.err, Nozzles(info.lostNozzles)) << "\n"
        << "Рукавов: " << info.NozzleCount << "\n";
  }
  return LeaveIfNeeded(s);
}

int Fuel(const TCliOptions& o, std::ostream& out, std::ostream& err) {
  const int side = o.side.value_or(1);
  static const std::pair<const char*, TFuelCmd> kCommands[] = {
      {"start", fcStart}, {"stop", fcStop},   {"refill", fcRefill},
      {"finish", fcFinish}, {"block", fcBlock}, {"unblock", fcUnBlock}};
  const auto it = std::find_if(std::begin(kCommands), std::end(kCommands),
                               [&](const auto& c) { return o.fuelCommand == c.first; });
  if (it == std::end(kCommands)) return Usage(err, "неизвестная команда налива " + o.fuelCommand);
  TSession s(o, err);
  TChainResult r;
  if (const int code = WithDevice(
          o, err, s, -1, [&](TCompleteEvent done) { s.Device().FuelCmd(it->second, std::move(done), side); }, r);
      code != kExitOk)
    return code;
  PrintMessage(o, out, "Команда подана");
  return LeaveIfNeeded(s);
}

int Dose(const TCliOptions& o, std::ostream& out, std::ostream& err) {
  const int side = o.side.value_or(1);
  const TDoseInput& in = o.dose;
  const TDoseCheck check = CheckDose(in);
  if (!check.Ok()) return Fail(err, check.messages.front().text);

  TSession s(o, err);
  TChainResult r;
  if (const int code = WithDevice(
          o, err, s, 2, [&](TCompleteEvent done) { s.Device().SetDose(check.info, std::move(done), side); }, r);
      code != kExitOk)
    return code;
  PrintMessage(o, out, "Доза задана");
  return LeaveIfNeeded(s);
}

int Term(const TCliOptions& o, std::ostream& out, std::ostream& err) {
  const std::string line = Join(o.words);
  try {
    ParseTerminalLine(line);  // a typing error is a usage error, before the device is touched
  } catch (const std::exception& e) {
    return Usage(err, e.what());
  }
  TSession s(o, err);
  TCmdArray replies;
  TChainResult r;
  if (const int code = WithDevice(o, err, s, -1,
                                  [&](TCompleteEvent done) {
                                    s.Device().TerminalCmd(line, [&replies, done](TAction& a, const TErrCode& e) {
                                      replies = dynamic_cast<TActionTerminal&>(a).Cmds;
                                      done(a, e);
                                    });
                                  },
                                  r);
      code != kExitOk)
    return code;
  nlohmann::json list = nlohmann::json::array();
  for (const TTermReply& reply : DecodeTermReplies(replies, *s.Device().Proto())) {
    if (o.json) {
      nlohmann::json item{{"command", reply.code}, {"values", reply.values}};
      if (reply.Refused()) item["error"] = reply.error;
      list.push_back(std::move(item));
    } else {
      out << TermReplyText(reply) << "\n";
    }
  }
  if (o.json) PrintJson(out, {{"replies", std::move(list)}});
  else if (replies.empty()) out << "Нет команд\n";
  return LeaveIfNeeded(s);
}

int Text(const TCliOptions& o, std::ostream& out, std::ostream& err) {
  const TBlinkAttrs attrs = ParseBlink(o.blink, o.value);
  if (!attrs.Ok()) return Fail(err, attrs.error);
  TSession s(o, err);
  TChainResult r;
  if (const int code = WithDevice(
          o, err, s, -1,
          [&](TCompleteEvent done) { s.Device().SendText(o.value, attrs.attrs, std::move(done)); }, r);
      code != kExitOk)
    return code;
  PrintMessage(o, out, "Данные отправлены");
  return LeaveIfNeeded(s);
}

int RegWrite(const TCliOptions& o, std::ostream& out, std::ostream& err) {
  const std::string line = "C2 R" + o.reg + " " + Join(o.words);
  try {
    ParseTerminalLine(line);  // a typing error is a usage error, before the device is touched
  } catch (const std::exception& e) {
    return Usage(err, e.what());
  }
  TSession s(o, err);
  TChainResult r;
  if (const int code = WithDevice(
          o, err, s, 2, [&](TCompleteEvent done) { s.Device().WriteRandParam(line, std::move(done)); }, r);
      code != kExitOk)
    return code;
  PrintMessage(o, out, "Параметр записан");
  return LeaveIfNeeded(s);
}

int Restore(const TCliOptions& o, std::ostream& out, std::ostream& err) {
  TSession s(o, err);
  std::string error;
  if (!s.Document().LoadFromFile(o.file, error)) return Fail(err, error);
  if (!HasImageKind(s.Document())) return Fail(err, kImageKindMismatch);
  // A value that cannot be written refuses the image before the device is touched.
  if (const std::string problem = ImageRestoreProblem(s.Document()); !problem.empty()) return Fail(err, problem);
  const TCodeSet readOnly = ImageReadOnlyCodes(s.Document());
  BuildImageWriteList(s.Document(), UserLocale(), readOnly);
  const TChainResult entered = EnterSetupMode(s, o);
  if (entered.err != errOk) return Fail(err, entered.text);
  if (const TChainResult snap = TakeSnapshot(s, o); snap.err != errOk) return Fail(err, snap.text);
  std::vector<TImageWriteIssue> issues;
  TErrCode written = errNotProcessed;
  std::string stopped = "Прервано пользователем: в устройство ничего не записано";
  const TChainResult r = s.Run(
      [&](TCompleteEvent done) {
        s.Device().WriteImage(
            [&issues, &written, &stopped, done](TAction& a, const TErrCode& e) {
              const auto& write = dynamic_cast<TActionWriteImage&>(a);
              issues = write.Issues();
              written = e;
              stopped = write.WrittenBeforeStop();
              done(a, e);
            },
            readOnly);
      },
      2);
  // Interrupted: the user learns what the device holds now.
  if (r.err == errAborted)
    return Fail(err, written == errOk ? "Прервано пользователем: образ успешно записан в устройство" : stopped);
  if (!issues.empty()) {
    err << "Образ записан в устройство не полностью:\n";
    for (const TImageWriteIssue& i : issues)
      err << "  параметр " << i.code << " (" << i.addr << "): " << i.text << "\n";
    return kExitDevice;
  }
  if (r.err != errOk) return Fail(err, r.text);
  PrintMessage(o, out, "Образ успешно записан в устройство", {{"file", o.file}});
  return LeaveIfNeeded(s);
}

int ConfigWrite(const TCliOptions& o, std::ostream& out, std::ostream& err) {
  // The image's configuration is checked by the window's rules before the
  // device is touched.
  TXmlTree image;
  std::string error;
  if (!image.LoadFromFile(o.file, error)) return Fail(err, error);
  if (const std::string problem = ImageConfigProblem(image); !problem.empty()) return Fail(err, problem);
  TSession s(o, err);
  if (!s.Document().LoadFromFile(o.file, error)) return Fail(err, error);
  const TChainResult entered = EnterSetupMode(s, o);
  if (entered.err != errOk) return Fail(err, entered.text);
  if (DocumentKind(s.Document()) != s.Device().DevType()) return Fail(err, kImageKindMismatch);
  if (const TChainResult snap = TakeSnapshot(s, o); snap.err != errOk) return Fail(err, snap.text);
  const TChainResult r = s.Run([&](TCompleteEvent done) { s.Device().WriteConfig(std::move(done)); }, 2);
  if (r.err != errOk) return Fail(err, r.text);
  PrintMessage(o, out, "Конфигурация записана", {{"file", o.file}});
  return LeaveIfNeeded(s);
}

int Passwd(const TCliOptions& o, std::ostream& out, std::ostream& err) {
  // An empty NEW is the reset itself, typed on purpose: nothing to ask.
  const TAdminPasswordChange change = AdminPasswordChange(o.value, o.value);
  if (change.password < 0) return Fail(err, "Введено некорректное значение пароля");
  TSession s(o, err);
  const TParRec rec = AdminPasswordRecord(static_cast<std::int32_t>(change.password));
  TChainResult r;
  if (const int code = WithDevice(
          o, err, s, 2, [&](TCompleteEvent done) { s.Device().WriteParam({rec}, std::move(done)); }, r);
      code != kExitOk)
    return code;
  PrintMessage(o, out, change.doneText);
  return LeaveIfNeeded(s);
}

}  // namespace kelmar::cli
