// TfReport: the service report of one device over a period ("Отчёт"): the
// station (remembered per device) and the technician (shared with the command
// line), then a print preview, printing, or a PDF file. The content comes from
// the session's report, the pages from report/.
#pragma once

#include <QDialog>

#include <optional>

#include "session/service_report.h"

class QLabel;
class QLineEdit;
class QPrintPreviewDialog;
class QPushButton;

namespace kelmar {
class TJournal;
}

namespace kelmar::ui {

class TfReport : public QDialog {
  Q_OBJECT
 public:
  TfReport(TJournal& journal, TReportRequest request, QWidget* owner);

  // The content as the fields now ask for it (and the names remembered);
  // nothing, with the reason shown, when it cannot be had.
  std::optional<TServiceReport> Content();
  // Opens the print preview (not modal); the dialog it opened.
  QPrintPreviewDialog* Preview();
  void Print();
  // The report as a PDF in the file; false (and told) when it cannot be written.
  bool SavePdfTo(const QString& file);

  QLineEdit* eStation;
  QLineEdit* eTechnician;
  QLabel* lPeriod;
  QPushButton* bPreview;
  QPushButton* bPrint;
  QPushButton* bSavePdf;

 private:
  void Tell(const QString& text);
  void SavePdfCommand();

  TJournal& journal_;
  TReportRequest request_;
  std::optional<TServiceReport> shown_;  // what the preview paints
};

}  // namespace kelmar::ui
