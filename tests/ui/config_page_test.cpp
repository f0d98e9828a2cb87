// The configuration page against the simulator: read, edit in place, toggle
// a nozzle, write and read back; conflicts block the write.
#include <QLineEdit>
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
  static bool ReadDone(TfMain& w) { return w.StatusText() == "Конфигурация считана" && w.Device().IsIdle(); }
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
    QVERIFY(page->Info().IsRead);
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

    w.ShowInfo("");
    page->bWriteConfig->click();
    QVERIFY(WaitFor([&] { return ReadDone(w); }, 30000));
    QVERIFY(SideAddr(sim, 1) == std::vector<TorxValue>{TorxValue::Int(17)});
    QCOMPARE(Row(w, 1).Addr(), 17);  // read back from the device
    QVERIFY(Row(w, 1).GetNozzle(0)->On());

    // Two sides on one channel with one address: both red, nothing written.
    QTest::mouseClick(view, Qt::LeftButton, {}, CheckBox(view, Row(w, 2).GetNozzle(1)));
    TypeInto(view, Row(w, 2).Find("TDrawAddr"), "17");
    QVERIFY(Row(w, 1).Find("TDrawAddr")->Has(isError));
    QVERIFY(Row(w, 2).Find("TDrawAddr")->Has(isError));
    said.clear();
    AnswerNextBox(QMessageBox::Ok, &said);
    page->bWriteConfig->click();
    QCOMPARE(said, QString("Совпадающие адреса сторон 1 и 2"));
    QVERIFY(w.Device().IsIdle());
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
    sim::TLineFaults broken;
    broken.corruptCrc = true;
    sim.line->SetFaults(broken);
    // The broken line fails the snapshot first: written without one.
    QString snapshotAsked, asked;
    AnswerNextBox(QMessageBox::Yes, &snapshotAsked);
    w.frCfg()->bWriteConfig->click();
    QVERIFY(WaitFor([&] { return !snapshotAsked.isEmpty(); }, 30000));
    QVERIFY2(snapshotAsked.endsWith("\nЗаписать без снимка?"), qPrintable(snapshotAsked));
    AnswerNextBox(QMessageBox::No, &asked);
    QVERIFY(WaitFor([&] { return !asked.isEmpty(); }, 30000));
    QVERIFY2(asked.endsWith("\nПеречитать конфигурацию?"), qPrintable(asked));
    QVERIFY(asked.startsWith(w.StatusText()));
    QVERIFY(!w.Progress()->isVisible());
    QVERIFY(w.frCfg()->Info().IsRead);  // the table still holds what was edited
  }

  // The channel menu moves a side and the rows slide into their new order.
  void channelMenuResorts() {
    TfMain w(QuietOptions());
    w.resize(900, 600);
    w.show();
    TXmlTree& doc = *w.Driver().XmlTree();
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
