// "Журнал изменений": the entries of the user's journal with their values,
// the filters, the CSV export of what is shown, and a snapshot opened from an
// entry as an image in view mode.
#include <QCheckBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include "model/journal.h"
#include "tests/ui/gui_fixture.h"
#include "ui/session_adapter.h"
#include "ui/dialogs/journal_dialog.h"

namespace kelmar::ui {

using namespace testing;

class JournalDialogTest : public QObject {
  Q_OBJECT

  static TJournalEntry Entry(std::int64_t id, const char* time, const char* operation,
                             std::vector<TChangeValue> values, const char* snapshot = "") {
    TJournalEntry e;
    e.time = time;
    e.kind = "740";
    e.deviceId = id;
    e.port = "/dev/ttyUSB0";
    e.frontEnd = "GUI";
    e.operation = operation;
    e.values = std::move(values);
    e.snapshot = snapshot;
    return e;
  }

  static int Rows(const TfJournal& d) { return d.tEntries->topLevelItemCount(); }

 private slots:
  void initTestCase() { PrivateHome(); }

  // Each filter narrows the shown entries; the values hang under their entry.
  void filtersNarrowTheEntries() {
    QTemporaryDir dir;
    TJournal journal((dir.path() + "/journal.sqlite").toStdString());
    QVERIFY(journal.Ok());
    const std::int64_t a = journal.Begin(Entry(1638, "2026-11-02 09:00:00", "Запись параметра",
                                               {{"111", "111.-7.1", "3", "3"}, {"110", "110.-7.1", "2", "5"}}));
    journal.Finish(a, kJournalDone);
    journal.Begin(Entry(2000, "2026-12-10 15:30:00", "Восстановление образа", {{"222", "222.0.1", "1", "4"}}));
    const std::int64_t c = journal.Begin(Entry(1638, "2026-12-12 08:00:00", "Запись конфигурации", {}));
    journal.Finish(c, "Нет ответа от устройства");

    TfJournal d(journal, nullptr);
    QCOMPARE(Rows(d), 3);
    QCOMPARE(d.tEntries->topLevelItem(0)->text(5), QString("Запись конфигурации"));
    // The change first; what was written unchanged only counted, until asked for.
    QTreeWidgetItem* first = d.tEntries->topLevelItem(2);
    QCOMPARE(first->childCount(), 2);
    QCOMPARE(first->child(0)->text(0), QString("Минимальная доза отпуска (сторона 1): 2 → 5 л"));
    QVERIFY(first->child(0)->font(0).bold());
    QCOMPARE(first->child(1)->text(0), QString("ещё 1 значение без изменений"));
    d.cbAllValues->setChecked(true);
    first = d.tEntries->topLevelItem(2);
    QCOMPARE(first->childCount(), 2);
    QCOMPARE(first->child(1)->text(0), QString("Счетчик включений (сторона 1): 3 → 3"));
    QVERIFY(!first->child(1)->font(0).bold());
    d.cbAllValues->setChecked(false);
    QCOMPARE(d.tEntries->topLevelItem(1)->text(6), QString("не завершено"));

    struct Case {
      const char* what;
      std::function<void()> set;
      int rows;
    };
    const Case cases[] = {
        {"by ID", [&] { d.eId->setText("1638"); }, 2},
        {"by text in a value", [&] { d.eText->setText("222.0"); }, 1},
        {"by text in the result", [&] { d.eText->setText("Нет ответа"); }, 1},
        {"by period",
         [&] {
           d.deFrom->setDate(QDate(2026, 12, 1));
           d.deTo->setDate(QDate(2026, 12, 10));
           d.cbPeriod->setChecked(true);
         },
         1},
    };
    for (const Case& c : cases) {
      d.eId->clear();
      d.eText->clear();
      d.cbPeriod->setChecked(false);
      c.set();
      QVERIFY2(Rows(d) == c.rows, c.what);
    }
  }

  // The export holds exactly the shown rows, one a value, readable by a
  // spreadsheet: a text with the separator or a quote stays one field.
  void exportWritesTheShownRows() {
    QTemporaryDir dir;
    TJournal journal((dir.path() + "/journal.sqlite").toStdString());
    journal.Begin(Entry(7, "2026-12-01 10:00:00", "Запись регистра", {{"", "", "", "C2 R102.-7.1 \"9\"; 8"}}));
    journal.Begin(Entry(8, "2026-12-02 10:00:00", "Запись параметра",
                        {{"110", "110.-7.1", "2", "5"}, {"110", "110.-7.2", "2", "6"}}));
    TfJournal d(journal, nullptr);
    d.eId->setText("8");
    const QString file = dir.path() + "/out.csv";
    QVERIFY(d.ExportTo(file));
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
    const QStringList lines = QString::fromUtf8(bytes.mid(3)).split("\r\n", Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 3);  // the heading and entry 8's two values
    QVERIFY(lines[1].contains(";110;110.-7.1;2;5;"));

    d.eId->setText("7");
    QVERIFY(d.ExportTo(file));
    QFile again(file);
    QVERIFY(again.open(QIODevice::ReadOnly));
    QVERIFY2(again.readAll().contains(";\"C2 R102.-7.1 \"\"9\"\"; 8\";"), "the field is quoted whole");
    // A folder in the file's place is told, not replaced.
    QVERIFY(QDir(dir.path()).mkdir("folder.csv"));
    AnswerNextBox(QMessageBox::Ok);
    QVERIFY(!d.ExportTo(dir.path() + "/folder.csv"));
    QVERIFY(QFileInfo(dir.path() + "/folder.csv").isDir());
  }

  // From the window: the menu opens the journal; an entry's snapshot opens
  // as an image in view mode.
  void snapshotOpensInViewMode() {
    SimDevice sim;
    TfMain w(QuietOptions());
    w.show();
    QVERIFY(ConnectTo(w, sim.Path()));
    QTemporaryDir dir;
    const QString image = dir.path() + "/snapshot.dev";
    w.SaveImageToFile(image);
    QVERIFY(WaitFor([&] { return w.StatusText() == "Образ устройства сохранен в файл" && w.Session().Service().DeviceIdle(); }, 60000));
    {
      TJournal other(TJournal::DefaultPath());
      other.Begin(Entry(w.Widgets().eID->text().toLongLong(), "2026-12-13 10:00:00", "Восстановление образа", {},
                        image.toUtf8().constData()));
    }
    w.Widgets().miJournal->trigger();
    TfJournal* d = w.JournalDialog();
    QVERIFY(d && d->isVisible());
    // Opened while connected: the connected device's entries and report, the
    // first entry current (its focus shows before any arrow is pressed), none
    // picked yet.
    QCOMPARE(d->eId->text(), w.Widgets().eID->text());
    QVERIFY(d->bReport->isEnabled());
    QVERIFY(d->tEntries->topLevelItem(0));
    QCOMPARE(d->tEntries->currentItem(), d->tEntries->topLevelItem(0));
    QVERIFY(!d->bOpenSnapshot->isEnabled());
    d->tEntries->topLevelItem(0)->setSelected(true);
    QVERIFY(d->bOpenSnapshot->isEnabled());
    d->bOpenSnapshot->click();
    QVERIFY(w.ViewMode());
    QCOMPARE(w.StatusText(), QString("Образ устройства открыт"));
  }
};

}  // namespace kelmar::ui

QTEST_MAIN(kelmar::ui::JournalDialogTest)
#include "journal_dialog_test.moc"
