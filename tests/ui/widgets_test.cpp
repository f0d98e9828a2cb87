// The custom controls: the paint box's fading and grey drawing, the
// editor's gutter labels, the nozzle list and the print preview by keyboard, the log viewer
// leaving the dispensing poll out, and column widths kept across runs.
#include <QApplication>
#include <QFile>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTest>

#include <QHeaderView>

#include "model/fuel_side.h"
#include "tests/ui/gui_fixture.h"
#include "ui/dialogs/check_status_dialog.h"
#include "ui/pages/fuel_page.h"
#include "ui/pages/params_model.h"
#include "ui/pages/params_page.h"
#include "ui/widgets/line_number_edit.h"
#include "ui/widgets/field_keys.h"
#include "ui/widgets/log_viewer.h"
#include "ui/widgets/my_paint_box.h"
#include "ui/widgets/nozzle_list.h"

namespace kelmar::ui {

class WidgetsTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { testing::PrivateHome(); }

  void paintBoxOpacityAndGrey() {
    QPixmap red(4, 3);
    red.fill(QColor(200, 0, 0, 255));
    TMyPaintBox box;
    box.SetImages({red});
    QCOMPARE(box.size(), QSize(4, 3));
    QVERIFY(box.Rendered().isNull());
    box.SetImageIndex(0);
    QCOMPARE(QColor(box.Rendered().pixel(1, 1)), QColor(200, 0, 0));
    box.SetOpacity(127);  // alpha scaled by (127 + 1) / 256
    QCOMPARE(qAlpha(box.Rendered().pixel(1, 1)), 127);
    box.SetOpacity(255);
    box.setEnabled(false);
    const int grey = static_cast<int>(0.3 * 200);
    QCOMPARE(QColor(box.Rendered().pixel(1, 1)), QColor(grey, grey, grey));
    box.SetImageIndex(5);
    QVERIFY(box.Rendered().isNull());
  }

  void gutterLabels() {
    TLineNumberEdit e;
    e.setPlainText("a\nb\nc");
    QCOMPARE(e.Label(2), QString("3"));
    e.SetLabeler([](int line) { return QString("L%1").arg(line * 10); });
    QCOMPARE(e.Label(2), QString("L20"));
    // Tab is two spaces; a new line keeps the indentation.
    e.clear();
    QTest::keyClick(&e, Qt::Key_Tab);
    QTest::keyClicks(&e, "x");
    QTest::keyClick(&e, Qt::Key_Return);
    QTest::keyClicks(&e, "y");
    QCOMPARE(e.toPlainText(), QString("  x\n  y"));
  }

  // The list takes the focus; the arrows choose a nozzle and Enter acts as a
  // click on the chosen one.
  void nozzleListByKeyboard() {
    TFuelSide side([](TFuelSide*, TFuelNozzle*) {});
    for (int n = 1; n <= 3; ++n) side.Add(n);
    TNozzleListModel model(side, true, nullptr);
    model.Reload();
    TNozzleList list(&model, {88, 30, 20, 20, 20}, nullptr);
    QSignalSpy clicked(&list, &TNozzleList::NozzleClicked);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    list.setFocus();
    QTRY_VERIFY(list.hasFocus());
    list.setCurrentIndex(model.index(0, 0));
    QTest::keyClick(&list, Qt::Key_Down);
    QTest::keyClick(&list, Qt::Key_Down);
    QTest::keyClick(&list, Qt::Key_Up);
    QTest::keyClick(&list, Qt::Key_Return);
    QCOMPARE(clicked.count(), 1);
    QCOMPARE(clicked.front().front().toInt(), 1);
    QTest::keyClick(&list, Qt::Key_End);
    QTest::keyClick(&list, Qt::Key_Enter);
    QCOMPARE(clicked.back().front().toInt(), 2);
  }

  // In a print preview PageDown and PageUp turn pages (the view alone would
  // scroll), stopping at the first and the last, whichever control has the focus.
  void previewPagesTurnByKeys() {
    QPrinter printer;
    QPrintPreviewDialog preview(&printer);
    connect(&preview, &QPrintPreviewDialog::paintRequested, [](QPrinter* p) {
      QPainter painter(p);
      for (int page = 1; page < 3; ++page) p->newPage();
    });
    TurnPagesByKeys(&preview);
    preview.show();
    QVERIFY(QTest::qWaitForWindowExposed(&preview));
    auto* pages = preview.findChild<QPrintPreviewWidget*>();
    QVERIFY(pages);
    QTRY_COMPARE(pages->pageCount(), 3);
    preview.activateWindow();
    QTRY_VERIFY(QApplication::activeWindow() == &preview);
    const struct {
      Qt::Key key;
      int page;
    } steps[] = {{Qt::Key_PageDown, 2}, {Qt::Key_PageDown, 3}, {Qt::Key_PageDown, 3}, {Qt::Key_PageUp, 2},
                 {Qt::Key_PageUp, 1}, {Qt::Key_PageUp, 1}};
    for (const auto& s : steps) {
      QWidget* at = QApplication::focusWidget() ? QApplication::focusWidget() : pages;
      QTest::keyClick(at, s.key);
      QCOMPARE(pages->currentPage(), s.page);
    }
  }

  // "Скрывать опрос" shows the log again without the poll's exchanges; the
  // file keeps them, and unticking brings them back.
  void logViewerHidesThePoll() {
    QTemporaryDir dir;
    const QString file = dir.path() + "/log.txt";
    const auto append = [&](const QByteArray& text) {
      QFile f(file);
      QVERIFY(f.open(QIODevice::Append));
      f.write(text);
    };
    // The log is code page 1251: "Чтение данных отпуска" and "Команда".
    const QByteArray pollTitle = " ** \xD7\xF2\xE5\xED\xE8\xE5 \xE4\xE0\xED\xED\xFB\xF5 \xEE\xF2\xEF\xF3\xF1\xEA\xE0\r\n";
    const QByteArray ownTitle = " ** \xCA\xEE\xEC\xE0\xED\xE4\xE0\r\n";
    append(pollTitle + "12:00:00.010 >> D0 12 00 A1 AE 8E ED 12 34\r\n" + ownTitle +
           "12:00:01.000 >> D0 09 00 A1 AE 52 ED 75 64\r\n");
    TLogViewer viewer(nullptr);
    viewer.SetFile(file);
    QCOMPARE(viewer.document()->blockCount(), 4);
    viewer.SetHidePoll(true);
    QCOMPARE(viewer.toPlainText(), QString(" ** Команда\n12:00:01.000 >> D0 09 00 A1 AE 52 ED 75 64"));
    // Lines that arrive later are left out as well.
    append(pollTitle + "12:00:02.000 << \r\n");
    viewer.Refresh();
    QCOMPARE(viewer.document()->blockCount(), 2);
    viewer.SetHidePoll(false);
    QCOMPARE(viewer.document()->blockCount(), 6);
    QCOMPARE(viewer.document()->lastBlock().text().trimmed(), QString("12:00:02.000 <<"));
  }

  // A column the user widened keeps its width in the next run; columns that
  // follow the view (stretched, fixed) are not stored.
  void columnWidthsKeptAcrossRuns() {
    const auto headers = [](TfMain& w) {
      return std::vector<QHeaderView*>{w.Widgets().paramsPage->vstParams->header(), w.Widgets().fuelPage->vstFuelNozzles->header(),
                                       w.CheckStatusDialog()->vstFuelNozzles->header()};
    };
    {
      TfMain w(testing::QuietOptions());
      for (QHeaderView* h : headers(w)) h->resizeSection(0, 123);
      w.Widgets().paramsPage->vstParams->header()->resizeSection(TParamTreeModel::ColValue, 234);
      w.Shutdown();
    }
    TfMain w(testing::QuietOptions());
    for (QHeaderView* h : headers(w)) QCOMPARE(h->sectionSize(0), 123);
    QCOMPARE(w.Widgets().paramsPage->vstParams->header()->sectionSize(TParamTreeModel::ColValue), 234);
    QCOMPARE(w.Widgets().fuelPage->vstFuelNozzles->header()->sectionSize(1), 30);
    w.Shutdown();
  }
};

}  // namespace kelmar::ui

QTEST_MAIN(kelmar::ui::WidgetsTest)
#include "widgets_test.moc"
