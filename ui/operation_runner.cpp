#include "ui/operation_runner.h"

#include <QCheckBox>
#include <QMessageBox>
#include <QWidget>

#include <filesystem>

#include "common/path_text.h"
#include "session/service_session.h"
#include "ui/dialogs/progress_dialog.h"

namespace kelmar::ui {

TOperationRunner::TOperationRunner(TServiceSession& session, QWidget* window)
    : session_(session), window_(window), progress_(new TfProgress(window)) {}

void TOperationRunner::Report(const TProgressInfo& info) {
  if (OnProgress) OnProgress(info);
}

bool TOperationRunner::Cancelled() { return progress_->Aborted(); }

void TOperationRunner::Completed() { progress_->Complete(); }

void TOperationRunner::Run(const QString& title, const std::function<void(IProgressSink*)>& op, bool marquee) {
  progress_->Prepare(title, marquee, true);
  op(this);
  // An operation refused before it started, or one that came back at once,
  // leaves the dialog closed.
  if (session_.Busy()) progress_->Execute();
  else progress_->Complete();
}

void TOperationRunner::Retitle(const QString& title, bool marquee) {
  progress_->Prepare(title, marquee, true);
  if (session_.Busy()) progress_->Execute();
}

TWriteOptions TOperationRunner::WriteOptions() {
  TWriteOptions options;
  // Another device's image is the technician's to decide: the restore
  // question names both IDs, its default "Нет".
  options.otherDevice = true;
  options.askWithoutSnapshot = [this](const std::string& why, std::function<void(bool)> answer) {
    // The progress dialog steps aside while the technician decides.
    progress_->hide();
    const std::filesystem::path folder = session_.SnapshotFolderOfDevice();
    QMessageBox box(QMessageBox::Question, "Подтверждение",
                    QString::fromStdString(why + "\nСнимки устройства хранятся в папке " + PathText(folder) +
                                           ".\nБез снимка вернуть прежние значения устройства будет нельзя."
                                           "\nЗаписать без снимка?"),
                    QMessageBox::Yes | QMessageBox::No, window_);
    box.setObjectName("snapshotQuestion");
    // A safety copy is not given up by a stray Enter.
    box.setDefaultButton(QMessageBox::No);
    const bool write = box.exec() == QMessageBox::Yes;
    if (write && session_.Busy()) progress_->Execute();
    answer(write);
  };
  // A restore names the device and what will change before its first write;
  // the box writes every value, equal or not.
  options.confirmRestore = [this](const TRestorePlan& plan, std::function<void(bool, bool)> answer) {
    progress_->hide();
    QMessageBox box(QMessageBox::Question, "Подтверждение", QString::fromStdString(RestoreQuestionText(session_, plan)),
                    QMessageBox::Yes | QMessageBox::No, window_);
    box.setObjectName("restoreQuestion");
    auto* all = new QCheckBox("Записать &все значения образа, даже совпадающие", &box);
    all->setObjectName("restoreAll");
    box.setCheckBox(all);
    box.setDefaultButton(QMessageBox::No);
    const bool write = box.exec() == QMessageBox::Yes;
    if (write && session_.Busy()) progress_->Execute();
    answer(write, write && all->isChecked());
  };
  return options;
}

}  // namespace kelmar::ui
