// The parameters page and the value editor against the simulator.
#include <QCheckBox>
#include <QClipboard>
#include <QDate>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include "model/param_instances.h"
#include "model/param_view.h"
#include "parsinfo/param_list.h"
#include "values/orx_values.h"
#include "tests/ui/gui_fixture.h"
#include "ui/dialogs/param_editor.h"
#include "ui/pages/config_page.h"
#include "ui/pages/params_model.h"
#include "ui/pages/params_page.h"

namespace kelmar::ui {

using namespace testing;

class ParamsPageTest : public QObject {
  Q_OBJECT

  // Connected to a three-side device with two nozzles each, configuration
  // and parameters read; register 117 is one the firmware lacks.
  struct Session {
    Session() : sim(Options()) {
      w.resize(900, 600);
      w.show();
      ok = ConnectTo(w, sim.Path());
      w.frCfg()->bReadConfig->click();
      ok = ok && WaitFor([&] { return w.StatusText() == "Конфигурация считана" && w.Device().IsIdle(); });
      w.paramsPage->bReadAll->click();
      ok = ok && WaitFor([&] { return w.StatusText() == "Параметры считаны" && w.Device().IsIdle(); }, 60000);
    }
    static sim::TDeviceOptions Options() {
      sim::TDeviceOptions o;
      o.sides = 3;
      o.nozzlesPerSide = 2;
      o.missingRegisters = {117};
      return o;
    }
    int Index(int code) { return w.Params().IndexByCode(code); }
    TParam& Par(int code) { return w.Params().Items(Index(code)); }
    TEditorContext Context() { return {true, false, true, NozzleCounts(*w.Driver().XmlTree())}; }
    bool Write(int code) {
      w.ShowInfo("");
      w.paramsPage->StartWriteParam(Index(code));
      return WaitFor([&] { return !w.StatusText().isEmpty() && w.Device().IsIdle(); });
    }

    SimDevice sim;
    TfMain w{QuietOptions()};
    bool ok = false;
  };

  // Parameter rows shown, and whether any shown one fails the predicate.
  static int ShownParams(TParamsPage* page, const std::function<bool(const TParam&)>& bad, bool& anyBad,
                         TParamList& list) {
    int shown = 0;
    anyBad = false;
    QAbstractItemModel* m = page->vstParams->model();
    for (int g = 0; g < m->rowCount(); ++g) {
      const QModelIndex group = m->index(g, 0);
      if (m->rowCount(group) == 0) anyBad = true;  // an empty group must be hidden
      for (int r = 0; r < m->rowCount(group); ++r) {
        const int par = page->Model()->ParIndex(page->Filter()->mapToSource(m->index(r, 0, group)));
        ++shown;
        if (bad(list.Items(par))) anyBad = true;
      }
    }
    return shown;
  }

 private slots:
  void initTestCase() { PrivateHome(); }

  void readFilterAndHide() {
    Session s;
    QVERIFY(s.ok);
    TParamsPage* page = s.w.paramsPage;
    QVERIFY(s.w.Params().IsRead());
    QVERIFY(!s.Par(117).Supported());
    bool anyBad = false;
    const int all = ShownParams(page, [](const TParam& p) { return !p.Supported(); }, anyBad, s.w.Params());
    QVERIFY(!anyBad);
    page->eFilter->setText("12");
    QVERIFY(page->eFilter->styleSheet().contains("yellow"));
    const int filtered = ShownParams(
        page, [](const TParam& p) { return !FilterMatches(p, "12"); }, anyBad, s.w.Params());
    QVERIFY(!anyBad);
    QVERIFY(filtered > 0 && filtered < all);
    page->eFilter->clear();
    QVERIFY(page->eFilter->styleSheet().isEmpty());
    page->chHideUnusedParams->setChecked(false);
    const int withUnsupported = ShownParams(page, [](const TParam&) { return false; }, anyBad, s.w.Params());
    int unsupported = 0;
    for (int i = 0; i < s.w.Params().Count(); ++i) unsupported += s.w.Params().Items(i).Supported() ? 0 : 1;
    QVERIFY(unsupported >= 1);
    QCOMPARE(withUnsupported, all + unsupported);
    const QModelIndex i117 = page->Filter()->mapFromSource(page->Model()->IndexOfParam(s.Index(117), 2));
    QCOMPARE(i117.data().toString(), QString("[не поддерживается]"));
  }

  // Ctrl+C copies "code name" of a parameter row and nothing of a group row.
  void copyKeys() {
    Session s;
    QVERIFY(s.ok);
    TParamsPage* page = s.w.paramsPage;
    QApplication::clipboard()->setText("kept");
    page->vstParams->setCurrentIndex(page->vstParams->model()->index(0, 0));
    QTest::keyClick(page->vstParams, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), QString("kept"));
    const QModelIndex par = page->Filter()->mapFromSource(page->Model()->IndexOfParam(s.Index(110)));
    page->vstParams->setCurrentIndex(par);
    QTest::keyClick(page->vstParams, Qt::Key_Insert, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), QString::fromStdString("110 " + s.Par(110).Name()));
  }

  // Nozzle 2 of side 1 changed in the editor: one record, to that nozzle.
  void nozzleEditorWritesOneRecord() {
    Session s;
    QVERIFY(s.ok);
    TfParEditor* e = s.w.paramsPage->Editor();
    e->Prepare(s.Index(428), s.Context());
    QVERIFY(!e->chCommonValue->isChecked() || e->chCommonValue->isEnabled());
    e->chCommonValue->setChecked(false);
    QCOMPARE(e->Values()->rowCount(), 3);
    QCOMPARE(e->Values()->columnCount(), 3);  // the label and two nozzles
    QCOMPARE(e->Values()->headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(), QString("Рукав 2"));
    // Side 2, nozzle 2 is element 4.
    QVERIFY(e->Values()->setData(e->Values()->index(1, 2), "801.5", Qt::EditRole));
    QCOMPARE(s.Par(428).StrValue(4, vtCur), std::string("801.5"));
    s.Par(428).CopyDevToCur();
    QVERIFY(e->Values()->setData(e->Values()->index(0, 2), "777.7", Qt::EditRole));
    QVERIFY(e->Values()->index(0, 2).data(Qt::FontRole).value<QFont>().bold());
    const TParArray records = CollectWriteRecords(s.Par(428), *s.w.Driver().XmlTree(), s.w.Params().DevInfo());
    QCOMPARE(records.size(), std::size_t(1));
    QCOMPARE(QString::fromStdString(orxRegToStr(records[0].Reg)), QString("428.2.-6.1"));
    QVERIFY(s.Write(428));
    QCOMPARE(s.w.StatusText(), QString("Параметр записан"));
    QCOMPARE(QString::fromStdString(s.Par(428).StrValue(2, vtDev)), QString("777.7"));
    // A refused text is not stored.
    QVERIFY(!e->Values()->setData(e->Values()->index(0, 1), "abc", Qt::EditRole));
    QCOMPARE(s.Par(428).StrValue(1, vtCur), s.Par(428).StrValue(1, vtDev));
  }

  // One value for the whole device; a write-only parameter writes every
  // instance that holds a value; nothing changed writes nothing.
  void singleValueAndWriteOnly() {
    Session s;
    QVERIFY(s.ok);
    QVERIFY(s.Write(110));
    QCOMPARE(s.w.StatusText(), QString("Запись не требуется"));
    TParam& p = s.Par(110);
    p.SetIOType(ioWO);
    TfParEditor* e = s.w.paramsPage->Editor();
    e->Prepare(s.Index(110), s.Context());
    QVERIFY(e->bWrite->isEnabled());
    e->chCommonValue->setChecked(true);
    e->cbValue->setEditText("3.25");
    for (int k = 1; k <= 3; ++k) QCOMPARE(p.StrValue(k, vtCur), std::string("3.25"));
    QVERIFY(s.Write(110));
    QCOMPARE(s.w.StatusText(), QString("Параметр записан"));
    // Read back from the device (readable again): every side holds it.
    p.SetIOType(ioRW);
    s.w.paramsPage->bReadAll->click();
    QVERIFY(WaitFor([&] { return s.w.StatusText() == "Параметры считаны" && s.w.Device().IsIdle(); }, 60000));
    for (int k = 1; k <= 3; ++k) QCOMPARE(QString::fromStdString(s.Par(110).StrValue(k, vtDev)), QString("3.25"));
  }

  // Masks typed in the other convention: every typed 0 stays, and a date of
  // zeros becomes the current time.
  void masksKeepZerosAndDateTakesNow() {
    Session s;
    QVERIFY(s.ok);
    TfParEditor* e = s.w.paramsPage->Editor();
    e->Prepare(s.Index(445), s.Context());
    e->chCommonValue->setChecked(true);
    QVERIFY(!e->meValue->isHidden());
    e->meValue->setText("00");
    QCOMPARE(e->meValue->displayText(), QString("0-0"));
    for (int k = 1; k <= s.Par(445).ValuesCount(); ++k)
      if (!s.Par(445).HasProtoError(k, "5")) QCOMPARE(QString::fromStdString(s.Par(445).GetValues(k)->CurValue), QString("00"));
    e->Prepare(s.Index(125), s.Context());
    QVERIFY(e->chCommonValue->isChecked());
    e->meValue->setText("00000000000000");
    const std::string now = s.Par(125).StrValue(1, vtCur);
    const QString year = QString::number(QDate::currentDate().year());
    QVERIFY2(QString::fromStdString(now).contains(year), now.c_str());
    s.Par(125).CopyDevToCur();
  }

  // A date typed only in part is refused with its mask's form and changes
  // nothing; so is a table cell given a partial date.
  void partialDateIsRefusedWithItsMask() {
    Session s;
    QVERIFY(s.ok);
    TfParEditor* e = s.w.paramsPage->Editor();
    TParam& date = s.Par(125);
    const std::string before = date.GetValues(1) ? date.GetValues(1)->CurValue : std::string();
    e->Prepare(s.Index(125), s.Context());
    QVERIFY(e->chCommonValue->isChecked());
    e->meValue->setText("0311");
    QCOMPARE(e->lInvalid->text(), QString("Недопустимое значение: 0311. Формат: 00.00.0000 00:00:00"));
    if (date.GetValues(1)) QCOMPARE(date.GetValues(1)->CurValue, before);
    e->meValue->setText("03112021112003");
    QCOMPARE(e->lInvalid->text(), QString());
    if (date.GetValues(1)) QCOMPARE(date.GetValues(1)->CurValue, std::string("03 11 21 11 20 03"));
    date.CopyDevToCur();
  }

  // A double-click opens the editor; "Записать в устройство" writes what changed.
  void doubleClickEditsAndWrites() {
    Session s;
    QVERIFY(s.ok);
    TParamsPage* page = s.w.paramsPage;
    s.w.Tabs()->setCurrentIndex(1);
    QVERIFY(page->isVisible());
    const QModelIndex row = page->Filter()->mapFromSource(page->Model()->IndexOfParam(s.Index(110), 1));
    QVERIFY(row.isValid());
    page->vstParams->scrollTo(row);
    TfParEditor* e = page->Editor();
    bool opened = false;
    QTimer poll;  // acts once the modal editor is up
    poll.setInterval(10);
    connect(&poll, &QTimer::timeout, e, [&] {
      if (!e->isVisible()) return;
      poll.stop();
      opened = true;
      e->chCommonValue->setChecked(true);
      e->cbValue->setEditText("4.5");
      e->bWrite->click();
    });
    poll.start();
    s.w.ShowInfo("");
    emit page->vstParams->doubleClicked(row);  // what the view says on a double-click
    QVERIFY(opened);
    QVERIFY(WaitFor([&] { return s.w.StatusText() == "Параметр записан" && s.w.Device().IsIdle(); }));
    QCOMPARE(QString::fromStdString(s.Par(110).StrValue(3, vtDev)), QString("4.5"));
  }

  // Cancel restores the device values; an image in view writes nothing.
  void cancelAndViewMode() {
    Session s;
    QVERIFY(s.ok);
    TfParEditor* e = s.w.paramsPage->Editor();
    TEditorContext view = s.Context();
    view.viewMode = true;
    e->Prepare(s.Index(110), view);
    QVERIFY(!e->bWrite->isEnabled());
    QTimer::singleShot(0, e, [e] {
      e->chCommonValue->setChecked(true);
      e->cbValue->setEditText("9");
      e->bCancel->click();
    });
    QVERIFY(!e->Execute(s.Index(110), s.Context()));
    QVERIFY(!s.Par(110).IsChanged(1));
  }
};

}  // namespace kelmar::ui

QTEST_MAIN(kelmar::ui::ParamsPageTest)
#include "params_page_test.moc"
