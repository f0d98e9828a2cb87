#include "ui/session_adapter.h"

#include <QCheckBox>
#include <QMessageBox>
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
  progress_ = new TfProgress(window);
  connect(this, &TSessionAdapter::progress, progress_, &TfProgress::ShowProgress);
  svc_->OnBusyChanged = [this](bool busy) {
    if (!busy) progress_->Complete();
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
  svc_->OnBusyChanged = nullptr;
  svc_->OnDeviceLost = nullptr;
  svc_->OnPortOpened = nullptr;
  svc_.reset();
}

const std::string& TSessionAdapter::LogFile() const { return svc_->Settings().logFile; }

TFormState TSessionAdapter::Form() { return EvalForm({fSetupMode, fViewMode, &Info()}); }

void TSessionAdapter::ClearLog(std::function<void()> cleared) {
  // Waiting for the device ends the card watch, as every wait does.
  if (svc_->ExchangeLogOpen()) emit cardWatchEnds();
  svc_->ClearExchangeLog(std::move(cleared));
}

// ---- state --------------------------------------------------------------------------------

void TSessionAdapter::SetSetupMode(bool on) {
  svc_->SetConnected(on);
  if (on == fSetupMode) return;
  fSetupMode = on;
  // The mode panel is told while the summary still names the kind.
  emit setupModeChanged(on);
  if (Info().CurDev == dv740 && !on) ClearDeviceData();
  EnableForm();
}

void TSessionAdapter::SetViewMode(bool on) {
  if (on == fViewMode) return;
  fViewMode = on;
  emit viewModeChanged(on);
  if (!on) {
    ClearDeviceData();
    // The window is the connected device's again, not the image's kind:
    // closing returns a "740" to working mode only when it knows the kind.
    if (fSetupMode) Info().CurDev = svc_->ConnectedKind();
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
  Document().Clear();
  Info().Clear();
  Params().Clear();
  emit documentChanged(TDocumentPart::Cleared);
}

void TSessionAdapter::ForgetConfig() {
  Info().Clear();
  emit documentChanged(TDocumentPart::Cleared);
}

void TSessionAdapter::ConfigChanged() {
  emit documentChanged(TDocumentPart::Config);  // the configuration page fills the summary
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

void TSessionAdapter::Report(const TProgressInfo& info) { emit progress(info); }

bool TSessionAdapter::Cancelled() { return progress_->Aborted(); }

void TSessionAdapter::RunOperation(const QString& title, const std::function<void(IProgressSink*)>& op, bool marquee) {
  progress_->Prepare(title, marquee, true);
  op(this);
  // An operation refused before it started, or one that came back at once,
  // leaves the dialog closed.
  if (svc_->Busy()) progress_->Execute();
  else progress_->Complete();
}

void TSessionAdapter::RetitleProgress(const QString& title, bool marquee) {
  progress_->Prepare(title, marquee, true);
  if (svc_->Busy()) progress_->Execute();
}

TWriteOptions TSessionAdapter::WriteOptions() {
  TWriteOptions options;
  // Another device's image is the technician's to decide: the restore
  // question names both IDs, its default "Нет".
  options.otherDevice = true;
  options.askWithoutSnapshot = [this](const std::string& why, std::function<void(bool)> answer) {
    // The progress dialog steps aside while the technician decides.
    progress_->hide();
    const std::filesystem::path folder = svc_->SnapshotFolderOfDevice();
    QMessageBox box(QMessageBox::Question, "Подтверждение",
                    QString::fromStdString(why + "\nСнимки устройства хранятся в папке " + PathText(folder) +
                                           ".\nБез снимка вернуть прежние значения устройства будет нельзя."
                                           "\nЗаписать без снимка?"),
                    QMessageBox::Yes | QMessageBox::No, window_);
    box.setObjectName("snapshotQuestion");
    // A safety copy is not given up by a stray Enter.
    box.setDefaultButton(QMessageBox::No);
    const bool write = box.exec() == QMessageBox::Yes;
    if (write && svc_->Busy()) progress_->Execute();
    answer(write);
  };
  // A restore names the device and what will change before its first write;
  // the box writes every value, equal or not.
  options.confirmRestore = [this](const TRestorePlan& plan, std::function<void(bool, bool)> answer) {
    progress_->hide();
    QMessageBox box(QMessageBox::Question, "Подтверждение", QString::fromStdString(RestoreQuestionText(*svc_, plan)),
                    QMessageBox::Yes | QMessageBox::No, window_);
    box.setObjectName("restoreQuestion");
    auto* all = new QCheckBox("Записать все значения образа, &даже совпадающие", &box);
    all->setObjectName("restoreAll");
    box.setCheckBox(all);
    box.setDefaultButton(QMessageBox::No);
    const bool write = box.exec() == QMessageBox::Yes;
    if (write && svc_->Busy()) progress_->Execute();
    answer(write, write && all->isChecked());
  };
  return options;
}

void TSessionAdapter::WatchPort() {
  if (!fSetupMode) return;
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
  fPage = page;
  emit pageShown(page);
}

void TSessionAdapter::LoopEnded() {
  if (!fClosing) return;
  // Not inside the completion: the worker waits for it to return.
  QTimer::singleShot(0, this, [this] { emit readyToClose(); });
}

}  // namespace kelmar::ui
