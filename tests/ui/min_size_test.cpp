// The window at the least size it allows: on every page each button and
// check box shows its whole caption, and a configuration of many sides
// scrolls instead of squeezing its rows.
#include <QAbstractButton>
#include <QLabel>
#include <QLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTabBar>
#include <QTest>
#include <QToolButton>

#include "values/orx_values.h"
#include "tests/ui/gui_fixture.h"
#include "ui/pages/config_page.h"
#include "ui/pages/config_table_view.h"
#include "ui/pages/fuel_page.h"

namespace kelmar::ui {

using namespace testing;

class MinSizeTest : public QObject {
  Q_OBJECT

  static sim::TDeviceOptions SixteenSides() {
    sim::TDeviceOptions o;
    o.sides = 16;
    o.nozzlesPerSide = 2;
    return o;
  }

  // The visible buttons and labels of the window whose text does not fit.
  static QStringList Clipped(QWidget* top) {
    QStringList clipped;
    const auto check = [&](QWidget* w, const QString& text, QSize need) {
      if (!w->isVisible() || text.trimmed().isEmpty()) return;
      if (w->width() < need.width() || w->height() < need.height())
        clipped << QString("%1 \"%2\" %3x%4 < %5x%6")
                       .arg(w->objectName(), text)
                       .arg(w->width())
                       .arg(w->height())
                       .arg(need.width())
                       .arg(need.height());
    };
    for (QAbstractButton* b : top->findChildren<QAbstractButton*>())
      check(b, b->text(), QSize(b->sizeHint().width(), b->minimumSizeHint().height()));
    for (QLabel* l : top->findChildren<QLabel*>()) {
      if (l->objectName() == "msgPanel") continue;  // a long message is cut, its tooltip whole
      check(l, l->text(), l->wordWrap() ? QSize(0, l->heightForWidth(l->width())) : l->minimumSizeHint());
    }
    return clipped;
  }

 private slots:
  void initTestCase() { PrivateHome(); }

  void everyCaptionFitsOnEveryPage() {
    SimDevice sim(SixteenSides());
    for (int side = 1; side <= 2; ++side)
      for (int n = 1; n <= 2; ++n) sim.device.SetValue(orxRegCreate(109, {1, n, 8, side}), {TorxValue::Int(1)});
    TfMain w(QuietOptions());
    w.show();
    QVERIFY(ConnectTo(w, sim.Path()));
    w.frCfg()->bReadConfig->click();
    QVERIFY(WaitFor([&] { return w.StatusText() == "Конфигурация считана" && w.Session().Service().DeviceIdle(); }));
    w.resize(w.minimumSize());
    QVERIFY(WaitFor([&] { return w.size() == w.minimumSize(); }));

    for (int tab = 0; tab < w.Tabs()->count(); ++tab) {
      w.Tabs()->setCurrentIndex(tab);
      QVERIFY(WaitFor([&] { return w.Session().Service().DeviceIdle(); }));
      w.centralWidget()->layout()->activate();
      const QStringList clipped = Clipped(&w);
      QVERIFY2(clipped.isEmpty(), qPrintable(w.Tabs()->tabText(tab) + ": " + clipped.join("; ")));
    }
    // The dispensing page with its command buttons shown.
    auto* hintOrTools = qobject_cast<QStackedWidget*>(w.Widgets().fuelPage->ToolBarFuel->parentWidget());
    QVERIFY(hintOrTools);
    hintOrTools->setCurrentWidget(w.Widgets().fuelPage->ToolBarFuel);
    w.Widgets().fuelPage->lBlock->setText("ВНЕШН.");
    w.Widgets().fuelPage->lPollStopped->setText("Непрерывный опрос остановлен: Устройство не отвечает");
    w.Widgets().fuelPage->lPollStopped->show();
    w.Widgets().fuelPage->layout()->activate();
    QVERIFY2(Clipped(w.Widgets().fuelPage).isEmpty(), qPrintable(Clipped(w.Widgets().fuelPage).join("; ")));
    w.Widgets().miTabloTest->trigger();
    w.centralWidget()->layout()->activate();
    QVERIFY2(Clipped(&w).isEmpty(), qPrintable(Clipped(&w).join("; ")));

    // Sixteen sides do not fit: the table keeps readable rows and scrolls.
    w.Tabs()->setCurrentIndex(0);
    QCOMPARE(w.Pages()->currentWidget(), w.frCfg());
    auto* scroll = w.frCfg()->findChild<QScrollArea*>("configScroll");
    QVERIFY(scroll);
    QVERIFY(WaitFor([&] { return scroll->verticalScrollBar()->maximum() > 0; }));
    QVERIFY(w.frCfg()->View()->Layout().Unit() >= 6);
  }
};

}  // namespace kelmar::ui

QTEST_MAIN(kelmar::ui::MinSizeTest)
#include "min_size_test.moc"
