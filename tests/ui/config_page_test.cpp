// The configuration page against the simulator: read, edit in place, toggle
// a nozzle, write and read back; conflicts block the write.
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include "values/orx_values.h"
#include "tests/ui/gui_fixture.h"
#include "ui/dialogs/progress_dialog.h"
#include "ui/pages/config_page.h"
#include "ui/pages/config_table_view.h"

namespace kelmar::ui {

using namespace testing;

class ConfigPageTest : public QObject {
  Q_OBJECT

  static QPoint Center(const TConfigTableView* view, const TDrawItem* item) {
    const TRectF r = view->Layout().Rect(*item);
    return QPoint(static_cast<int>(r.X + r.Width / 2), static_cast<int>(r.Y + r.Height / 2));
  }
  static QPoint CheckBox(const TConfigTableView* view, const TDrawItem* item) {
    const TRectF r = view->Layout().Rect(*item);
    return QPoint(static_cast<int>(r.X + 9), static_cast<int>(r.Y + r.Height / 2));
  }
  static TDrawSide& Row(TfMain& w, int num) {
    for (auto& s : w.frCfg()->Table().Sides())
      if (s->Num() == num) return *s;
    throw std::runtime_error("no such side");
  }
  static void TypeInto(TConfigTableView* view, const TDrawItem* cell, const QString& text) {
    QTest::mouseClick(view, Qt::LeftButton, {}, Center(view, cell));
    QVERIFY(view->Editor()->isVisible());
    view->Editor()->selectAll();
    QTest::keyClicks(view->Editor(), text);
    QTest::keyClick(view->Editor(), Qt::Key_Return);
  }
  // What the next list of configuration errors holds, read once it is up, then closed.
  struct ErrorList {
    QStringList items;
    int height = 0;
    bool scrolls = false;
  };
  static void ReadNextErrorList(TfrConfig* page, ErrorList& out) {
    QTimer::singleShot(0, page, [page, &out] {
      auto* box = page->findChild<QDialog*>("configErrors");
      QVERIFY(box && box->isVisible());
      auto* list = box->findChild<QListWidget*>("errorList");
      for (int i = 0; i < list->count(); ++i) out.items << list->item(i)->text();
      out.height = box->frameGeometry().height();
      out.scrolls = list->verticalScrollBar()->maximum() > 0;
      box->accept();
    });
  }
  // Shown, connected, active (focus moves only within the active window,
  // and the connection dialog took it) and the configuration read.
  static bool ShowActiveAndRead(TfMain& w, SimDevice& sim) {
    w.resize(900, 600);
    w.show();
    if (!ConnectTo(w, sim.Path())) return false;
    w.activateWindow();
    if (!QTest::qWaitForWindowActive(&w)) return false;
    w.frCfg()->bReadConfig->click();
    return WaitFor([&] { return ReadDone(w); });
  }

  static bool ReadDone(TfMain& w) { return w.StatusText() == "Конфигурация считана" && w.Session().Service().DeviceIdle(); }
  static std::vector<TorxValue> SideAddr(SimDevice& sim, int side) {
    return sim.device.Value(orxRegCreate(102, {8, side}));
  }

 private slots:
  void initTestCase() { PrivateHome(); }

  void readEditWriteAndConflicts() {
    SimDevice sim;
    TfMain w(QuietOptions());
    w.resize(900, 600);
    w.show();
    QVERIFY(ConnectTo(w, sim.Path()));
    TfrConfig* page = w.frCfg();
    TConfigTableView* view = page->View();
    QVERIFY(page->bReadConfig->isEnabled());
    QVERIFY(!page->bWriteConfig->isEnabled());
    page->bReadConfig->click();
    QVERIFY(WaitFor([&] { return ReadDone(w); }));
    QVERIFY(w.Session().Info().IsRead);
    QVERIFY(page->bWriteConfig->isEnabled());
    QCOMPARE(page->Table().SideCount(), 2);

    // A refused address keeps the editor open with what was typed.
    QString said;
    AnswerNextBox(QMessageBox::Ok, &said);
    TypeInto(view, Row(w, 1).Find("TDrawAddr"), "100");
    QCOMPARE(said, QString("Адрес должен быть целым числом [1..99]"));
    QVERIFY(view->Editor()->isVisible());
    QCOMPARE(view->Editor()->text(), QString("100"));
    QTest::keyClick(view->Editor(), Qt::Key_Escape);
    QVERIFY(!view->Editor()->isVisible());

    TypeInto(view, Row(w, 1).Find("TDrawAddr"), "17");
    QVERIFY(!view->Editor()->isVisible());
    QCOMPARE(Row(w, 1).Addr(), 17);
    QVERIFY(!Row(w, 1).GetNozzle(0)->On());
    QTest::mouseClick(view, Qt::LeftButton, {}, CheckBox(view, Row(w, 1).GetNozzle(0)));
    QVERIFY(Row(w, 1).GetNozzle(0)->On());

    page->bWriteConfig->click();
    QVERIFY(WaitFor([&] { return ReReadAfter(w, "Конфигурация записана", "Конфигурация считана"); }, 30000));
    QVERIFY(SideAddr(sim, 1) == std::vector<TorxValue>{TorxValue::Int(17)});
    QCOMPARE(Row(w, 1).Addr(), 17);  // read back from the device
    QVERIFY(Row(w, 1).GetNozzle(0)->On());

    // Two sides on one channel with one address: both red, nothing written.
    QTest::mouseClick(view, Qt::LeftButton, {}, CheckBox(view, Row(w, 2).GetNozzle(1)));
    TypeInto(view, Row(w, 2).Find("TDrawAddr"), "17");
    QVERIFY(Row(w, 1).Find("TDrawAddr")->Has(isError));
    QVERIFY(Row(w, 2).Find("TDrawAddr")->Has(isError));
    ErrorList errors;
    ReadNextErrorList(page, errors);
    page->bWriteConfig->click();
    QCOMPARE(errors.items, QStringList({"Совпадающие адреса сторон 1 и 2"}));
    QVERIFY(w.Session().Service().DeviceIdle());
    QVERIFY(SideAddr(sim, 2) == std::vector<TorxValue>{TorxValue::Int(2)});
  }

  // A failed write says why and offers to read the configuration again.
  void failedWriteOffersARead() {
    SimDevice sim;
    TfMain w(QuietOptions());
    w.show();
    QVERIFY(w.ApplyTimeoutText("150"));
    QVERIFY(ConnectTo(w, sim.Path()));
    w.frCfg()->bReadConfig->click();
    QVERIFY(WaitFor([&] { return ReadDone(w); }));
    // No snapshot can be stored: written without one, on a line that breaks
    // once the device has been read for it.
    SnapshotsBlocked blocked;
    sim::TLineFaults broken;
    broken.corruptCrc = true;
    QString snapshotAsked, asked;
    AnswerNamedBox("snapshotQuestion", QMessageBox::Yes, &snapshotAsked,
                   [&](QMessageBox*) { sim.line->SetFaults(broken); });
    w.frCfg()->bWriteConfig->click();
    QVERIFY(WaitFor([&] { return !snapshotAsked.isEmpty(); }, 30000));
    QVERIFY2(snapshotAsked.endsWith("\nЗаписать без снимка?"), qPrintable(snapshotAsked));
    AnswerNextBox(QMessageBox::No, &asked);
    QVERIFY(WaitFor([&] { return !asked.isEmpty(); }, 30000));
    QVERIFY2(asked.endsWith("\nПеречитать конфигурацию?"), qPrintable(asked));
    QVERIFY(asked.startsWith(w.StatusText()));
    QVERIFY(!w.Progress()->isVisible());
    // Part of it may have been written: the table no longer counts as what
    // the device holds, and the page says so; it may be written again.
    QVERIFY(w.Session().Info().Stale);
    QVERIFY(w.frCfg()->lStale->isVisible());
    QVERIFY(w.frCfg()->bWriteConfig->isEnabled());
    sim.line->SetFaults({});
    w.frCfg()->bReadConfig->click();
    QVERIFY(WaitFor([&] { return ReadDone(w); }));
    QVERIFY(!w.frCfg()->lStale->isVisible());
    QVERIFY(!w.Session().Info().Stale);
  }

  // After a write that did not complete, saving the image reads the
  // configuration again: the file holds what the device holds.
  void saveAfterAFailedWriteReadsAgain() {
    SimDevice sim;
    TfMain w(QuietOptions());
    w.resize(900, 600);
    w.show();
    QVERIFY(w.ApplyTimeoutText("150"));
    QVERIFY(ConnectTo(w, sim.Path()));
    TfrConfig* page = w.frCfg();
    page->bReadConfig->click();
    QVERIFY(WaitFor([&] { return ReadDone(w); }));
    TypeInto(page->View(), Row(w, 1).Find("TDrawAddr"), "9");
    TypeInto(page->View(), Row(w, 2).Find("TDrawAddr"), "8");
    // No snapshot can be stored: written without one, on a line that breaks
    // once the device has been read for it.
    SnapshotsBlocked blocked;
    sim::TLineFaults broken;
    broken.corruptCrc = true;
    QString snapshotAsked, asked;
    AnswerNamedBox("snapshotQuestion", QMessageBox::Yes, &snapshotAsked,
                   [&](QMessageBox*) { sim.line->SetFaults(broken); });
    page->bWriteConfig->click();
    QVERIFY(WaitFor([&] { return !snapshotAsked.isEmpty(); }, 30000));
    AnswerNextBox(QMessageBox::No, &asked);
    QVERIFY(WaitFor([&] { return !asked.isEmpty() && w.Session().Service().DeviceIdle(); }, 30000));
    QVERIFY2(asked.endsWith("\nПеречитать конфигурацию?"), qPrintable(asked));
    // Still the technician's table: it may be written again.
    QVERIFY(page->bWriteConfig->isEnabled());
    QCOMPARE(Row(w, 1).Addr(), 9);
    sim.line->SetFaults({});
    QTemporaryDir dir;
    const QString file = dir.path() + "/after.dev";
    w.ShowInfo("");
    w.SaveImageToFile(file);
    QVERIFY(WaitFor([&] { return w.StatusText() == "Образ устройства сохранен в файл" && w.Session().Service().DeviceIdle(); }, 60000));
    TXmlTree saved;
    std::string error;
    QVERIFY(saved.LoadFromFile(file.toStdString(), error));
    for (int side = 1; side <= 2; ++side) {
      const std::string device = orxValueToStr(SideAddr(sim, side).front());
      QCOMPARE(QString(saved.Sides()[static_cast<std::size_t>(side - 1)].attribute("addr").value()),
               QString::fromStdString(device));
      QCOMPARE(Row(w, side).Addr(), std::stoi(device));  // the page shows it too
    }
  }

  // A value typed into a cell is taken when the cell is left: by the write
  // button (so it is written), or by a click elsewhere; a refused one keeps
  // its editor open with the reason.
  void leavingACellCommitsIt() {
    SimDevice sim;
    TfMain w(QuietOptions());
    QVERIFY(ShowActiveAndRead(w, sim));
    TfrConfig* page = w.frCfg();
    TConfigTableView* view = page->View();

    QTest::mouseClick(view, Qt::LeftButton, {}, Center(view, Row(w, 1).Find("TDrawAddr")));
    view->Editor()->selectAll();
    QTest::keyClicks(view->Editor(), "7");
    QTest::mouseClick(page->bWriteConfig, Qt::LeftButton);
    QVERIFY(WaitFor([&] { return ReReadAfter(w, "Конфигурация записана", "Конфигурация считана"); }, 30000));
    QVERIFY(SideAddr(sim, 1) == std::vector<TorxValue>{TorxValue::Int(7)});
    // Back from the progress dialogs (snapshot, write, read) once the last
    // has closed.
    QVERIFY(WaitFor([&] { return !w.Progress()->isVisible(); }));
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));

    // Left for another cell: taken.
    QTest::mouseClick(view, Qt::LeftButton, {}, Center(view, Row(w, 2).Find("TDrawAddr")));
    view->Editor()->selectAll();
    QTest::keyClicks(view->Editor(), "12");
    QTest::mouseClick(view, Qt::LeftButton, {}, Center(view, Row(w, 1).Find("TDrawAddr")));
    QCOMPARE(Row(w, 2).Addr(), 12);
    QTest::keyClick(view->Editor(), Qt::Key_Escape);

    // The focus taken by another control: a refused value says why and keeps its editor.
    QTest::mouseClick(view, Qt::LeftButton, {}, Center(view, Row(w, 1).Find("TDrawAddr")));
    view->Editor()->selectAll();
    QTest::keyClicks(view->Editor(), "100");
    QString said;
    AnswerNextBox(QMessageBox::Ok, &said);
    page->bReadConfig->setFocus(Qt::TabFocusReason);
    QVERIFY(WaitFor([&] { return !said.isEmpty(); }));
    QCOMPARE(said, QString("Адрес должен быть целым числом [1..99]"));
    QTRY_VERIFY(view->Editor()->isVisible());
    QCOMPARE(view->Editor()->text(), QString("100"));
    QCOMPARE(Row(w, 1).Addr(), 7);
  }

  // The table by keys: arrows move the focused cell, Enter edits, Space
  // toggles a nozzle, the menu key opens the cell's menu.
  void keyboardDrivesTheTable() {
    SimDevice sim;
    TfMain w(QuietOptions());
    QVERIFY(ShowActiveAndRead(w, sim));
    TfrConfig* page = w.frCfg();
    TConfigTableView* view = page->View();
    view->setFocus();
    QTest::keyClick(view, Qt::Key_Right);  // from no cell: the first one
    QCOMPARE(view->FocusedItem(), Row(w, 1).Items().front().get());
    QTest::keyClick(view, Qt::Key_Menu);
    QTRY_VERIFY(view->pmTDrawNum->isVisible());
    view->pmTDrawNum->close();
    // To side 1's address, edit it by Enter.
    const TDrawItem* addr = Row(w, 1).Find("TDrawAddr");
    while (view->FocusedItem() != addr) {
      const TDrawItem* before = view->FocusedItem();
      QTest::keyClick(view, Qt::Key_Right);
      QVERIFY(view->FocusedItem() != before);
    }
    QTest::keyClick(view, Qt::Key_F2);
    QVERIFY(view->Editor()->isVisible());
    QTest::keyClicks(view->Editor(), "21");
    QTest::keyClick(view->Editor(), Qt::Key_Return);
    QCOMPARE(Row(w, 1).Addr(), 21);
    QVERIFY(view->hasFocus());
    // Down to side 2, to its first nozzle, Space toggles it.
    QTest::keyClick(view, Qt::Key_Down);
    QCOMPARE(view->FocusedItem()->Side(), &Row(w, 2));
    TDrawNozzle* nozzle = Row(w, 2).GetNozzle(0);
    while (view->FocusedItem() != nozzle) QTest::keyClick(view, Qt::Key_Right);
    const bool on = nozzle->On();
    QTest::keyClick(view, Qt::Key_Space);
    QCOMPARE(nozzle->On(), !on);
  }

  // However many conflicts there are, their list fits the screen and scrolls.
  void errorListFitsTheScreen() {
    TfMain w(QuietOptions());
    w.resize(900, 600);
    w.show();
    std::string xml = R"(<?xml version="1.0"?><DEVICE><par code="-7"><value>740</value></par>)"
                      R"(<Common scheme="0"><Proto name="A" allow="1"/><Proto name="7P" allow="1"/></Common>)";
    for (int side = 1; side <= 8; ++side) {
      xml += "<SIDE num=\"" + std::to_string(side) + "\" addr=\"1\" channel=\"1\" proto=\"0\">";
      for (int n = 1; n <= 8; ++n) xml += "<Nozzle addr=\"" + std::to_string(n) + "\" mode=\"1\"/>";
      xml += "</SIDE>";
    }
    TXmlTree& doc = *kelmar::TSessionInternal::Connection(w.Session().Service()).Driver().XmlTree();
    QVERIFY(doc.Xml().load_string((xml + "</DEVICE>").c_str()));
    std::string error;
    QVERIFY(w.frCfg()->LoadFromXmlTree(doc, error));
    std::vector<std::string> errors;
    w.frCfg()->Table().ShowErrors(nullptr, &errors);
    QVERIFY(errors.size() > 40);
    ErrorList shown;
    ReadNextErrorList(w.frCfg(), shown);
    w.frCfg()->WriteConfig();
    QCOMPARE(shown.items.size(), static_cast<qsizetype>(errors.size()));
    QVERIFY(shown.scrolls);
    QVERIFY(shown.height <= w.screen()->availableGeometry().height());
  }

  // The channel menu moves a side and the rows slide into their new order.
  void channelMenuResorts() {
    TfMain w(QuietOptions());
    w.resize(900, 600);
    w.show();
    TXmlTree& doc = *kelmar::TSessionInternal::Connection(w.Session().Service()).Driver().XmlTree();
    const char* xml = R"(<?xml version="1.0"?><DEVICE><par code="-7"><value>740</value></par>)"
                      R"(<Common scheme="0"><Proto name="A" allow="1"/><Proto name="7P" allow="1"/></Common>)"
                      R"(<SIDE num="1" addr="1" channel="1" proto="0"><Nozzle addr="1" mode="1"/></SIDE>)"
                      R"(<SIDE num="2" addr="2" channel="2" proto="0"><Nozzle addr="2" mode="1"/></SIDE></DEVICE>)";
    QVERIFY(doc.Xml().load_string(xml));
    std::string error;
    QVERIFY(w.frCfg()->LoadFromXmlTree(doc, error));
    TConfigTableView* view = w.frCfg()->View();
    QTest::mouseClick(view, Qt::LeftButton, {}, Center(view, Row(w, 1).Find("TDrawChan")));
    QVERIFY(view->pmTDrawChan->isVisible());
    QAction* chan3 = view->pmTDrawChan->actions().at(2);
    chan3->trigger();
    QVERIFY(view->Animating());
    QVERIFY(WaitFor([&] { return !view->Animating(); }, 5000));
    QCOMPARE(w.frCfg()->Table().Sides().front()->Num(), 2);
    QVERIFY(view->Layout().Rect(Row(w, 1)).Y > view->Layout().Rect(Row(w, 2)).Y);
  }
};

}  // namespace kelmar::ui

QTEST_MAIN(kelmar::ui::ConfigPageTest)
#include "config_page_test.moc"
