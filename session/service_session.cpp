#include "session/service_session.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "common/path_text.h"
#include "device/connection.h"
#include "device/device.h"
#include "device/mode_actions.h"
#include "image/xml_tree.h"
#include "model/config_table.h"
#include "model/fill_rules.h"
#include "model/main_form_rules.h"
#include "parsinfo/par_info.h"
#include "parsinfo/param_list.h"
#include "parsinfo/pars_info_manager.h"
#include "protocols/proto.h"
#include "session/compare_image_chain.h"
#include "session/save_image_chain.h"
#include "session/snapshot_chain.h"
#include "transport/canal.h"
#include "transport/my_com_port.h"

namespace kelmar {

namespace {

constexpr int kIdleCheckMs = 10;

std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

TConnectionSettings ConnectionSettings(const TSessionSettings& s) {
  TConnectionSettings c;
  c.timeoutMs = s.timeoutMs;
  c.password = s.password;
  c.adjPassword = s.adjPassword;
  c.masterKey = s.masterKey;
  c.logFile = s.logFile;
  c.resolvePort = s.resolvePort;
  return c;
}

}  // namespace

TServiceSession::TServiceSession(IDispatcher& ui, TSessionSettings settings)
    : ui_(ui), settings_(std::move(settings)) {
  conn_ = std::make_unique<TConnection>(&ui_, ConnectionSettings(settings_));
  // Every write to a device is recorded in the user's journal of changes;
  // without a journal the program still works.
  journal_ = std::make_unique<TJournal>(TJournal::DefaultPath());
  if (journal_->Ok()) {
    recorder_ = std::make_unique<TJournalRecorder>(*journal_, settings_.frontEnd, std::string());
  }
  snapshot_ = std::make_unique<TSnapshotChain>(Device());
  snapshot_->SetHeld([this](const std::filesystem::path& file) { return journal_->SnapshotAwaitsServer(PathText(file)); });
  params_ = std::make_unique<TParamList>();
  // The running operation's sink shows its progress and carries its stop.
  Device().OnProgress = [this](const TProgressInfo& info, bool& abort) {
    if (!sink_) return;
    sink_->Report(info);
    abort = sink_->Cancelled();
  };
}

TServiceSession::~TServiceSession() {
  alive_.reset();
  if (idleTimer_) ui_.stopTimer(idleTimer_);
  // The device's worker stops before the parameter list and the log go.
  conn_.reset();
  params_.reset();
}

void TServiceSession::LinkNextSnapshot(const std::string& file) {
  if (recorder_) recorder_->SetNextSnapshot(file, file.empty() ? nullptr : &snapshot_->Document());
}

std::string TServiceSession::ErrText(const TErrCode& err, TErrWording wording) const {
  const TProto* proto = conn_->Device().Proto().get();
  return proto ? proto->ErrToStr(err, static_cast<int>(wording)) : CommonErrText(err);
}

TXmlTree& TServiceSession::Document() { return conn_->Document(); }
TDev740& TServiceSession::Device() { return conn_->Device(); }
const std::string& TServiceSession::Port() const { return conn_->Port(); }
void TServiceSession::SetPassword(std::uint32_t password) { Device().SetPass(password); }
void TServiceSession::SetAdjPassword(std::uint32_t password) { Device().SetPassU(password); }
bool TServiceSession::MustLeaveSetupMode() { return Device().MustLeaveSetupMode(); }
TCmdDevice TServiceSession::ConnectedKind() { return connected_ ? Device().DevType() : dvNull; }
bool TServiceSession::DeviceIdle() { return deliveries_ == 0 && Device().IsIdle(); }

std::filesystem::path TServiceSession::SnapshotFolderOfDevice() {
  return SnapshotFolder(Device().KindName(), Device().ID(), IsDemoPort(Port()));
}

TSaveImageChain& TServiceSession::SaveChain() {
  if (!saveChain_) saveChain_ = std::make_unique<TSaveImageChain>(Device(), Document(), Params());
  return *saveChain_;
}

TCompareImageChain& TServiceSession::CompareChain() {
  if (!compareChain_) compareChain_ = std::make_unique<TCompareImageChain>(Device());
  return *compareChain_;
}

TParsInfoManager& TServiceSession::LoadDatabase(const TDatabaseSource& source) {
  database_ = std::make_unique<TParsInfoManager>(
      ui_, [](TParsInfoManager&, pugi::xml_document& doc, bool) { SetParsInfo(&doc); }, source.file,
      source.delayedLoad, source.checkDates, source.updateUrl.empty() ? std::string(KELMAR_UPDATE_URL) : source.updateUrl);
  return *database_;
}

std::string TServiceSession::OpenPort(const std::string& port, TProtoType proto) {
  conn_->Open(port, proto);
  const bool demo = IsDemoPort(port);
  if (recorder_) recorder_->SetPort(port, demo);
  snapshot_->SetDemo(demo);
  if (OnPortOpened) OnPortOpened();
  // An exchange log that cannot be written is told before anything is sent.
  if (TCanal* canal = conn_->Canal(); canal && !settings_.logFile.empty() && !canal->Log().IsOpened())
    return "Не удалось открыть журнал обмена: " + canal->Log().LastOpenError();
  return {};
}

void TServiceSession::UsePort(const std::string& port) {
  if (TCanal* canal = conn_->Canal(); canal && port == conn_->Port()) {
    canal->Close();
    conn_->ResetProto(pr20);
    return;
  }
  static_cast<void>(OpenPort(port));
}

bool TServiceSession::IsDemoPort(const std::string& port) const {
  return !settings_.demoPort.empty() && port == settings_.demoPort;
}

bool TServiceSession::Demo() const {
  return connected_ && IsDemoPort(conn_->Port());
}

std::string TServiceSession::PortGone() {
  const std::string& port = conn_->Port();
  if (!connected_ || Device().ID() <= 0 || port.empty() || port == settings_.demoPort) return {};
  // The name can come back at once for another port, so the node must be
  // the one the device was found on.
  const std::string node = TMyComPort::NodeIdentity(port);
  if (!node.empty() && (node == TMyComPort::kNodePresent || node == connectedNode_)) return {};
  return "Порт " + port + " больше не доступен (адаптер отключен?). Подключитесь заново";
}

void TServiceSession::SetTimeout(int ms) {
  // Channels opened later take it at once; the open one is the worker's
  // while an action runs.
  settings_.timeoutMs = ms;
  conn_->SetTimeout(ms, false);
  WhenIdle([this, ms](bool idle) {
    if (idle) conn_->SetTimeout(ms);
  });
}

void TServiceSession::SetConnected(bool on) {
  if (on != connected_) {
    sideStatus_.clear();
    fills_.clear();
  }
  if (on) connectedNode_ = TMyComPort::NodeIdentity(conn_->Port());
  connected_ = on;
}

void TServiceSession::AfterDeviceAnswered(const std::function<void()>& start) {
  deviceHeard_ = true;
  start();
  deviceHeard_ = false;
}

// ---- the one road -------------------------------------------------------------------------

void TServiceSession::SetBusy(int delta) {
  const bool was = Busy();
  busy_ += delta;
  if (Busy() != was && OnBusyChanged) OnBusyChanged(Busy());
}

void TServiceSession::Run(TActionStart start, TErrWording wording, IProgressSink* sink, TDone done, TActionRead read) {
  IProgressSink* outer = sink_;
  if (sink) {
    sink_ = sink;
    SetBusy(+1);
  }
  auto finish = [this, sink, outer, done = std::move(done), read = std::move(read)](const TOpResult& r, TAction& a) {
    if (read) read(r, a);
    Deliver(sink, outer, done, r);
  };
  CheckedStart(
      [start = std::move(start), finish, wording] {
        start([finish, wording](TAction& a, const TErrCode& e) {
          finish(TOpResult{e, e == errOk ? std::string() : a.ErrToStr(e, static_cast<int>(wording))}, a);
        });
      },
      finish);
}

void TServiceSession::RunChain(std::function<void(TDone)> start, IProgressSink* sink, TDone done, bool exchanges) {
  IProgressSink* outer = sink_;
  if (sink) {
    sink_ = sink;
    SetBusy(+1);
  }
  auto finish = [this, sink, outer, done = std::move(done)](const TOpResult& r) { Deliver(sink, outer, done, r); };
  if (!exchanges) {
    start(finish);
    return;
  }
  CheckedStart([start = std::move(start), finish] { start(finish); },
               [finish](const TOpResult& r, TAction&) { finish(r); });
}

void TServiceSession::Deliver(IProgressSink* sink, IProgressSink* outer, TDone done, const TOpResult& r) {
  Later([this, sink, outer, done = std::move(done), r] {
    // The operation's sink lets go first, then its result is told.
    if (sink) {
      sink_ = outer;
      SetBusy(-1);
    }
    if (done) done(r);
  });
}

void TServiceSession::Later(std::function<void()> fn) {
  if (deliveries_++ == 0) Device().HoldPings(true);
  // From inside a completion: once the worker has let the action go.
  Device().PostWhenReleased([this, alive = std::weak_ptr<const void>(alive_), fn = std::move(fn)] {
    if (alive.expired()) return;
    // Delivered: what fn starts may find the device idle.
    if (--deliveries_ == 0) Device().HoldPings(false);
    try {
      fn();
    } catch (const std::exception& e) {
      if (OnWarning) OnWarning(e.what());
      else std::fprintf(stderr, "%s\n", e.what());
    }
  });
}

bool TServiceSession::CheckDue() {
  // A port held open (a poll, the converter's keep-alive) was not reopened;
  // a device not yet identified has nothing to compare with.
  // (The channel is the worker's while an action runs: looked at only when idle.)
  if (!settings_.checkReopenedPort || deviceHeard_ || !connected_ || Device().ID() <= 0 || !Device().IsIdle()) return false;
  TCanal* canal = conn_->Canal();
  return canal && !canal->IsOpened();
}

void TServiceSession::CheckedStart(std::function<void()> start, TActionRead refused) {
  if (!CheckDue()) {
    start();
    return;
  }
  Device().CheckDevice([this, start = std::move(start), refused = std::move(refused)](TAction& a, const TErrCode& e) {
    // A line that fails the check fails the operation too, which then says
    // so in its own words: only another device, or a restarted one, stops it here.
    if (e == errOk || !static_cast<TActionCheckDevice&>(a).Replaced()) {
      // The device has just answered: what follows starts at once.
      AfterDeviceAnswered(start);
      return;
    }
    refused(TOpResult{e, a.ErrToStr(e, -1)}, a);
    Later([this] {
      connected_ = false;
      if (OnDeviceLost) OnDeviceLost();
    });
  });
}

// ---- waiting for the device ---------------------------------------------------------------

void TServiceSession::WhenIdle(std::function<void(bool)> then) {
  if (DeviceIdle()) {
    then(true);
    return;
  }
  // A keep-alive ping or a finishing completion: at most one exchange.
  idleWaiters_.push_back(std::move(then));
  if (!idleTimer_) {
    idleDeadlineMs_ = NowMs() + 4 * static_cast<std::int64_t>(settings_.timeoutMs) + 2000;
    idleTimer_ = ui_.startTimer(kIdleCheckMs, [this] { CheckIdle(); });
  }
}

void TServiceSession::WhenReady(TDone then) {
  WhenIdle([then = std::move(then)](bool idle) {
    then(idle ? TOpResult::Done() : TOpResult::Failed(kDeviceBusyText));
  });
}

void TServiceSession::CheckIdle() {
  const bool idle = DeviceIdle();
  if (!idle && NowMs() < idleDeadlineMs_) return;
  ui_.stopTimer(idleTimer_);
  idleTimer_ = 0;
  auto waiters = std::move(idleWaiters_);
  idleWaiters_.clear();
  for (auto& then : waiters) then(idle);
}

void TServiceSession::After(int ms, std::function<void()> fn) {
  // A one-shot timer: the id is known only once started, so it is shared.
  auto id = std::make_shared<IDispatcher::TimerId>(0);
  *id = ui_.startTimer(ms, [this, id, fn = std::move(fn)] {
    if (*id == 0) return;
    const auto run = fn;
    ui_.stopTimer(*id);
    *id = 0;
    run();
  });
}

bool TServiceSession::ExchangeLogOpen() {
  TCanal* canal = conn_->Canal();
  return canal && canal->Log().IsOpened();
}

void TServiceSession::ClearExchangeLog(std::function<void()> cleared) {
  const auto truncate = [this] {
    // No logger holds it open: the file itself is emptied.
    std::error_code ignored;
    std::filesystem::resize_file(settings_.logFile, 0, ignored);
  };
  if (!ExchangeLogOpen()) {
    truncate();
    if (cleared) cleared();
    return;
  }
  WhenIdle([this, truncate, cleared = std::move(cleared)](bool idle) {
    if (idle && ExchangeLogOpen()) conn_->Canal()->Log().Clear();
    else truncate();
    if (cleared) cleared();
  });
}

void TServiceSession::InstallDocument(std::unique_ptr<TXmlTree> doc) {
  // The chains hold the document they work on: they go with it.
  saveChain_.reset();
  compareChain_.reset();
  conn_->Driver().SetXmlTree(std::move(doc));
  SummarizeDocument();
}

void TServiceSession::SummarizeDocument() {
  // The summary is what the configuration table makes of the document, as
  // the configuration page loads it.
  TConfigTable table;
  std::string ignored;  // the page that shows the configuration tells why
  const bool read = table.LoadFromXmlTree(Document(), ignored);
  info_ = table.Info();
  info_.IsRead = read;
  MarkReadWithoutConfiguration(info_);
}

void TServiceSession::ForgetDeviceData() {
  Document().Clear();
  info_.Clear();
  params_->Clear();
}

void TServiceSession::ForgetConfiguration() { info_.Clear(); }

void TServiceSession::ReturnToConnectedKind() {
  if (!connected_) return;
  info_.CurDev = ConnectedKind();
  MarkReadWithoutConfiguration(info_);
}

}  // namespace kelmar
