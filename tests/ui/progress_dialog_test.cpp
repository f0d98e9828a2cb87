// The progress dialog keeps a step that reached 100 % on screen for a moment
// (the device goes on at once): the next step's report and the closing wait.
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QTest>

#include "ui/dialogs/progress_dialog.h"

namespace kelmar::ui {

namespace {

TProgressInfo Report(int progress, const char* text) {
  TProgressInfo info;
  info.Progress = progress;
  info.Text = text;
  return info;
}

}  // namespace

class ProgressDialogTest : public QObject {
  Q_OBJECT

 private slots:
  void aCompleteStepStaysShownBeforeTheNextOne() {
    TfProgress dlg(nullptr);
    dlg.Prepare("Чтение", false, true);
    dlg.Execute();
    auto* bar = dlg.findChild<QProgressBar*>();
    QVERIFY(bar);
    dlg.ShowProgress(Report(40, "Чтение конфигурации"));
    QCOMPARE(bar->value(), 40);
    QElapsedTimer full;
    full.start();
    dlg.ShowProgress(Report(100, "Чтение конфигурации"));
    dlg.ShowProgress(Report(0, "Чтение параметров"));
    dlg.ShowProgress(Report(10, "Чтение параметров"));
    // The newest report comes after the hold, never before it.
    QVERIFY(QTest::qWaitFor([&] { return dlg.Text() == "Чтение параметров"; }, 5000));
    QVERIFY(full.elapsed() >= TfProgress::kCompleteHoldMs);
    QCOMPARE(bar->value(), 10);
  }

  void closingWaitsForTheHoldToo() {
    TfProgress dlg(nullptr);
    dlg.Prepare("Запись", false, true);
    dlg.Execute();
    QElapsedTimer full;
    full.start();
    dlg.ShowProgress(Report(100, "Запись параметров"));
    dlg.Complete();
    QVERIFY(QTest::qWaitFor([&] { return !dlg.isVisible(); }, 5000));
    QVERIFY(full.elapsed() >= TfProgress::kCompleteHoldMs);
    // A step that never reached 100 % closes at once.
    dlg.Prepare("Запись", false, true);
    dlg.Execute();
    dlg.ShowProgress(Report(50, "Запись параметров"));
    dlg.Complete();
    QVERIFY(!dlg.isVisible());
  }
};

}  // namespace kelmar::ui

QTEST_MAIN(kelmar::ui::ProgressDialogTest)
#include "progress_dialog_test.moc"
