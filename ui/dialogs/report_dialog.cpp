/*
 * Builds the service-report dialog for one device. The fields are prefilled from the journal: the
 * station for request_.deviceId, and the technician setting. Preview, Print and PDF saving each
 * call Content, which copies the request, adds the trimmed field texts and builds the report. It
 * shows the error through Tell on failure and remembers the names on success. Preview keeps its
 * report in shown_ because its paint callback runs later; Print and SavePdfTo use a local copy.
 */
#include "ui/dialogs/report_dialog.h"


#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPageLayout>
#include <QPageSize>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPushButton>
#include <QVBoxLayout>

#include "model/journal.h"
#include "parsinfo/par_info.h"
#include "report/report_painter.h"
#include "ui/dialogs/file_dialogs.h"
#include "ui/widgets/field_keys.h"

namespace kelmar::ui {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// A4 portrait, with margins in millimetres: 15 on the left, 12 on the top, right and bottom.
void UseA4(QPrinter& printer) {
  printer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(15, 12, 12, 12),
                                    QPageLayout::Millimeter));
}

}  // namespace

TfReport::TfReport(TJournal& journal, TReportRequest request, QWidget* owner)
    : QDialog(owner), journal_(journal), request_(std::move(request)) {
  setObjectName("reportDialog");
  setWindowTitle("Сервисный отчёт");
  eStation = new QLineEdit(Q(journal_.Station(request_.deviceId)), this);
  eStation->setObjectName("eStation");
  eStation->setPlaceholderText("название и адрес АЗС");
  eTechnician = new QLineEdit(Q(journal_.Setting(kTechnicianSetting)), this);
  eTechnician->setObjectName("eTechnician");
  eTechnician->setPlaceholderText("фамилия, инициалы");
  // An empty since means the whole journal; otherwise the period reads "с <since> по <until>".
  const QString period = request_.since.empty()
                             ? QString("весь журнал")
                             : "с " + Q(request_.since) + " по " + Q(request_.until);
  lPeriod = new QLabel("ID " + QString::number(request_.deviceId) + ", " + period, this);
  lPeriod->setObjectName("lPeriod");

  auto* form = new QFormLayout;
  form->addRow("Устройство", lPeriod);
  auto* stationLabel = new QLabel("&АЗС", this);
  // The & mnemonics with buddies let Alt plus the letter focus the matching field.
  stationLabel->setBuddy(eStation);
  form->addRow(stationLabel, eStation);
  auto* technicianLabel = new QLabel("&Техник", this);
  technicianLabel->setBuddy(eTechnician);
  form->addRow(technicianLabel, eTechnician);

  bPreview = new QPushButton("&Просмотр...", this);
  bPreview->setObjectName("bPreview");
  bPrint = new QPushButton("П&ечать...", this);
  bPrint->setObjectName("bPrint");
  bSavePdf = new QPushButton("&Сохранить PDF...", this);
  bSavePdf->setObjectName("bSavePdf");
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  buttons->button(QDialogButtonBox::Close)->setText("Закрыть");
  buttons->addButton(bPreview, QDialogButtonBox::ActionRole);
  buttons->addButton(bPrint, QDialogButtonBox::ActionRole);
  buttons->addButton(bSavePdf, QDialogButtonBox::ActionRole);
  // Enter in either field opens the preview.
  bPreview->setDefault(true);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(buttons);
  setMinimumWidth(460);

  connect(bPreview, &QPushButton::clicked, this, [this] { Preview(); });
  connect(bPrint, &QPushButton::clicked, this, &TfReport::Print);
  connect(bSavePdf, &QPushButton::clicked, this, &TfReport::SavePdfCommand);
  // The Close button has the reject role, so it arrives as rejected.
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void TfReport::Tell(const QString& text) {
  QMessageBox box(QMessageBox::Warning, "Kelmar 740", text, QMessageBox::Ok, this);
  box.setObjectName("reportError");
  box.exec();
}

std::optional<TServiceReport> TfReport::Content() {
  // Working on a copy leaves request_ unchanged, so each call starts from the stored request plus
  // the current field text.
  TReportRequest r = request_;
  r.station = eStation->text().trimmed().toStdString();
  r.technician = eTechnician->text().trimmed().toStdString();
  std::string error;
  std::optional<TServiceReport> report = BuildServiceReport(journal_, r, ParsInfo(), error);
  if (!report) Tell(Q(error));
  // What was typed is remembered for the next report, in either program.
  else RememberReportNames(journal_, r);
  return report;
}

QPrintPreviewDialog* TfReport::Preview() {
  // shown_ is replaced on every preview. An older preview still open paints the newest content
  // when it repaints, and paints nothing if this build failed.
  shown_ = Content();
  if (!shown_) return nullptr;
  // The printer is on the heap because the preview outlives this call. WA_DeleteOnClose destroys
  // the preview when it closes, and its destroyed signal deletes the printer.
  auto* printer = new QPrinter(QPrinter::HighResolution);
  UseA4(*printer);
  auto* preview = new QPrintPreviewDialog(printer, this);
  preview->setObjectName("reportPreview");
  preview->setWindowTitle("Сервисный отчёт: просмотр");
  preview->setAttribute(Qt::WA_DeleteOnClose);
  connect(preview, &QObject::destroyed, [printer] { delete printer; });
  connect(preview, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter* p) {
    if (shown_) PaintServiceReport(*shown_, *p);
  });
  TurnPagesByKeys(preview);
  preview->resize(900, 1000);
  // open returns at once, so Preview hands back the dialog while it is showing.
  preview->open();
  return preview;
}

void TfReport::Print() {
  std::optional<TServiceReport> report = Content();
  if (!report) return;
  QPrinter printer(QPrinter::HighResolution);
  UseA4(printer);
  QPrintDialog dialog(&printer, this);
  dialog.setObjectName("reportPrint");
  if (dialog.exec() != QDialog::Accepted) return;
  // A zero result from PaintServiceReport is treated as a failed print and reported.
  if (PaintServiceReport(*report, printer) == 0) Tell("Не удалось напечатать отчёт: принтер недоступен");
}

bool TfReport::SavePdfTo(const QString& file) {
  std::optional<TServiceReport> report = Content();
  if (!report) return false;
  std::string error;
  // WriteServiceReportPdf fills error on failure, and Tell shows it.
  if (WriteServiceReportPdf(*report, file.toStdString(), error)) return true;
  Tell(Q(error));
  return false;
}

void TfReport::SavePdfCommand() {
  // The suggested name carries the device id: device 42 gives report-42.pdf.
  const QString name = "report-" + QString::number(request_.deviceId) + ".pdf";
  const QString file = AskSaveFile(this, "Сохранить отчёт", "saveReportDialog", "Документы PDF (*.pdf)", "pdf", name);
  // An empty name means the save was cancelled, so nothing is built or written.
  if (!file.isEmpty()) SavePdfTo(file);
}

}  // namespace kelmar::ui
