#include "apps/cli/cli_app.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <ostream>

#include "common/event_loop_dispatcher.h"
#include "device/driver.h"
#include "device/mode_actions.h"
#include "image/xml_tree.h"
#include "model/image_summary.h"
#include "protocols/proto_factory.h"
#include "sim/demo.h"
#include "transport/enum_com_ports.h"

namespace kelmar::cli {

namespace {

constexpr int kExitOk = 0, kExitDevice = 1, kExitUsage = 2;

// What a finished chain left behind.
struct TChainResult {
  TErrCode err = errNotProcessed;
  std::string text;
  std::int64_t id = 0;
  TCmdDevice kind = dvNull;
  std::int32_t programVariant = -1;
};

// The device, its channel and, for "demo", the simulator it talks to.
class TSession {
 public:
  explicit TSession(const TCliOptions& o) : options_(o) {
    std::string port = o.port;
    if (port == sim::kDemoPortName) {
      demo_ = std::make_unique<sim::TDemoSimulator>();
      port = demo_->Port();
    }
    auto canal = std::make_unique<TComCanal>(port);
    canal->SetTimeout(o.timeoutMs);
    if (!o.logFile.empty()) {
      canal->Log().SetFileName(o.logFile);
      canal->Log().SetActive(true);
      canal->Log().Open();
    }
    driver_.SetCanal(std::move(canal));
    driver_.SetProto(MakeProto(pr20, driver_.Canal()));
    driver_.SetXmlTree(std::make_unique<TXmlTree>());
    auto dev = std::make_unique<TDev740>(&ui_);
    dev->SetPass(o.password);
    dev->SetPassU(o.adjPassword);
    dev->SetMasterKey(o.masterKey);
    driver_.SetDevice(std::move(dev));
  }

  TDev740& Device() { return *driver_.Device(); }
  TXmlTree& Document() { return *driver_.XmlTree(); }

  // Starts a chain and runs the event loop until it has completed.
  TChainResult Run(const std::function<void(TCompleteEvent)>& start) {
    TChainResult result;
    bool done = false;
    start([&](TAction& a, const TErrCode& e) {
      result.err = e;
      result.text = a.ErrToStr(e, -1);
      if (auto* info = dynamic_cast<TActionReadDevInfo*>(&a)) {
        result.id = info->DevID();
        result.kind = info->DevType();
        result.programVariant = info->PrVar();
      }
      done = true;
    });
    // Every step is bounded by the channel's time-out; this only guards a hang.
    if (!ui_.processUntil([&] { return done; }, std::chrono::minutes(5))) {
      result.err = TErrCode::Text("Устройство не ответило за отведённое время");
      result.text = result.err.GetErrText();
    }
    driver_.SyncProtos();
    return result;
  }

 private:
  TCliOptions options_;
  TEventLoopDispatcher ui_;
  std::unique_ptr<sim::TDemoSimulator> demo_;
  TDriver driver_;
};

int Fail(std::ostream& err, const std::string& text) {
  err << text << "\n";
  return kExitDevice;
}

TChainResult EnterSetupMode(TSession& s, const TCliOptions& o) {
  return s.Run([&](TCompleteEvent done) { s.Device().EnterSetupMode(std::move(done), o.over288); });
}

// A "740" goes back to working mode unless the user asked to stay.
int LeaveIfNeeded(TSession& s, const TCliOptions& o, std::ostream& err) {
  if (o.stay || s.Device().DevType() != dv740) return kExitOk;
  const TChainResult r = s.Run([&](TCompleteEvent done) { s.Device().LeaveSetupMode(std::move(done)); });
  return r.err == errOk ? kExitOk : Fail(err, r.text);
}

int Ports(const TCliOptions& o, std::ostream& out, std::ostream& err) {
  std::string list;
  if (!EnumComPorts(list)) return Fail(err, "Не удалось получить список COM-портов");
  std::vector<std::string> names;
  for (std::size_t start = 0, end; (end = list.find("\r\n", start)) != std::string::npos; start = end + 2)
    names.push_back(list.substr(start, end - start));
  names.push_back(sim::kDemoPortName);
  if (o.json) {
    out << nlohmann::json{{"ports", names}}.dump(2) << "\n";
  } else {
    for (const auto& n : names) out << n << "\n";
  }
  return kExitOk;
}

int Identify(const TCliOptions& o, std::ostream& out, std::ostream& err) {
  TSession s(o);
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
  return LeaveIfNeeded(s, o, err);
}

int Sopr(const TCliOptions& o, std::ostream& out, std::ostream& err) {
  TSession s(o);
  const TChainResult r = EnterSetupMode(s, o);
  if (r.err != errOk) return Fail(err, r.text);
  const TChainResult sopr =
      s.Run([&](TCompleteEvent done) { s.Device().EnterSoprMode(std::move(done)); });
  if (sopr.err != errOk) return Fail(err, sopr.text);
  out << "Устройство переведено в режим преобразования интерфейсов\n";
  return kExitOk;
}

void PrintSummary(const TImageSummary& s, bool json, std::ostream& out) {
  if (json) {
    nlohmann::json sides = nlohmann::json::array();
    for (const auto& side : s.sides)
      sides.push_back({{"num", side.num},
                       {"nozzles", side.nozzles},
                       {"addr", side.addr},
                       {"channel", side.channel},
                       {"proto", side.protoName}});
    out << nlohmann::json{{"id", s.id},         {"kind", s.kind},           {"proto", s.protoName},
                          {"allowFueling", s.allowFueling}, {"scheme", s.scheme},
                          {"sideCount", s.sideCount}, {"sides", sides}, {"parameters", s.paramCount}}
               .dump(2)
        << "\n";
    return;
  }
  out << "ID: " << s.id << "\n"
      << "Тип: " << s.kind << "\n"
      << "Протокол: " << s.protoName << "\n"
      << "Схема: " << s.scheme << "\n"
      << "Сторон: " << s.sideCount << "\n";
  for (const auto& side : s.sides)
    out << "  Сторона " << side.num << ": пистолетов " << side.nozzles << ", адрес " << side.addr
        << ", канал " << side.channel << ", протокол " << side.protoName << "\n";
  out << "Параметров: " << s.paramCount << "\n";
}

int Show(const TCliOptions& o, std::ostream& out, std::ostream& err) {
  if (o.args.size() != 1) {
    err << "kelmar740-cli: show ждёт один файл образа\n\n" << kUsage;
    return kExitUsage;
  }
  TXmlTree tree;
  std::string error;
  if (!tree.LoadFromFile(o.args[0], error)) return Fail(err, error);
  PrintSummary(SummarizeImage(tree), o.json, out);
  return kExitOk;
}

int Config(const TCliOptions& o, std::ostream& out, std::ostream& err) {
  TSession s(o);
  const TChainResult r = EnterSetupMode(s, o);
  if (r.err != errOk) return Fail(err, r.text);
  const TChainResult c = s.Run([&](TCompleteEvent done) { s.Device().ReadConfig(std::move(done)); });
  if (c.err != errOk) return Fail(err, c.text);
  PrintSummary(SummarizeImage(s.Document()), o.json, out);
  return LeaveIfNeeded(s, o, err);
}

}  // namespace

int Main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::string error;
  const auto o = ParseCommandLine(args, error);
  if (!o) {
    err << "kelmar740-cli: " << error << "\n\n" << kUsage;
    return kExitUsage;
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
  } catch (const std::exception& e) {
    return Fail(err, e.what());
  }
  err << "kelmar740-cli: неизвестная команда " << o->command << "\n\n" << kUsage;
  return kExitUsage;
}

}  // namespace kelmar::cli
