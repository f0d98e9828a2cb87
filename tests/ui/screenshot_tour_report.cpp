// The tour's report part: after a restore (its snapshot gives the device's
// data), "Журнал изменений" → "Отчёт..." for the device: the report dialog,
// the print preview, and the first pages of the saved PDF as pdftoppm
// renders them.
#include <QLineEdit>
#include <QPrintPreviewDialog>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>

#include "image/xml_tree.h"
#include "tests/ui/gui_fixture.h"
#include "tests/ui/tour_support.h"
#include "ui/dialogs/journal_dialog.h"
#include "ui/dialogs/report_dialog.h"

using namespace kelmar;
using namespace kelmar::ui;
using namespace kelmar::ui::testing;
using namespace kelmar::ui::testing::tour;

namespace {

// Clears the status line, saves, then waits up to 60 s for the "saved" text with the device idle.
bool Saved(TfMain& w, const QString& file) {
  w.ShowInfo("");
  w.SaveImageToFile(file);
  return WaitFor([&] { return w.StatusText() == "Образ устройства сохранен в файл" && w.Session().Service().DeviceIdle(); }, 60000);
}

bool Changed(const QString& from, const QString& to) {
  TXmlTree image;
  std::string error;
  if (!image.LoadFromFile(from.toStdString(), error)) return false;
  // Sets the first value of parameter 110 to "7", so the restore has one value to write.
  SetElementText(TXmlTree::ParValues(image.ParByCode("110"))[0], "7");
  return image.SaveToFile(to.toStdString(), error);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  Begin();
  PrivateHome();
  QTemporaryDir dir;

  sim::TDeviceOptions options;
  // A device with four sides of four nozzles each.
  options.sides = 4;
  options.nozzlesPerSide = 4;
  SimDevice sim(options);
  TfMain w(QuietOptions());
  ShowConnected(w, sim.Path(), QSize(900, 600));
  const QString a = dir.path() + "/a.dev", b = dir.path() + "/b.dev";
  if (!Saved(w, a) || !Changed(a, b) || !w.OpenImageFile(b)) Fail("образ не подготовлен");
  AnswerRestoreQuestion();
  w.Widgets().tbRestore->trigger();
  if (!WaitFor([&] { return !w.ViewMode() && ReReadAfter(w, "Образ успешно записан в устройство", "Образ устройства считан"); },
               60000))
    Fail("образ не записан");

  w.Widgets().miJournal->trigger();
  TfJournal* journal = w.JournalDialog();
  // Entering the simulated device's id in the filter is what the report button is checked against
  // next.
  journal->eId->setText(QString::number(sim.device.Options().id));
  if (!journal->bReport->isEnabled()) Fail("отчёт недоступен при выбранном устройстве");
  journal->bReport->click();
  TfReport* report = journal->ReportDialog();
  // Without a dialog there is nothing left to drive, so the run ends here instead of using a null
  // pointer.
  if (!report) {
    Fail("окно отчёта не открыто");
    return End();
  }
  report->eStation->setText("АЗС №12, Тверь, Московское ш., 5");
  report->eTechnician->setText("Петров П. П.");
  Shot(report, "55-report-dialog");

  QPrintPreviewDialog* preview = report->Preview();
  // The screenshot is taken only when a preview exists and shows within 10 s, and the preview is
  // closed only if it exists.
  if (!preview || !WaitFor([&] { return preview->isVisible(); }, 10000)) Fail("просмотр не показан");
  else Shot(preview, "55a-report-preview");
  if (preview) preview->close();

  const QString pdf = dir.path() + "/report.pdf";
  if (!report->SavePdfTo(pdf)) Fail("отчёт не сохранён");
  // Pages are rendered only when a screenshot folder is set.
  if (!Folder().isEmpty()) {
    QProcess render;
    // pdftoppm renders pages 1 to 2 at 80 dpi as PNG files named with the given prefix in that
    // folder.
    render.start("pdftoppm", {"-r", "80", "-png", "-f", "1", "-l", "2", pdf, Folder() + "/55b-report-page"});
    // A timeout after 60 s or a nonzero exit code counts as a failure.
    if (!render.waitForFinished(60000) || render.exitCode() != 0) Fail("страницы отчёта не нарисованы (pdftoppm)");
  }
  report->close();
  journal->close();
  w.Shutdown();
  return End();
}
