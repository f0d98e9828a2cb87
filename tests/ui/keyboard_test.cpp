// The window by keys alone, as a technician without a mouse works it: every
// action has a menu item or a key, the pages change from wherever the focus
// stands, and every focus stop is one the eye can find.
#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QTest>

#include "tests/ui/gui_fixture.h"
#include "image/xml_tree.h"
#include "model/param_view.h"
#include "parsinfo/param.h"
#include "ui/dialogs/port_dialog.h"
#include "ui/dialogs/progress_dialog.h"
#include "ui/pages/config_page.h"
#include "ui/pages/config_table_view.h"

namespace kelmar::ui {

using namespace testing;

class KeyboardTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { PrivateHome(); }

  void diagPort() {
    TfMain w(QuietOptions());
    w.show();
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    auto sim = std::make_unique<SimDevice>();
    QVERIFY(ConnectTo(w, sim->Path()));
    QVERIFY(WaitFor([&] { return w.Session().Device().IsIdle() && !w.Progress()->isVisible(); }));
    sim.reset();
    QVERIFY(WaitFor([&] { return !w.SetupMode(); }));
    qDebug() << "lost" << w.StatusText();
    sim::TDeviceOptions o;
    o.id = 2000;
    SimDevice other(o);
    int enters = 0;
    qDebug() << "new path" << other.Path();
    QTimer::singleShot(0, &w, [&] {
      TfPort* d = w.PortDialog();
      QVERIFY(QTest::qWaitForWindowActive(d));
      d->cbPort->setEditText(other.Path());
      for (; enters < 4 && d->isVisible(); ++enters) {
        if (enters) QTest::qWait(3000);
        QWidget* f = QApplication::focusWidget();
        qDebug() << "enter on" << (f ? f->metaObject()->className() : "none") << (f ? f->objectName() : "") << d->bEnter->text();
        QTest::keyClick(f ? f : d, Qt::Key_Return);
      }
    });
    w.OpenPortDialog();
    qDebug() << "enters" << enters;
    WaitFor([&] { return w.SetupMode(); }, 8000);
    qDebug() << w.MessagesDialog()->Lines();
    qDebug() << w.SetupMode() << w.StatusText() << w.eID->text();
  }

  void diag110() {
    QTemporaryDir dir;
    SimDevice sim;
    TfMain w{QuietOptions()};
    w.show();
    QVERIFY(ConnectTo(w, sim.Path()));
    const QString a = dir.path() + "/a.dev", b = dir.path() + "/b.dev";
    w.SaveImageToFile(a);
    QVERIFY(WaitFor([&] { return w.StatusText() == "Образ устройства сохранен в файл" && w.Session().Device().IsIdle(); }, 60000));
    TXmlTree image;
    std::string error;
    QVERIFY(image.LoadFromFile(a.toStdString(), error));
    { int k = 0; for (auto v : TXmlTree::ParValues(image.ParByCode("110"))) SetElementText(v, k++ ? "2.5" : "2.50"); }
    QVERIFY(image.SaveToFile(b.toStdString(), error));
    QVERIFY(w.OpenImageFile(b));
    { const int i = w.Params().IndexByCode(110); qDebug() << "view" << QString::fromStdString(ParamValueText(w.Params().Items(i))); }
    w.tbRestore->trigger();
    QVERIFY(WaitFor([&] { return !w.ViewMode() && ReReadAfter(w, "Образ успешно записан в устройство", "Образ устройства считан"); }, 60000));
    const int i = w.Params().IndexByCode(110);
    const TParam& p = w.Params().Items(i);
    qDebug() << "after" << QString::fromStdString(ParamValueText(p)) << p.ValuesCount();
    for (int k = 1; k <= p.ValuesCount(); ++k) qDebug() << k << QString::fromStdString(p.GetValues(k)->DevValue) << QString::fromStdString(p.GetValues(k)->CurValue) << QString::fromStdString(p.GetValues(k)->Err);
    for (auto v : TXmlTree::ParValues(w.Driver().XmlTree()->ParByCode("110"))) qDebug() << v.attribute("addr").as_string() << v.text().get();
  }

  void diag() {
    TfMain w(QuietOptions());
    w.show();
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    SimDevice sim;
    QVERIFY(ConnectTo(w, sim.Path()));
    QVERIFY(WaitFor([&] { return w.Session().Device().IsIdle() && !w.Progress()->isVisible(); }));
    w.frCfg()->bReadConfig->click();
    QVERIFY(WaitFor([&] { return w.frCfg()->Info().IsRead && !w.Progress()->isVisible(); }));
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    w.frCfg()->bReadConfig->setFocus();
    for (int i = 0; i < 12; ++i) {
      QWidget* f = QApplication::focusWidget();
      qDebug() << i << (f ? f->metaObject()->className() : "none") << (f ? f->objectName() : "") << (f && f->parentWidget() ? f->parentWidget()->objectName() : "");
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
  }
};

}  // namespace kelmar::ui

QTEST_MAIN(kelmar::ui::KeyboardTest)
#include "keyboard_test.moc"
