// The parameters page and the value editor against the simulator.
#include <QCheckBox>
#include <QComboBox>
#include <QClipboard>
#include <QDate>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include "model/param_instances.h"
#include "model/param_view.h"
#include "parsinfo/param_list.h"
#include "values/orx_values.h"
#include "tests/ui/contrast.h"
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
      ok = ok && WaitFor([&] { return w.StatusText() == "Конфигурация считана" && w.Session().Service().DeviceIdle(); });
      w.Widgets().paramsPage->bReadAll->click();
      ok = ok && WaitFor([&] { return w.StatusText() == "Параметры считаны" && w.Session().Service().DeviceIdle(); }, 60000);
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
    TEditorContext Context() { return {true, false, true, NozzleCounts(*kelmar::TSessionInternal::Connection(w.Session().Service()).Driver().XmlTree())}; }
    bool Write(int code) {
      w.ShowInfo("");
      w.Widgets().paramsPage->StartWriteParam(Index(code));
      return WaitFor([&] { return !w.StatusText().isEmpty() && w.Session().Service().DeviceIdle(); });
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
    TParamsPage* page = s.w.Widgets().paramsPage;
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
    TParamsPage* page = s.w.Widgets().paramsPage;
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
    TfParEditor* e = s.w.Widgets().paramsPage->Editor();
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
    const TParArray records = CollectWriteRecords(s.Par(428), *kelmar::TSessionInternal::Connection(s.w.Session().Service()).Driver().XmlTree(), s.w.Params().DevInfo());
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
    TfParEditor* e = s.w.Widgets().paramsPage->Editor();
    e->Prepare(s.Index(110), s.Context());
    // A write-only value is not known: nothing to write until one is typed.
    QVERIFY(!e->bWrite->isEnabled());
    e->chCommonValue->setChecked(true);
    e->cbValue->setEditText("3.25");
    QVERIFY(e->bWrite->isEnabled());
    for (int k = 1; k <= 3; ++k) QCOMPARE(p.StrValue(k, vtCur), std::string("3.25"));
    QVERIFY(s.Write(110));
    QCOMPARE(s.w.StatusText(), QString("Параметр записан"));
    // Read back from the device (readable again): every side holds it.
    p.SetIOType(ioRW);
    s.w.Widgets().paramsPage->bReadAll->click();
    QVERIFY(WaitFor([&] { return s.w.StatusText() == "Параметры считаны" && s.w.Session().Service().DeviceIdle(); }, 60000));
    for (int k = 1; k <= 3; ++k) QCOMPARE(QString::fromStdString(s.Par(110).StrValue(k, vtDev)), QString("3.25"));
  }

  // Masks typed in the other convention: every typed 0 stays, and a date of
  // zeros becomes the current time.
  void masksKeepZerosAndDateTakesNow() {
    Session s;
    QVERIFY(s.ok);
    TfParEditor* e = s.w.Widgets().paramsPage->Editor();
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
    TfParEditor* e = s.w.Widgets().paramsPage->Editor();
    TParam& date = s.Par(125);
    const std::string before = date.GetValues(1) ? date.GetValues(1)->CurValue : std::string();
    e->Prepare(s.Index(125), s.Context());
    QVERIFY(e->chCommonValue->isChecked());
    e->meValue->setText("0311");
    QCOMPARE(e->lInvalid->text(), QString("Недопустимое значение: 03.11. Пример: 03.11.2021 11:20:03"));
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
    TParamsPage* page = s.w.Widgets().paramsPage;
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
    QVERIFY(WaitFor([&] { return s.w.StatusText() == "Параметр записан" && s.w.Session().Service().DeviceIdle(); }));
    QCOMPARE(QString::fromStdString(s.Par(110).StrValue(3, vtDev)), QString("4.5"));
  }

  // Cancel restores the device values; an image in view writes nothing.
  void cancelAndViewMode() {
    Session s;
    QVERIFY(s.ok);
    TfParEditor* e = s.w.Widgets().paramsPage->Editor();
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

  // What the single-value field shows is what is written: an emptied field
  // is no value (the elements show the device's, nothing can be written),
  // and back from the table the field shows what the elements hold.
  void singleValueFieldIsWhatIsWritten() {
    Session s;
    QVERIFY(s.ok);
    TfParEditor* e = s.w.Widgets().paramsPage->Editor();
    TParam& p = s.Par(110);
    e->Prepare(s.Index(110), s.Context());
    e->chCommonValue->setChecked(true);
    QVERIFY(e->bWrite->isEnabled() == !e->cbValue->currentText().isEmpty());
    e->cbValue->setFocus();
    e->cbValue->lineEdit()->selectAll();
    QTest::keyClicks(e->cbValue, "15");
    QCOMPARE(p.StrValue(1, vtCur), std::string("15"));
    QVERIFY(e->bWrite->isEnabled());
    QTest::keyClick(e->cbValue, Qt::Key_Backspace);
    QTest::keyClick(e->cbValue, Qt::Key_Backspace);
    QVERIFY(e->cbValue->currentText().isEmpty());
    QVERIFY(!e->bWrite->isEnabled());
    for (int k = 1; k <= p.ValuesCount(); ++k) {
      QCOMPARE(p.StrValue(k, vtCur), p.StrValue(k, vtDev));
      QCOMPARE(e->Values()->index(k - 1, 1).data().toString(), QString::fromStdString(p.StrValue(k, vtDev)));
    }

    // Side 2 set alone in the table, then back to one value: the sides now
    // differ, so the field is empty and nothing is written until a value is typed.
    e->cbValue->setEditText("2");
    e->chCommonValue->setChecked(false);
    QVERIFY(e->Values()->setData(e->Values()->index(1, 1), "3.5", Qt::EditRole));
    QVERIFY(e->bWrite->isEnabled());
    e->chCommonValue->setChecked(true);
    QCOMPARE(e->cbValue->currentText(), QString());
    QVERIFY(!e->bWrite->isEnabled());
    QCOMPARE(p.StrValue(2, vtCur), std::string("3.5"));
    e->cbValue->setEditText("4");
    for (int k = 1; k <= p.ValuesCount(); ++k) QCOMPARE(p.StrValue(k, vtCur), std::string("4"));
    QVERIFY(e->bWrite->isEnabled());
    // Equal again in the table: the field shows that value.
    e->chCommonValue->setChecked(false);
    e->chCommonValue->setChecked(true);
    QCOMPARE(e->cbValue->currentText(), QString("4"));
    p.CopyDevToCur();
  }

  // A write-only clock offers "Текущее время": the field takes the time now
  // and it is written.
  void writeOnlyClockTakesTheTimeNow() {
    Session s;
    QVERIFY(s.ok);
    s.Par(125).SetIOType(ioWO);
    const TorxValue reg = orxRegCreate(125, {});
    std::vector<TorxValue> longAgo(s.sim.device.Value(reg).size(), TorxValue::Int(1));
    s.sim.device.SetValue(reg, longAgo);
    TfParEditor* e = s.w.Widgets().paramsPage->Editor();
    e->Prepare(s.Index(125), s.Context());
    QVERIFY(!e->bNow->isHidden());
    QVERIFY(e->bNow->isEnabled());
    // A write-only clock is never read: the field shows the time now, which
    // the clock holds from the start, so the write button alone sends what
    // the field shows.
    QVERIFY2(e->meValue->displayText().split(' ').value(0).endsWith(QString::number(QDate::currentDate().year())),
             qPrintable(e->meValue->displayText()));
    QVERIFY(e->bWrite->isEnabled());
    const QStringList now = QString::fromStdString(s.Par(125).GetValues(1)->CurValue).split(' ');
    QCOMPARE(now.value(2).toInt(), QDate::currentDate().year() % 100);
    QTimer::singleShot(0, e, [e] { e->bNow->click(); });
    s.w.ShowInfo("");
    s.w.Widgets().paramsPage->EditParam(s.Index(125));
    QVERIFY(WaitFor([&] { return s.w.StatusText() == "Параметр записан" && s.w.Session().Service().DeviceIdle(); }));
    const std::vector<TorxValue> clock = s.sim.device.Value(reg);
    QVERIFY(!clock.empty());
    const int year = QDate::currentDate().year() % 100;
    const auto thisYear = [&](const TorxValue& v) {
      return orxValueToStr(v) == std::to_string(year) || orxValueToStr(v) == std::to_string(2000 + year);
    };
    QVERIFY2(std::any_of(clock.begin(), clock.end(), thisYear), "the device's clock holds this year");
  }

  // Enter writes only from a typed value and only through the write button
  // while it may write; in a choose-only list it only chooses; Escape
  // always cancels.
  void editorKeys() {
    Session s;
    QVERIFY(s.ok);
    TfParEditor* e = s.w.Widgets().paramsPage->Editor();
    struct Case {
      const char* what;
      int code;
      bool viewMode;
      std::vector<std::pair<Qt::Key, QString>> keys;  // a key, or text typed when the key is 0
      bool accepted, stillOpen;
    };
    const Case cases[] = {
        {"choose-only list: Down, Enter", 478, false, {{Qt::Key_Down, {}}, {Qt::Key_Return, {}}}, false, true},
        {"typed number, Enter", 110, false, {{Qt::Key(0), "6"}, {Qt::Key_Return, {}}}, true, false},
        {"typed number, Enter, writing not allowed", 110, true, {{Qt::Key(0), "6"}, {Qt::Key_Enter, {}}}, false, true},
        {"typed number, Escape", 110, false, {{Qt::Key(0), "6"}, {Qt::Key_Escape, {}}}, false, false},
        {"choose-only list, Escape", 478, false, {{Qt::Key_Escape, {}}}, false, false},
    };
    for (const Case& c : cases) {
      TEditorContext context = s.Context();
      context.viewMode = c.viewMode;
      bool stillOpen = false;
      QTimer::singleShot(0, e, [&] {
        QWidget* field = e->cbValue->isVisible() ? static_cast<QWidget*>(e->cbValue) : e->meValue;
        field->setFocus();
        if (e->cbValue->isEditable()) e->cbValue->lineEdit()->selectAll();
        for (const auto& [key, text] : c.keys) {
          if (key == Qt::Key(0)) QTest::keyClicks(field, text);
          else QTest::keyClick(field, key);
        }
        stillOpen = e->isVisible();
        if (stillOpen) e->reject();
      });
      e->Prepare(s.Index(c.code), context);
      const bool accepted = e->exec() == QDialog::Accepted;
      QVERIFY2(accepted == c.accepted, c.what);
      QVERIFY2(stillOpen == c.stillOpen, c.what);
      s.Par(c.code).CopyDevToCur();
    }
  }

  // The selected row is readable in every column, focused or not: its text
  // stands out from its fill.
  void selectedRowIsReadable() {
    Session s;
    QVERIFY(s.ok);
    TParamsPage* page = s.w.Widgets().paramsPage;
    s.w.Tabs()->setCurrentIndex(1);
    s.w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&s.w));
    QTreeView* tree = page->vstParams;
    const QModelIndex group = tree->model()->index(0, 0);
    const QModelIndex row = page->Filter()->mapFromSource(page->Model()->IndexOfParam(s.Index(110)));
    for (const QModelIndex& selected : {row, group}) {
      tree->setCurrentIndex(selected);
      tree->scrollTo(selected);
      for (const bool focused : {true, false}) {
        if (focused) tree->setFocus();
        else page->eFilter->setFocus();
        QTRY_COMPARE(tree->hasFocus(), focused);
        const QImage shot = tree->viewport()->grab().toImage();
        for (int col = 0; col < TParamTreeModel::ColCount; ++col) {
          if (selected.siblingAtColumn(col).data().toString().isEmpty()) continue;
          const QRect cell = tree->visualRect(selected.siblingAtColumn(col)).adjusted(2, 2, -2, -2);
          // The fill is the colour the cell's corner has; the text's colour is the one most unlike it.
          const QColor fill = shot.pixelColor(cell.topLeft() + QPoint(1, 1));
          double best = 1;
          for (int y = cell.top(); y <= cell.bottom(); ++y)
            for (int x = cell.left(); x <= cell.right(); ++x)
              best = std::max(best, testing::ContrastRatio(fill, shot.pixelColor(x, y)));
          QVERIFY2(best >= 4.5, qPrintable(QString("column %1 %2: %3 : 1").arg(col).arg(focused ? "focused" : "unfocused").arg(best)));
        }
      }
    }
  }

  // Enter and F2 open the editor of the current parameter; the menu key
  // opens a group's instance menu; Ctrl+F goes to the filter.
  void treeKeys() {
    Session s;
    QVERIFY(s.ok);
    TParamsPage* page = s.w.Widgets().paramsPage;
    s.w.Tabs()->setCurrentIndex(1);
    s.w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&s.w));
    TParamTree* tree = page->vstParams;
    TfParEditor* e = page->Editor();
    const QModelIndex row = page->Filter()->mapFromSource(page->Model()->IndexOfParam(s.Index(110)));
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_F2}) {
      tree->setCurrentIndex(row);
      tree->setFocus();
      QString opened;
      QTimer::singleShot(0, e, [&] {
        opened = e->Label1->text();
        e->reject();
      });
      QTest::keyClick(tree, key);
      QCOMPARE(opened, QString::fromStdString("110 - " + s.Par(110).Name()));
    }
    // The side group's instance menu, with a side for each side.
    const QModelIndex sideGroup = row.parent();
    tree->setCurrentIndex(sideGroup);
    QTest::keyClick(tree, Qt::Key_Menu);
    QMenu* menu = nullptr;
    QTRY_VERIFY((menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) != nullptr);
    QStringList items;
    for (QAction* a : menu->actions()) items << a->text();
    QCOMPARE(items, QStringList({"<не выбрано>", "Сторона 1", "Сторона 2", "Сторона 3"}));
    menu->close();
    // On a parameter row the row's own menu.
    tree->setCurrentIndex(row);
    QTest::keyClick(tree, Qt::Key_Menu);
    QTRY_COMPARE(QApplication::activePopupWidget(), static_cast<QWidget*>(page->RowMenu()));
    page->RowMenu()->close();
    s.w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&s.w));
    tree->setFocus();
    QTRY_VERIFY(tree->hasFocus());
    QTest::keyClick(tree, Qt::Key_F, Qt::ControlModifier);
    QTRY_VERIFY(page->eFilter->hasFocus());
  }
};

}  // namespace kelmar::ui

QTEST_MAIN(kelmar::ui::ParamsPageTest)
#include "params_page_test.moc"
