#include "apps/cli/cli_session.h"

#include <algorithm>
#include <chrono>
#include <iostream>
#include <ostream>

#include "device/mode_actions.h"
#include "image/xml_tree.h"
#include "model/param_instances.h"
#include "protocols/proto_factory.h"
#include "sim/demo.h"

namespace kelmar::cli {

TSession::TSession(const TCliOptions& o) : progress_(std::cerr, ProgressWanted(o.json)) {
  auto canal = std::make_unique<TComCanal>(sim::PortPathFor(o.port, demo_));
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
  dev->OnProgress = [this](const TProgressInfo& info, bool&) { progress_.Show(info); };
  driver_.SetDevice(std::move(dev));
}

TSession::~TSession() = default;

bool TSession::Wait(const std::function<bool()>& done) {
  // Every step is bounded by the channel's time-out; this only guards a hang.
  const bool finished = ui_.processUntil(done, std::chrono::minutes(5));
  progress_.Clear();
  return finished;
}

TChainResult TSession::Run(const std::function<void(TCompleteEvent)>& start, int cmdCode) {
  TChainResult result;
  bool done = false;
  start([&](TAction& a, const TErrCode& e) {
    result.err = e;
    result.text = a.ErrToStr(e, cmdCode);
    if (auto* info = dynamic_cast<TActionReadDevInfo*>(&a)) {
      result.id = info->DevID();
      result.kind = info->DevType();
      result.programVariant = info->PrVar();
    }
    done = true;
  });
  if (!Wait([&] { return done; })) {
    result.err = TErrCode::Text("Устройство не ответило за отведённое время");
    result.text = result.err.GetErrText();
  }
  driver_.SyncProtos();
  return result;
}

int Fail(std::ostream& err, const std::string& text) {
  err << text << "\n";
  return kExitDevice;
}

int Usage(std::ostream& err, const std::string& text) {
  err << "kelmar740-cli: " << text << "\nСправка: kelmar740-cli --help\n";
  return kExitUsage;
}

TChainResult EnterSetupMode(TSession& s, const TCliOptions& o) {
  return s.Run([&](TCompleteEvent done) { s.Device().EnterSetupMode(std::move(done), o.over288); });
}

TChainResult ReadConfig(TSession& s) {
  TChainResult r = s.Run([&](TCompleteEvent done) { s.Device().ReadConfig(std::move(done)); }, 1);
  if (r.err == errOk) ApplyConfigToParamList(s.Document(), s.Params());
  return r;
}

int LeaveIfNeeded(TSession& s, const TCliOptions& o, std::ostream& err) {
  if (o.stay || s.Device().DevType() != dv740) return kExitOk;
  const TChainResult r = s.Run([&](TCompleteEvent done) { s.Device().LeaveSetupMode(std::move(done)); });
  return r.err == errOk ? kExitOk : Fail(err, r.text);
}

}  // namespace kelmar::cli
