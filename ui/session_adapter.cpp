#include "ui/session_adapter.h"

#include <QTimer>
#include <QWidget>

#include <filesystem>
#include <system_error>

#include "common/path_text.h"
#include "image/xml_tree.h"
#include "model/param_instances.h"
#include "parsinfo/param_list.h"
#include "sim/demo.h"
#include "ui/dialogs/progress_dialog.h"
#include "ui/operation_runner.h"

namespace kelmar::ui {

namespace {

// How soon a pulled-out adapter is noticed without a word on the line.
constexpr int kPortWatchMs = 1000;

}  // namespace

TSessionAdapter::TSessionAdapter(IDispatcher& ui, int timeoutMs, std::string logFile, QWidget* window)
    : QObject(window), window_(window) {
  TSessionSettings settings;
  settings.timeoutMs = timeoutMs;
  settings.logFile = std::move(logFile);
  settings.frontEnd = "GUI";
  settings.demoPort = sim::kDemoPortName;
  settings.resolvePort = sim::ResolveDemoPort;
  svc_ = std::make_unique<TServiceSession>(ui, std::move(settings));
  runner_ = std::make_unique<TOperationRunner>(*svc_, window);
  runner_->OnProgress = [this](const TProgressInfo& info) { emit progress(info); };
  connect(this, &TSessionAdapter::progress, runner_->Progress(), &TfProgress::ShowProgress);
  svc_->OnBusyChanged = [this](bool busy) {
    if (!busy) runner_->Completed();
    emit busyChanged(busy);
  };
  svc_->OnDeviceLost = [this] { emit deviceLost(); };
  svc_->OnPortOpened = [this] { emit portOpened(); };
  portWatch_ = new QTimer(this);
  portWatch_->setInterval(kPortWatchMs);
  connect(portWatch_, &QTimer::timeout, this, &TSessionAdapter::WatchPort);
  portWatch_->start();
}

TSessionAdapter::~TSessionAdapter() {
  runner_.reset();
  svc_->OnBusyChanged = nullptr;
  svc_->OnDeviceLost = nullptr;
  svc_->OnPortOpened = nullptr;
  svc_.reset();
}

const std::string& TSessionAdapter::LogFile() const { return svc_->Settings().logFile; }

TFormState TSessionAdapter::Form() const { return state_.Form(Info()); }

void TSessionAdapter::ClearLog(std::function<void()> cleared) {
  // Waiting for the device ends the card watch, as every wait does.
  if (svc_->ExchangeLogOpen()) emit cardWatchEnds();
  svc_->ClearExchangeLog(std::move(cleared));
}

// ---- state --------------------------------------------------------------------------------

void TSessionAdapter::SetSetupMode(bool on) {
  svc_->SetConnected(on);
  if (on == state_.setupMode) return;
  state_.setupMode = on;
  // The mode panel is told while the summary still names the kind.
  emit setupModeChanged(on);
  if (Info().CurDev == dv740 && !on) ClearDeviceData();
  EnableForm();
}

void TSessionAdapter::SetViewMode(bool on) {
  if (on == state_.viewMode) return;
  state_.viewMode = on;
  emit viewModeChanged(on);
  if (!on) {
    ClearDeviceData();
    // The window is the connected device's again, not the image's kind:
    // closing returns a "740" to working mode only when it knows the kind.
    svc_->ReturnToConnectedKind();
    PrepareForKind();
  }
  EnableForm();
}

void TSessionAdapter::PrepareForKind() {
  const TCmdDevice dv = Info().CurDev;
  // The catalogue for the kind; one already fitted to this kind's
  // configuration keeps its shape and values.
  if (Params().DevInfo().DevType != dv || Params().Count() == 0) {
    Params().Refill(dv);
    Params().DevInfo().DevType = dv;
  }
  emit kindChanged(dv);
}

void TSessionAdapter::EnableForm() { emit stateChanged(); }

void TSessionAdapter::ClearDeviceData() {
  svc_->ForgetDeviceData();
  emit documentChanged(TDocumentPart::Cleared);
}

void TSessionAdapter::ForgetConfig() {
  svc_->ForgetConfiguration();
  emit documentChanged(TDocumentPart::Cleared);
}

void TSessionAdapter::ConfigChanged() {
  // The session has summarized the configuration it read or opened.
  emit documentChanged(TDocumentPart::Config);
  if (Info().IsRead) {
    ApplyConfigToParams();
    PrepareForKind();
  }
  EnableForm();
}

void TSessionAdapter::ParamsChanged() { emit documentChanged(TDocumentPart::Params); }

void TSessionAdapter::InstallDocument(std::unique_ptr<TXmlTree> doc) {
  svc_->InstallDocument(std::move(doc));
  emit documentChanged(TDocumentPart::Image);  // whoever held the old document lets go
  ConfigChanged();
  if (Info().IsRead) ParamsChanged();
}

void TSessionAdapter::ApplyConfigToParams() { ApplyConfigToParamList(Document(), Params()); }

// ---- operations ---------------------------------------------------------------------------

void TSessionAdapter::RunOperation(const QString& title, const std::function<void(IProgressSink*)>& op, bool marquee) {
  runner_->Run(title, op, marquee);
}

void TSessionAdapter::RetitleProgress(const QString& title, bool marquee) { runner_->Retitle(title, marquee); }

TWriteOptions TSessionAdapter::WriteOptions() { return runner_->WriteOptions(); }

TfProgress* TSessionAdapter::Progress() const { return runner_->Progress(); }

void TSessionAdapter::WatchPort() {
  if (!state_.setupMode) return;
  const std::string gone = svc_->PortGone();
  if (gone.empty()) return;
  ReportError(QString::fromStdString(gone));
  emit deviceLost();
}

// ---- waiting for the device ---------------------------------------------------------------

void TSessionAdapter::WhenIdle(std::function<void(bool)> then) {
  emit cardWatchEnds();
  svc_->WhenIdle(std::move(then));
}

void TSessionAdapter::WhenReady(std::function<void()> then) {
  WhenIdle([this, then = std::move(then)](bool idle) {
    if (idle) then();
    else ReportError(kDeviceBusyText);
  });
}

void TSessionAdapter::ShowPage(TPage page) {
  // The card watch ends with every page change, before the new page starts
  // a loop of its own.
  emit cardWatchEnds();
  state_.page = page;
  emit pageShown(page);
}

void TSessionAdapter::LoopEnded() {
  if (!state_.closing) return;
  // Not from inside the loop's own callback: closing lets the loop go.
  QTimer::singleShot(0, this, [this] { emit readyToClose(); });
}

}  // namespace kelmar::ui
