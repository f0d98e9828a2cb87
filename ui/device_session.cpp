#include "ui/device_session.h"

#include <QDateTime>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

#include <filesystem>
#include <system_error>

#include "device/mode_actions.h"
#include "image/xml_tree.h"
#include "model/param_instances.h"
#include "model/snapshot.h"
#include "parsinfo/param_list.h"
#include "sim/demo.h"
#include "transport/canal.h"
#include "transport/my_com_port.h"
#include "ui/dialogs/progress_dialog.h"

namespace kelmar::ui {

namespace {

constexpr int kIdleCheckMs = 10;
// How soon a pulled-out adapter is noticed without a word on the line.
constexpr int kPortWatchMs = 1000;

}  // namespace

TDeviceSession::TDeviceSession(IDispatcher& ui, int timeoutMs, std::string logFile, QWidget* window)
    : QObject(window), ui_(ui) {
  TConnectionSettings settings;
  settings.timeoutMs = timeoutMs;
  settings.logFile = std::move(logFile);
  settings.resolvePort = sim::ResolveDemoPort;
  conn_ = std::make_unique<TConnection>(&ui_, std::move(settings));
  // Every write to a device is recorded in the user's journal of changes.
  journal_ = std::make_unique<TJournal>(TJournal::DefaultPath());
  if (journal_->Ok()) {
    recorder_ = std::make_unique<TJournalRecorder>(*journal_, "GUI", std::string());
    Device().SetJournal(recorder_.get());
  }
  params_ = std::make_unique<TParamList>();
  progress_ = new TfProgress(window);
  // The dialog's Cancel is the running action's abort request.
  Device().OnProgress = [this](const TProgressInfo& info, bool& abort) {
    emit progress(info);
    abort = progress_->Aborted();
  };
  connect(this, &TDeviceSession::progress, progress_, &TfProgress::ShowProgress);
  idleTimer_ = new QTimer(this);
  idleTimer_->setInterval(kIdleCheckMs);
  connect(idleTimer_, &QTimer::timeout, this, &TDeviceSession::CheckIdle);
  portWatch_ = new QTimer(this);
  portWatch_->setInterval(kPortWatchMs);
  connect(portWatch_, &QTimer::timeout, this, &TDeviceSession::WatchPort);
  portWatch_->start();
}

TDeviceSession::~TDeviceSession() {
  // The device's worker stops before the parameter list and the log go.
  conn_.reset();
  params_.reset();
}

TCmdDevice TDeviceSession::ConnectedKind() { return fSetupMode ? Device().DevType() : dvNull; }

bool TDeviceSession::Demo() const { return fSetupMode && conn_->Port() == sim::kDemoPortName; }

TFormState TDeviceSession::Form() { return EvalForm({fSetupMode, fViewMode, &fInfo}); }

bool TDeviceSession::OpenPort(const std::string& port, TProtoType proto) {
  conn_->Open(port, proto);
  if (recorder_) recorder_->SetPort(port);
  emit portOpened();
  // An exchange log that cannot be written is told before anything is sent.
  if (TCanal* canal = conn_->Canal(); canal && !LogFile().empty() && !canal->Log().IsOpened()) {
    ReportError(QString::fromStdString("Не удалось открыть журнал обмена: " + canal->Log().LastOpenError()));
    return false;
  }
  return true;
}

void TDeviceSession::UsePort(const std::string& port) {
  if (TCanal* canal = conn_->Canal(); canal && port == conn_->Port()) {
    canal->Close();
    conn_->ResetProto(pr20);
    return;
  }
  OpenPort(port);
}

void TDeviceSession::SetTimeout(int ms) {
  // Channels opened later take it at once; the open one is the worker's
  // while an action runs.
  conn_->SetTimeout(ms, false);
  WhenIdle([this, ms](bool idle) {
    if (idle) conn_->SetTimeout(ms);
  });
}

void TDeviceSession::ClearLog(std::function<void()> cleared) {
  const auto truncate = [this] {
    // No logger holds it open: the file itself is emptied.
    std::error_code ignored;
    std::filesystem::resize_file(LogFile(), 0, ignored);
  };
  TCanal* canal = conn_->Canal();
  if (!canal || !canal->Log().IsOpened()) {
    truncate();
    if (cleared) cleared();
    return;
  }
  WhenIdle([this, truncate, cleared = std::move(cleared)](bool idle) {
    TCanal* now = conn_->Canal();
    if (idle && now && now->Log().IsOpened()) now->Log().Clear();
    else truncate();
    if (cleared) cleared();
  });
}

// ---- state --------------------------------------------------------------------------------

void TDeviceSession::SetSetupMode(bool on) {
  if (on == fSetupMode) return;
  fSetupMode = on;
  // The mode panel is told while the summary still names the kind.
  emit setupModeChanged(on);
  if (fInfo.CurDev == dv740 && !on) ClearDeviceData();
  EnableForm();
}

void TDeviceSession::SetViewMode(bool on) {
  if (on == fViewMode) return;
  fViewMode = on;
  emit viewModeChanged(on);
  if (!on) {
    ClearDeviceData();
    // The window is the connected device's again, not the image's kind:
    // closing returns a "740" to working mode only when it knows the kind.
    if (fSetupMode) fInfo.CurDev = Device().DevType();
    PrepareForDevice();
  }
  EnableForm();
}

void TDeviceSession::PrepareForDevice() {
  const TCmdDevice dv = fInfo.CurDev;
  // The catalogue for the kind; one already fitted to this kind's
  // configuration keeps its shape and values.
  if (params_->DevInfo().DevType != dv || params_->Count() == 0) {
    params_->Refill(dv);
    params_->DevInfo().DevType = dv;
  }
  emit kindChanged(dv);
}

void TDeviceSession::EnableForm() { emit stateChanged(); }

void TDeviceSession::ClearDeviceData() {
  Document().Clear();
  fInfo.Clear();
  params_->Clear();
  emit documentChanged(TDocumentPart::Cleared);
}

void TDeviceSession::ForgetConfig() {
  fInfo.Clear();
  emit documentChanged(TDocumentPart::Cleared);
}

void TDeviceSession::ConfigChanged() {
  emit documentChanged(TDocumentPart::Config);  // the configuration page fills the summary
  if (fInfo.IsRead) {
    ApplyConfigToParams();
    PrepareForDevice();
  }
  EnableForm();
}

void TDeviceSession::ParamsChanged() { emit documentChanged(TDocumentPart::Params); }

void TDeviceSession::InstallDocument(std::unique_ptr<TXmlTree> doc) {
  conn_->Driver().SetXmlTree(std::move(doc));
  emit documentChanged(TDocumentPart::Image);  // whoever held the old document lets go
  ConfigChanged();
  if (fInfo.IsRead) ParamsChanged();
}

void TDeviceSession::ApplyConfigToParams() { ApplyConfigToParamList(Document(), *params_); }

// ---- operations ---------------------------------------------------------------------------

void TDeviceSession::SetBusy(bool on) {
  if (on == fBusy) return;
  fBusy = on;
  emit busyChanged(on);
}

void TDeviceSession::BeginProgress(const QString& title, bool marquee) {
  progress_->Prepare(title, marquee, true);
  SetBusy(true);
}

void TDeviceSession::ShowProgress() { progress_->Execute(); }

void TDeviceSession::CloseProgress() {
  progress_->Complete();
  SetBusy(false);
}

void TDeviceSession::RunOperation(const QString& title, const std::function<void(TCompleteEvent)>& start,
                                  TCompleteEvent done, bool marquee) {
  BeginProgress(title, marquee);
  CheckedStart(
      true,
      [this, start, done] {
        start([this, done](TAction& a, const TErrCode& e) {
          CloseProgress();
          if (done) done(a, e);
        });
      },
      [this, done](TAction& a, const TErrCode& e) {
        CloseProgress();
        if (done) done(a, e);
      });
  // A completion that came at once leaves the dialog closed.
  ShowProgress();
}

void TDeviceSession::RunChain(const QString& title, const std::function<void(std::function<void()>)>& start,
                              bool marquee) {
  BeginProgress(title, marquee);
  CheckedStart(true, [this, start] { start([this] { CloseProgress(); }); },
               [this](TAction& a, const TErrCode& e) {
                 CloseProgress();
                 ReportError(QString::fromStdString(a.ErrToStr(e, -1)));
               });
  ShowProgress();
}

void TDeviceSession::WatchPort() {
  const std::string port = conn_->Port();
  if (!fSetupMode || Device().ID() <= 0 || port.empty() || port == sim::kDemoPortName) return;
  std::error_code ec;
  if (std::filesystem::exists(TMyComPort::DevicePath(port), ec) || ec) return;
  ReportError(QString::fromStdString("Порт " + port + " больше не доступен (адаптер отключен?). Подключитесь заново"));
  emit deviceLost();
}

bool TDeviceSession::CheckDue() {
  // A port held open (a poll, the converter's keep-alive) was not reopened;
  // a device not yet identified has nothing to compare with.
  // (The channel is the worker's while an action runs: looked at only when idle.)
  if (fDeviceHeard || !fSetupMode || Device().ID() <= 0 || !Device().IsIdle()) return false;
  TCanal* canal = conn_->Canal();
  return canal && !canal->IsOpened();
}

void TDeviceSession::CheckedStart(bool exchanges, std::function<void()> start, TCompleteEvent refused) {
  if (!exchanges || !CheckDue()) {
    start();
    return;
  }
  Device().CheckDevice([this, start = std::move(start), refused = std::move(refused)](TAction& a, const TErrCode& e) {
    // A line that fails the check fails the operation too, which then says
    // so in its own words: only another device, or a restarted one, stops it here.
    if (e == errOk || !static_cast<TActionCheckDevice&>(a).Replaced()) {
      start();
      return;
    }
    refused(a, e);
    // Not inside the completion: the worker waits for it to return.
    QTimer::singleShot(0, this, [this] { emit deviceLost(); });
  });
}

// ---- waiting for the device ---------------------------------------------------------------

void TDeviceSession::WhenIdle(std::function<void(bool)> then) {
  emit cardWatchEnds();
  if (Device().IsIdle()) {
    then(true);
    return;
  }
  // A keep-alive ping or a finishing completion: at most one exchange.
  idleWaiters_.push_back(std::move(then));
  if (!idleTimer_->isActive()) {
    idleDeadline_ = QDateTime::currentMSecsSinceEpoch() + 4 * conn_->Settings().timeoutMs + 2000;
    idleTimer_->start();
  }
}

void TDeviceSession::WhenReady(std::function<void()> then) {
  WhenIdle([this, then = std::move(then)](bool idle) {
    if (idle) then();
    else ReportError(kDeviceBusyText);
  });
}

void TDeviceSession::CheckIdle() {
  const bool idle = Device().IsIdle();
  if (!idle && QDateTime::currentMSecsSinceEpoch() < idleDeadline_) return;
  idleTimer_->stop();
  auto waiters = std::move(idleWaiters_);
  idleWaiters_.clear();
  for (auto& then : waiters) then(idle);
}

void TDeviceSession::ShowPage(TPage page) {
  // The card watch ends with every page change, before the new page starts
  // a loop of its own.
  emit cardWatchEnds();
  fPage = page;
  emit pageShown(page);
}

void TDeviceSession::LoopEnded() {
  if (!fClosing) return;
  // Not inside the completion: the worker waits for it to return.
  QTimer::singleShot(0, this, [this] { emit readyToClose(); });
}

// ---- snapshots before overwrites --------------------------------------------------------

void TDeviceSession::WithSnapshot(std::function<void()> write) {
  if (!snapshot_) snapshot_ = std::make_unique<TSnapshotChain>(Device());
  snapshot_->SetKeep(snapshotsKept_);
  RunChain("Снимок устройства перед записью", [this, write = std::move(write)](std::function<void()> finish) {
    snapshot_->Start([this, finish, write](const TErrCode& e, const std::string& text,
                                           const std::filesystem::path& file) {
      finish();
      // Not inside the completion: the write starts an operation of its own.
      if (e == errOk) {
        if (recorder_) recorder_->SetNextSnapshot(file.string(), &snapshot_->Document());
        QTimer::singleShot(0, this, [this, write] {
          // The snapshot has just read this device: the write starts at once.
          fDeviceHeard = true;
          write();
          fDeviceHeard = false;
          // A write that did not start leaves no link for a later one.
          if (recorder_) recorder_->SetNextSnapshot({}, nullptr);
        });
        return;
      }
      ReportError(QString::fromStdString(text));
      QTimer::singleShot(0, this, [this, text, write] {
        if (QMessageBox::question(progress_->parentWidget(), "Подтверждение",
                                  QString::fromStdString(text) + "\nЗаписать без снимка?") == QMessageBox::Yes)
          write();
      });
    });
  });
}

}  // namespace kelmar::ui
