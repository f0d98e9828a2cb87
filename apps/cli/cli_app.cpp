#include "apps/cli/cli_app.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <ostream>

#include "apps/cli/cli_params.h"
#include "apps/cli/cli_service.h"
#include "apps/cli/cli_session.h"
#include "common/user_error_text.h"
#include "image/xml_tree.h"
#include "model/image_summary.h"
#include "sim/demo.h"
#include "transport/enum_com_ports.h"

namespace kelmar::cli {

namespace {

int Ports(const TCliOptions& o, std::ostream& out, std::ostream& err) {
  std::vector<std::string> names;
  if (!OfferedPortNames(names)) return Fail(err, "Не удалось получить список COM-портов");
  names.push_back(sim::kDemoPortName);
  if (o.json) {
    out << nlohmann::json{{"ports", names}}.dump(2) << "\n";
  } else {
    for (const auto& n : names) out << n << "\n";
  }
  return kExitOk;
}

int Identify(const TCliOptions& o, std::ostream& out, std::ostream& err) {
  TSession s(o, err);
  const TChainResult r = EnterSetupMode(s, o);
  if (r.err != errOk) return Fail(err, r.text);
  if (o.json) {
    out << nlohmann::json{{"id", r.id},
                          {"kind", CmdDeviceName(r.kind)},
                          {"programVariant", r.programVariant}}
               .dump(2)
        << "\n";
  } else {
    out << "ID: " << r.id << "\n"
        << "Тип: " << CmdDeviceName(r.kind) << "\n"
        << "Вариант программы: " << r.programVariant << "\n";
  }
  return LeaveIfNeeded(s);
}

int Sopr(const TCliOptions& o, std::ostream& out, std::ostream& err) {
  TSession s(o, err);
  const TChainResult r = EnterSetupMode(s, o);
  if (r.err != errOk) return Fail(err, r.text);
  const TChainResult sopr =
      s.Run([&](TCompleteEvent done) { s.Device().EnterSoprMode(std::move(done)); });
  if (sopr.err != errOk) return Fail(err, sopr.text);
  s.Guard().Release();  // the device now converts the interface: nothing to undo
  out << "Устройство переведено в режим преобразования интерфейсов\n";
  return kExitOk;
}

void PrintSummary(const TImageSummary& s, bool json, std::ostream& out) {
  if (json) {
    nlohmann::json protocols = nlohmann::json::array();
    for (const auto& p : s.protocols) protocols.push_back({{"name", p.name}, {"allowed", p.allowed}});
    nlohmann::json sides = nlohmann::json::array();
    for (const auto& side : s.sides) {
      nlohmann::json nozzles = nlohmann::json::array();
      for (const auto& n : side.nozzleList) nozzles.push_back({{"addr", n.addr}, {"mode", n.mode}});
      sides.push_back({{"num", side.num},
                       {"nozzles", side.nozzles},
                       {"addr", side.addr},
                       {"channel", side.channel},
                       {"proto", side.protoName},
                       {"ifsfAddr", side.ifsfAddr},
                       {"nozzleList", nozzles}});
    }
    out << nlohmann::json{{"id", s.id},
                          {"kind", s.kind},
                          {"proto", s.protoName},
                          {"allowFueling", s.allowFueling},
                          {"scheme", s.scheme},
                          {"sideCount", s.sideCount},
                          {"protocols", protocols},
                          {"sides", sides},
                          {"parameters", s.paramCount}}
               .dump(2)
        << "\n";
    return;
  }
  out << "ID: " << s.id << "\n"
      << "Тип: " << s.kind << "\n"
      << "Протокол: " << s.protoName << "\n";
  if (s.scheme != -1) out << "Схема: " << s.scheme << "\n";
  out << "Сторон: " << s.sideCount << "\n";
  if (!s.protocols.empty()) {
    out << "Протоколы:";
    for (std::size_t i = 0; i < s.protocols.size(); ++i)
      out << (i ? ", " : " ") << s.protocols[i].name << (s.protocols[i].allowed ? "" : " (запрещён)");
    out << "\n";
  }
  for (const auto& side : s.sides) {
    out << "  Сторона " << side.num << ": пистолетов " << side.nozzles;
    if (side.addr != -1) out << ", адрес " << side.addr;
    if (side.channel != -1) out << ", канал " << side.channel;
    if (!side.protoName.empty()) out << ", протокол " << side.protoName;
    if (!side.ifsfAddr.empty()) out << ", IFSF " << side.ifsfAddr;
    out << "\n";
    for (std::size_t n = 0; n < side.nozzleList.size(); ++n)
      out << "    Рукав " << n + 1 << ": адрес " << side.nozzleList[n].addr << ", режим "
          << side.nozzleList[n].mode << "\n";
  }
  out << "Параметров: " << s.paramCount << "\n";
}

// The summary of a document, or the reason the configuration page would
// refuse it.
int Summarize(const TXmlTree& tree, bool json, std::ostream& out, std::ostream& err) {
  std::string error;
  const std::optional<TImageSummary> summary = SummarizeImage(tree, error);
  if (!summary) return Fail(err, error);
  PrintSummary(*summary, json, out);
  return kExitOk;
}

int Show(const TCliOptions& o, std::ostream& out, std::ostream& err) {
  if (o.args.size() != 1) return Usage(err, "show ждёт один файл образа");
  TXmlTree tree;
  std::string error;
  if (!tree.LoadFromFile(o.args[0], error)) return Fail(err, error);
  return Summarize(tree, o.json, out, err);
}

int Config(const TCliOptions& o, std::ostream& out, std::ostream& err) {
  TSession s(o, err);
  const TChainResult r = EnterSetupMode(s, o);
  if (r.err != errOk) return Fail(err, r.text);
  const TChainResult c = ReadConfig(s);
  if (c.err != errOk) return Fail(err, c.text);
  if (const int code = Summarize(s.Document(), o.json, out, err); code != kExitOk) return code;
  return LeaveIfNeeded(s);
}

}  // namespace

int Main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::string error;
  const auto o = ParseCommandLine(args, error);
  if (!o) {
    return Usage(err, error);
  }
  if (o->help) {
    out << kUsage;
    return kExitOk;
  }
  try {
    if (o->command == "ports") return Ports(*o, out, err);
    if (o->command == "identify") return Identify(*o, out, err);
    if (o->command == "sopr") return Sopr(*o, out, err);
    if (o->command == "show") return Show(*o, out, err);
    if (o->command == "config") return Config(*o, out, err);
    if (o->command == "params") return Params(*o, out, err);
    if (o->command == "backup") return Backup(*o, out, err);
    if (o->command == "set") return Set(*o, out, err);
    if (o->command == "reg-read") return RegRead(*o, out, err);
    if (o->command == "reg-write") return RegWrite(*o, out, err);
    if (o->command == "restore") return Restore(*o, out, err);
    if (o->command == "status") return Status(*o, out, err);
    if (o->command == "dose") return Dose(*o, out, err);
    if (o->command == "fuel") return Fuel(*o, out, err);
    if (o->command == "term") return Term(*o, out, err);
    if (o->command == "text") return Text(*o, out, err);
    if (o->command == "passwd") return Passwd(*o, out, err);
  } catch (const std::exception& e) {
    return Fail(err, UserErrorText(e));
  }
  return Usage(err, "неизвестная команда " + o->command);
}

}  // namespace kelmar::cli
