// The custom controls: the paint box's fading and grey drawing, and the
// editor's gutter labels.
#include <QTest>

#include "ui/widgets/line_number_edit.h"
#include "ui/widgets/my_paint_box.h"

namespace kelmar::ui {

class WidgetsTest : public QObject {
  Q_OBJECT

 private slots:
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
};

}  // namespace kelmar::ui

QTEST_MAIN(kelmar::ui::WidgetsTest)
#include "widgets_test.moc"
