// The image commands against the simulator: save (the chain), open (menu
// form, drop), view mode, write with read-back, the comparison, and the
// traps: a failed open keeps the device's document, leaving view mode keeps
// the device's kind.
#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QUrl>

#include <fstream>

#include "image/xml_tree.h"
#include "parsinfo/param_list.h"
#include "ui/session_adapter.h"
#include "values/orx_values.h"
#include "tests/ui/gui_fixture.h"
#include "ui/dialogs/compare_dialog.h"
#include "ui/pages/config_page.h"

namespace kelmar::ui {

using namespace testing;

class ImageCommandsTest : public QObject {
  Q_OBJECT

  // Connected to the simulator, nothing read yet.
  struct Session {
    Session() {
      w.show();
      ok = ConnectTo(w, sim.Path());
    }
    QString File(const char* name) const { return dir.path() + "/" + name; }
    bool Save(const QString& file) {
      w.ShowInfo("");
      w.SaveImageToFile(file);
      return WaitFor([&] { return w.StatusText() == "Образ устройства сохранен в файл" && w.Session().Service().DeviceIdle(); },
                     60000);
    }
    TorxValue SideAddr1() { return sim.device.Value(orxRegCreate(102, {8, 1})).at(0); }
    // The device's image saved, then saved again as name with the first value
    // of parameter code set to value (signed anew), and opened.
    bool OpenChanged(const char* code, const char* value, const char* name) {
      if (!Save(File("a.dev"))) return false;
      TXmlTree image;
      std::string error;
      if (!image.LoadFromFile(File("a.dev").toStdString(), error)) return false;
      SetElementText(TXmlTree::ParValues(image.ParByCode(code))[0], value);
      return image.SaveToFile(File(name).toStdString(), error) && w.OpenImageFile(File(name));
    }

    QTemporaryDir dir;
    SimDevice sim;
    TfMain w{QuietOptions()};
    bool ok = false;
  };

  static void Drop(TfMain& w, const QStringList& files) {
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& f : files) urls << QUrl::fromLocalFile(f);
    data.setUrls(urls);
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // Straight to the window's handler: the application passes a drop on
    // only inside a drag it has seen begin.
    static_cast<QObject&>(w).event(&drop);
    QApplication::processEvents();
  }

 private slots:
  void initTestCase() { PrivateHome(); }

  // One save from a fresh connection reads the configuration and all
  // parameters and writes the file (".dev" added); a second save writes at
  // once. Opened, the image is shown in view mode; written back, the view is
  // left and the device is read again.
  void saveOpenAndWriteBack() {
    Session s;
    QVERIFY(s.ok);
    QVERIFY(s.w.Widgets().miBackup->isEnabled());
    QVERIFY(s.Save(s.File("a")));
    QVERIFY(QFile::exists(s.File("a.dev")));
    QVERIFY(s.w.Session().Info().IsRead);
    QVERIFY(s.w.Params().IsRead());
    const int requests = s.sim.device.RequestsSeen();
    QVERIFY(s.Save(s.File("b.dev")));
    QCOMPARE(s.sim.device.RequestsSeen(), requests);  // nothing read again
    QCOMPARE(s.w.SaveFileName(), s.File("b.dev"));

    s.sim.device.SetValue(orxRegCreate(102, {8, 1}), {TorxValue::Int(9)});
    QVERIFY(s.w.OpenImageFile(s.File("a.dev")));
    QVERIFY(s.w.ViewMode());
    QCOMPARE(s.w.StatusText(), QString("Образ устройства открыт"));
    QVERIFY(s.w.Widgets().lViewMode->isVisible());
    QVERIFY(s.w.Widgets().tbExit->isVisible());
    QVERIFY(s.w.Widgets().tbRestore->isVisible() && s.w.Widgets().tbRestore->isEnabled());
    QVERIFY(!s.w.Widgets().miBackup->isEnabled());
    QVERIFY(s.w.Params().IsRead());

    // The question names the device and what will change.
    QString asked;
    AnswerRestoreQuestion(&asked);
    s.w.Widgets().tbRestore->trigger();
    QVERIFY(WaitFor([&] { return !s.w.ViewMode() && ReReadAfter(s.w, "Образ успешно записан в устройство",
                                                                 "Образ устройства считан"); },
                    60000));
    QCOMPARE(s.SideAddr1(), TorxValue::Int(1));
    QVERIFY(s.w.SaveFileName().isEmpty());
    QVERIFY2(asked.startsWith("Записать образ в устройство Орвекс-740 (ID "), qPrintable(asked));
    QVERIFY2(asked.contains("будет записана конфигурация"), qPrintable(asked));
    QVERIFY(s.sim.device.RequestsSeen() > requests);
    // Read back from the device: a fresh, unsigned document with its values.
    QVERIFY(s.w.Session().Info().IsRead);
    QVERIFY(s.w.Params().IsRead());
    QVERIFY(!kelmar::TSessionInternal::Connection(s.w.Session().Service()).Driver().XmlTree()->Root().attribute("Sign"));
    QCOMPARE(kelmar::TSessionInternal::Connection(s.w.Session().Service()).Driver().XmlTree()->Sides().at(0).attribute("addr").as_int(), 1);
  }

  // Exactly the value changed on the device is listed, before anything is
  // written; the image stays as it is.
  void compareListsTheChangedParameter() {
    Session s;
    QVERIFY(s.ok);
    QVERIFY(!s.w.Widgets().miCompare->isEnabled());
    QVERIFY(s.Save(s.File("a.dev")));
    s.sim.device.SetValue(orxRegCreate(110, {8, 2}), {TorxValue::Currency({770000})});
    QVERIFY(s.w.OpenImageFile(s.File("a.dev")));
    QVERIFY(s.w.Widgets().miCompare->isEnabled());
    s.w.Widgets().miCompare->trigger();
    QVERIFY(WaitFor([&] { return s.w.CompareDialog()->isVisible() && s.w.Session().Service().DeviceIdle(); }, 60000));
    QTableWidget* t = s.w.CompareDialog()->tDiffs;
    QCOMPARE(t->rowCount(), 1);
    QVERIFY(t->item(0, 0)->text().startsWith("110"));
    QCOMPARE(t->item(0, 1)->text(), QString("110.-7.2"));
    QCOMPARE(t->item(0, 3)->text(), QString("77"));
    QVERIFY(t->item(0, 2)->text() != "77");
    QVERIFY(s.w.ViewMode());
    QCOMPARE(s.sim.device.Value(orxRegCreate(110, {8, 2})).at(0), TorxValue::Currency({770000}));
    s.w.CompareDialog()->close();
  }

  // A damaged or foreign file is refused in the warning box and never takes
  // the place of the device's data: a save afterwards is this device's.
  void failedOpenKeepsTheDevicesDocument() {
    Session s;
    QVERIFY(s.ok);
    QVERIFY(s.Save(s.File("a.dev")));
    TXmlTree foreign;
    std::string error;
    QVERIFY(foreign.LoadFromFile(s.File("a.dev").toStdString(), error));
    foreign.SetID(4242);
    foreign.SetDevTypeName("557");
    QVERIFY(foreign.SaveToFile(s.File("foreign.dev").toStdString(), error));
    {
      // This kind, but changed after signing.
      foreign.SetDevTypeName("740");
      std::ofstream damaged(s.File("damaged.dev").toStdString());
      foreign.Xml().save(damaged);
    }
    const struct {
      const char* file;
      const char* text;
    } cases[] = {{"damaged.dev", "Файл образа поврежден или изменен"},
                 {"foreign.dev", "Выбранный образ не соответствует данному типу устройства"}};
    for (const auto& c : cases) {
      QString text;
      AnswerNextBox(QMessageBox::Ok, &text);
      QVERIFY(!s.w.OpenImageFile(s.File(c.file)));
      QCOMPARE(text, QString(c.text));
      QVERIFY(!s.w.ViewMode());
      QCOMPARE(kelmar::TSessionInternal::Connection(s.w.Session().Service()).Driver().XmlTree()->ID(), static_cast<std::int64_t>(s.sim.device.Options().id));
      QVERIFY(s.w.Session().Info().IsRead);
    }
    QVERIFY(s.Save(s.File("b.dev")));
    TXmlTree saved;
    // While viewing, a failed open leaves view mode and forgets the image.
    QVERIFY(s.w.OpenImageFile(s.File("b.dev")));
    AnswerNextBox(QMessageBox::Ok);
    QVERIFY(!s.w.OpenImageFile(s.File("damaged.dev")));
    QVERIFY(!s.w.ViewMode());
    QVERIFY(!s.w.Session().Info().IsRead);
    QVERIFY(kelmar::TSessionInternal::Connection(s.w.Session().Service()).Driver().XmlTree()->Sides().empty());
    QVERIFY(saved.LoadFromFile(s.File("b.dev").toStdString(), error));
    QCOMPARE(saved.ID(), static_cast<std::int64_t>(s.sim.device.Options().id));
    QCOMPARE(saved.DevTypeName(), std::string("740"));
  }

  // Only one dropped ".dev" file opens; two files, or another kind of file, do nothing.
  void dropOpensOneDevFile() {
    Session s;
    QVERIFY(s.ok);
    QVERIFY(s.Save(s.File("a.dev")));
    QFile::copy(s.File("a.dev"), s.File("b.DEV"));
    QFile::copy(s.File("a.dev"), s.File("a.txt"));
    Drop(s.w, {s.File("a.dev"), s.File("b.DEV")});
    Drop(s.w, {s.File("a.txt")});
    QVERIFY(!s.w.ViewMode());
    Drop(s.w, {s.File("b.DEV")});
    QVERIFY2(WaitFor([&] { return s.w.ViewMode(); }), qPrintable(s.w.StatusText()));
  }

  // Leaving view mode gives the window back the connected device's kind, so
  // closing still returns the "740" to working mode.
  void exitViewThenCloseLeavesSetupMode() {
    Session s;
    QVERIFY(s.ok);
    QVERIFY(s.Save(s.File("a.dev")));
    QVERIFY(s.w.OpenImageFile(s.File("a.dev")));
    s.w.Widgets().tbExit->trigger();
    QVERIFY(!s.w.ViewMode());
    QCOMPARE(s.w.StatusText(), QString("Выход из режима просмотр образа"));
    QCOMPARE(s.w.Session().Info().CurDev, dv740);
    QVERIFY(!s.w.Session().Info().IsRead);
    QVERIFY(s.sim.device.SetupMode());
    s.w.close();
    QVERIFY(WaitFor([&] { return !s.w.isVisible(); }));
    QVERIFY(!s.sim.device.SetupMode());
    s.w.Shutdown();
  }

  // A value that is no number refuses the whole image before the device hears
  // anything (no configuration written, no restart).
  void badValueRefusesTheImageBeforeAnyWrite() {
    Session s;
    QVERIFY(s.ok);
    QVERIFY(s.OpenChanged("110", "1x1", "bad.dev"));
    QVERIFY(WaitFor([&] { return s.w.Session().Service().DeviceIdle(); }));
    const int before = s.sim.device.RequestsSeen();
    s.w.Widgets().tbRestore->trigger();
    QVERIFY(WaitFor([&] { return !s.w.ViewMode(); }));
    QVERIFY2(s.w.StatusText().contains("1x1"), qPrintable(s.w.StatusText()));
    QCOMPARE(s.sim.device.RequestsSeen(), before);
  }

  // Before a restore the device's own values are saved as a snapshot, linked
  // from the restore's journal entry; the snapshot holds the value the device
  // had, the device the image's.
  void restoreTakesASnapshotFirst() {
    Session s;
    QVERIFY(s.ok);
    QVERIFY(s.OpenChanged("110", "7", "c.dev"));
    AnswerRestoreQuestion();
    s.w.Widgets().tbRestore->trigger();
    QVERIFY(WaitFor([&] { return !s.w.ViewMode() && ReReadAfter(s.w, "Образ успешно записан в устройство",
                                                                 "Образ устройства считан"); },
                    60000));
    const auto entries = s.w.Session().Journal().List({});
    QVERIFY(!entries.empty());
    QCOMPARE(entries[0].operation, std::string("Восстановление образа"));
    QVERIFY(!entries[0].snapshot.empty());
    TXmlTree snapshot, saved;
    std::string error;
    QVERIFY2(snapshot.LoadFromFile(entries[0].snapshot, error), error.c_str());
    QVERIFY(saved.LoadFromFile(s.File("a.dev").toStdString(), error));
    const std::string was = TXmlTree::ParValues(saved.ParByCode("110"))[0].text().get();
    QVERIFY(was != "7");
    QCOMPARE(std::string(TXmlTree::ParValues(snapshot.ParByCode("110"))[0].text().get()), was);
    const auto written = std::find_if(entries[0].values.begin(), entries[0].values.end(),
                                      [](const TChangeValue& v) { return v.code == "110"; });
    QVERIFY(written != entries[0].values.end());
    QCOMPARE(written->oldValue, was);
    QCOMPARE(written->newValue, std::string("7"));
  }

  // Without a snapshot the technician decides; "Нет" writes nothing.
  void aSnapshotThatCannotBeMadeAsksFirst() {
    const QString blocker = PrivateHome().path() + "/Orvex/Kelmar740/snapshots";
    QDir().rename(blocker, blocker + ".kept");
    QVERIFY(QDir().mkpath(PrivateHome().path() + "/Orvex/Kelmar740"));
    { QFile f(blocker); QVERIFY(f.open(QIODevice::WriteOnly)); }
    Session s;
    QVERIFY(s.ok);
    QVERIFY(s.OpenChanged("110", "7", "d.dev"));
    const auto before = s.w.Session().Journal().List({}).size();
    QString asked;
    AnswerNextBox(QMessageBox::No, &asked);
    s.w.Widgets().tbRestore->trigger();
    QVERIFY(WaitFor([&] { return !asked.isEmpty() && s.w.Session().Service().DeviceIdle(); }, 60000));
    QFile::remove(blocker);
    QDir().rename(blocker + ".kept", blocker);
    QVERIFY2(asked.startsWith("Не удалось сохранить снимок устройства: "), qPrintable(asked));
    QVERIFY2(asked.endsWith("\nЗаписать без снимка?"), qPrintable(asked));
    QVERIFY2(asked.contains("Снимки устройства хранятся в папке "), qPrintable(asked));
    QCOMPARE(s.w.Session().Journal().List({}).size(), before);
    QVERIFY(s.w.ViewMode());
  }

  // "Нет" to the restore question writes nothing; the image stays on view.
  void declinedRestoreWritesNothing() {
    Session s;
    QVERIFY(s.ok);
    QVERIFY(s.OpenChanged("110", "7", "e.dev"));
    const auto before = s.w.Session().Journal().List({}).size();
    QString asked;
    AnswerNamedBox("restoreQuestion", QMessageBox::No, &asked);
    s.w.Widgets().tbRestore->trigger();
    QVERIFY(WaitFor([&] { return !asked.isEmpty() && s.w.Session().Service().DeviceIdle() && !s.w.Session().Busy(); }, 60000));
    QVERIFY2(asked.contains("Будет записано значений: 1 из "), qPrintable(asked));
    QCOMPARE(s.w.Session().Journal().List({}).size(), before);
    QVERIFY(s.w.ViewMode());
  }

  // A failed write leaves view mode too and says why.
  void failedWriteLeavesViewMode() {
    Session s;
    QVERIFY(s.ok);
    QVERIFY(s.OpenChanged("55", "9", "other.dev"));
    AnswerRestoreQuestion();
    s.w.Widgets().tbRestore->trigger();
    QVERIFY(WaitFor([&] { return !s.w.ViewMode() && s.w.Session().Service().DeviceIdle(); }));
    QCOMPARE(s.w.StatusText(), QString("Выбранный образ не соответствует данному типу устройства (PrVar)"));
  }
};

}  // namespace kelmar::ui

QTEST_MAIN(kelmar::ui::ImageCommandsTest)
#include "image_commands_test.moc"
