// The tour's journal part: the journal of changes after a restore (its
// snapshot linked, the values under the entry), filtered, and the question
// asked when no snapshot can be made before a write.
#include <QAction>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTreeWidget>

#include "image/xml_tree.h"
#include "tests/ui/gui_fixture.h"
#include "tests/ui/tour_support.h"
#include "ui/dialogs/journal_dialog.h"

using namespace kelmar;
using namespace kelmar::ui;
using namespace kelmar::ui::testing;
using namespace kelmar::ui::testing::tour;

namespace {

// Clears the status line first, so the wait cannot pass on an earlier "saved" message. It then
// waits up to 60 s for that text and for the device to be idle.
bool Saved(TfMain& w, const QString& file) {
  w.ShowInfo("");
  w.SaveImageToFile(file);
  return WaitFor([&] { return w.StatusText() == "Образ устройства сохранен в файл" && w.Session().Service().DeviceIdle(); }, 60000);
}

// The image with one value of parameter 110 changed, signed anew.
bool Changed(const QString& from, const QString& to) {
  TXmlTree image;
  std::string error;
  if (!image.LoadFromFile(from.toStdString(), error)) return false;
  // Takes the first value of parameter 110 by index without a check, so the saved image must hold
  // that parameter with at least one value.
  SetElementText(TXmlTree::ParValues(image.ParByCode("110"))[0], "7");
  return image.SaveToFile(to.toStdString(), error);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  Begin();
  PrivateHome();
  QTemporaryDir dir;

  SimDevice sim;
  TfMain w(QuietOptions());
  ShowConnected(w, sim.Path(), QSize(900, 600));
  const QString a = dir.path() + "/a.dev", b = dir.path() + "/b.dev";
  // The steps run in order and stop at the first failure: save the device to a, write the edited
  // copy b, then open b.
  if (!Saved(w, a) || !Changed(a, b) || !w.OpenImageFile(b)) Fail("образ не подготовлен");
  // The answer is registered before the restore is triggered, so the question box it raises is
  // photographed and answered Yes.
  AnswerNamedBox("restoreQuestion", QMessageBox::Yes, nullptr, [](QMessageBox* box) { Shot(box, "50c-restore-question"); });
  w.Widgets().tbRestore->trigger();
  // Passes once view mode has ended and the device was re-read after the write.
  if (!WaitFor([&] { return !w.ViewMode() && ReReadAfter(w, "Образ успешно записан в устройство", "Образ устройства считан"); },
               60000))
    Fail("образ не записан");

  w.Widgets().miJournal->trigger();
  TfJournal* journal = w.JournalDialog();
  journal->resize(900, 420);
  // The tree is expanded and its first entry selected, so the screenshot shows the values under
  // each entry.
  journal->tEntries->expandAll();
  journal->tEntries->setCurrentItem(journal->tEntries->topLevelItem(0));
  // The value the restore changed, among all it wrote.
  const auto changed = journal->tEntries->findItems("^(Минимальная доза отпуска|Параметр 110) \\(сторона 1\\)",
                                                    Qt::MatchRegularExpression | Qt::MatchRecursive);
  // If the changed value is found, it is scrolled to the middle of the view so it appears in the
  // screenshot.
  if (changed.isEmpty()) Fail("изменённое значение не показано");
  else journal->tEntries->scrollToItem(changed.front(), QAbstractItemView::PositionAtCenter);
  Shot(journal, "50-journal-after-restore");
  journal->eText->setText("110.-7.1");
  // Expanded again after the filter text is set, so the screenshot shows the values under the
  // remaining entries.
  journal->tEntries->expandAll();
  Shot(journal, "50a-journal-filtered");
  journal->close();

  // No snapshot can be made: the technician is asked before anything is written.
  const QString snapshots = PrivateHome().path() + "/Orvex/Kelmar740/snapshots";
  // The snapshots folder is moved aside, and a plain file is left at its path, so no snapshot
  // folder can be made there.
  QDir().rename(snapshots, snapshots + ".kept");
  {
    QFile blocker(snapshots);
    // The scope closes the file at once; only the empty file at the folder's path is needed.
    blocker.open(QIODevice::WriteOnly);
  }
  if (!w.OpenImageFile(b)) Fail("образ не открыт");
  bool shot = false;
  // A 20 ms timer looks for any visible message box among the top-level windows, photographs it,
  // answers No so nothing is written, and stops itself.
  auto* look = new QTimer(&app);
  look->setInterval(20);
  QObject::connect(look, &QTimer::timeout, [&] {
    for (QWidget* top : QApplication::topLevelWidgets())
      if (auto* box = qobject_cast<QMessageBox*>(top); box && box->isVisible()) {
        Shot(box, "50b-no-snapshot-question");
        box->button(QMessageBox::No)->click();
        shot = true;
        look->stop();
      }
  });
  look->start();
  w.Widgets().tbRestore->trigger();
  // Waits until the box has been answered and the device is idle again.
  if (!WaitFor([&] { return shot && w.Session().Service().DeviceIdle(); }, 60000)) Fail("вопрос о снимке не показан");
  // The blocking file is removed before the folder is renamed back, because the rename needs the
  // path to be free.
  QFile::remove(snapshots);
  QDir().rename(snapshots + ".kept", snapshots);

  w.Shutdown();
  return End();
}
