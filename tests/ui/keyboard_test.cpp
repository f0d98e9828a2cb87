// The window by keys alone, as a technician without a mouse works it: every
// action has a menu item or a key, the pages change from wherever the focus
// stands, and every focus stop is one the eye can find, where the work is.
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QTest>

#include <memory>

#include "tests/ui/gui_fixture.h"
#include "ui/dialogs/pass_dialogs.h"
#include "ui/dialogs/port_dialog.h"
#include "ui/dialogs/progress_dialog.h"
#include "ui/dialogs/rand_par_dialog.h"
#include "ui/pages/config_page.h"
#include "ui/pages/config_table_view.h"
#include "ui/pages/display_test_page.h"
#include "ui/pages/params_page.h"
#include "ui/pages/terminal_page.h"

namespace kelmar::ui {

using namespace testing;

namespace {

// A key as a keyboard sends it: its code and its text, Cyrillic letters too
// (menus match their letters by the text).
void Key(QWidget* target, int code, const QString& text, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  QTest::sendKeyEvent(QTest::Press, target, static_cast<Qt::Key>(code), text, mods);
  QTest::sendKeyEvent(QTest::Release, target, static_cast<Qt::Key>(code), text, mods);
}

// The Alt letter of a caption ("&Файл" -> "ф"), empty without one.
QString Letter(const QString& caption) {
  const qsizetype amp = caption.indexOf('&');
  return amp >= 0 && amp + 1 < caption.size() ? caption.mid(amp + 1, 1).toLower() : QString();
}

QString FocusName() {
  QWidget* f = QApplication::focusWidget();
  return f ? f->objectName() : QString("(none)");
}

// Opens a menu of the bar by its Alt letter and picks an item by its letter.
bool PickByKeys(TfMain& w, const QString& menuLetter, const QString& itemLetter) {
  QMenu* open = nullptr;
  for (QAction* m : w.menuBar()->actions())
    if (Letter(m->text()) == menuLetter) open = m->menu();
  if (!open) return false;
  QWidget* focus = QApplication::focusWidget() ? QApplication::focusWidget() : &w;
  Key(focus, menuLetter.toUpper().at(0).unicode(), menuLetter, Qt::AltModifier);
  // At the first press: a second one would hide a lost key.
  if (!WaitFor([&] { return open->isVisible(); }, 5000)) return false;
  Key(open, itemLetter.toUpper().at(0).unicode(), itemLetter);
  return WaitFor([&] { return !open->isVisible(); }, 5000);
}

bool Activate(QWidget* w) {
  w->activateWindow();
  return QTest::qWaitForWindowActive(w);
}

}  // namespace

class KeyboardTest : public QObject {
  Q_OBJECT

  // Connected to the simulator, its configuration read, the window active.
  struct Session {
    explicit Session(const sim::TDeviceOptions& o = {}) : sim(std::make_unique<SimDevice>(o)) {
      w.resize(900, 600);
      w.show();
      ok = ConnectTo(w, sim->Path());
      w.frCfg()->bReadConfig->click();
      ok = ok && WaitFor([&] { return w.Session().Info().IsRead && w.Session().Service().DeviceIdle() && !w.Progress()->isVisible(); });
      ok = ok && Activate(&w);
    }
    std::unique_ptr<SimDevice> sim;
    TfMain w{QuietOptions()};
    bool ok = false;
  };

 private slots:
  void initTestCase() { PrivateHome(); }

  // The toolbar's actions are menu items too, captioned with their tooltips,
  // each with a letter of its own; picked by keys they do what the button does.
  void toolbarActionsByMenuKeys() {
    Session s;
    QVERIFY(s.ok);
    TfMain& w = s.w;
    const struct {
      QAction* action;
      int menu;  // 0 "Файл", 1 "Сервис"
    } actions[] = {{w.tbRestore, 0}, {w.tbExit, 0}, {w.tbSoprMode, 1}, {w.tbRandPar, 1}, {w.tbPass, 1}};
    for (const auto& a : actions) {
      QVERIFY2(w.menuBar()->actions().at(a.menu)->menu()->actions().contains(a.action), qPrintable(a.action->toolTip()));
      QCOMPARE(QString(a.action->text()).remove('&'), a.action->toolTip());
      QVERIFY(!Letter(a.action->text()).isEmpty());
    }

    // "Чтение/запись произвольного параметра": the register dialog, beside the window.
    QVERIFY(PickByKeys(w, "с", "ч"));
    QVERIFY(WaitFor([&] { return w.RandParDialog()->isVisible(); }, 5000));
    w.RandParDialog()->close();
    QVERIFY(Activate(&w));

    // "Ввод паролей": the passwords dialog, closed by Escape. The next Alt
    // letter after it opens its menu at the first press.
    bool passwordsShown = false;
    QTimer look;
    look.setInterval(10);
    connect(&look, &QTimer::timeout, &w, [&] {
      if (!w.MultiPassDialog()->isVisible()) return;
      look.stop();
      passwordsShown = true;
      QTest::keyClick(w.MultiPassDialog(), Qt::Key_Escape);
    });
    look.start();
    QVERIFY(PickByKeys(w, "с", "о"));
    QVERIFY(WaitFor([&] { return passwordsShown && !w.MultiPassDialog()->isVisible(); }, 5000));
    QVERIFY(Activate(&w));

    // "Режим преобразования интерфейсов": its question first.
    QString asked;
    AnswerNextBox(QMessageBox::No, &asked);
    QVERIFY(PickByKeys(w, "с", "р"));
    QVERIFY(WaitFor([&] { return !asked.isEmpty(); }, 5000));
    QVERIFY2(asked.contains("режим преобразования интерфейсов"), qPrintable(asked));
    QVERIFY(w.SetupMode());
    QVERIFY(Activate(&w));

    // In view mode the file menu writes the image or leaves the view.
    QTemporaryDir dir;
    const QString file = dir.path() + "/a.dev";
    w.SaveImageToFile(file);
    QVERIFY(WaitFor([&] {
      return w.StatusText() == "Образ устройства сохранен в файл" && w.Session().Service().DeviceIdle() && !w.Progress()->isVisible();
    }, 60000));
    QVERIFY(w.OpenImageFile(file));
    QVERIFY(WaitFor([&] { return w.ViewMode(); }));
    QVERIFY(w.tbRestore->isVisible() && w.tbRestore->isEnabled() && w.tbExit->isVisible());
    QVERIFY(Activate(&w));
    QVERIFY(PickByKeys(w, "ф", "п"));
    QVERIFY(WaitFor([&] { return !w.ViewMode(); }, 5000));
    QVERIFY(!w.tbExit->isVisible() && !w.tbRestore->isVisible());
  }

  // One letter opens one menu, every time; tabs have letters none of the
  // menus has, and pick their page from wherever the focus stands.
  void lettersOpenOneMenuAndOneTab() {
    sim::TDeviceOptions o;
    o.sides = 2;
    o.nozzlesPerSide = 2;
    Session s(o);
    QVERIFY(s.ok);
    TfMain& w = s.w;
    w.ShowDisplayTest();  // its tab too, while it shows
    QSet<QString> letters;
    QStringList captions;
    for (QAction* m : w.menuBar()->actions()) captions << m->text();
    for (int i = 0; i < w.Tabs()->count(); ++i) captions << w.Tabs()->tabText(i);
    for (const QString& c : captions) {
      const QString l = Letter(c);
      QVERIFY2(!l.isEmpty() && !letters.contains(l), qPrintable(c));
      letters << l;
    }

    QMenu* service = w.menuBar()->actions().at(1)->menu();
    QMenu* file = w.menuBar()->actions().at(0)->menu();
    w.Tabs()->setFocus(Qt::TabFocusReason);
    Key(w.Tabs(), 0x424, "ф", Qt::AltModifier);  // Alt+Ф with the focus on the tabs
    QVERIFY(WaitFor([&] { return file->isVisible(); }, 5000));
    file->close();
    QVERIFY(Activate(&w));
    for (int round = 0; round < 2; ++round) {
      Key(&w, 0x421, "с", Qt::AltModifier);  // Alt+С
      QVERIFY2(WaitFor([&] { return service->isVisible(); }, 5000), "round " + QByteArray::number(round));
      service->close();
      QVERIFY(Activate(&w));
    }

    w.frCfg()->bWriteConfig->setFocus();
    Key(QApplication::focusWidget(), 0x422, "т", Qt::AltModifier);  // Alt+Т: "Терминал"
    QVERIFY(WaitFor([&] { return w.Pages()->currentWidget() == w.terminalPage; }, 5000));
    QVERIFY2(w.terminalPage->isAncestorOf(QApplication::focusWidget()), qPrintable(FocusName()));
  }

  // Ctrl+Tab and Ctrl+PgDn go to the next page, Ctrl+Shift+Tab and Ctrl+PgUp
  // back, round, from a button at the bottom of a page; the focus follows
  // into the page shown.
  void pagesChangeFromAnywhere() {
    Session s;
    QVERIFY(s.ok);
    TfMain& w = s.w;
    const int n = w.Tabs()->count();
    QVERIFY(n >= 3);
    const auto pageOf = [&](int tab) { return w.Pages()->widget(w.Tabs()->tabData(tab).toInt()); };
    w.frCfg()->bReadConfig->setFocus();
    const struct {
      int key;
      Qt::KeyboardModifiers mods;
      int step;
    } steps[] = {
        {Qt::Key_Tab, Qt::ControlModifier, 1},
        {Qt::Key_PageDown, Qt::ControlModifier, 1},
        {Qt::Key_PageUp, Qt::ControlModifier, -1},
        {Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, -1},
        {Qt::Key_PageUp, Qt::ControlModifier, -1},  // from the first to the last
        {Qt::Key_Tab, Qt::ControlModifier, 1},      // and round again
    };
    int tab = w.Tabs()->currentIndex();
    for (const auto& st : steps) {
      tab = (tab + st.step + n) % n;
      QWidget* expected = pageOf(tab);
      QTest::keyClick(QApplication::focusWidget(), static_cast<Qt::Key>(st.key), st.mods);
      QVERIFY2(WaitFor([&] { return w.Pages()->currentWidget() == expected; }, 5000), qPrintable(expected->objectName()));
      QCOMPARE(w.Tabs()->currentIndex(), tab);
      QVERIFY2(expected->isAncestorOf(QApplication::focusWidget()), qPrintable(FocusName()));
    }
  }

  // The configuration page's Tab stops are the table, the scheme and the two
  // buttons, then the tabs: nothing that shows no focus. The table takes the
  // focus on a cell, and the first arrow key moves from it.
  void configurationFocusStops() {
    Session s;
    QVERIFY(s.ok);
    TfMain& w = s.w;
    w.Tabs()->setFocus(Qt::TabFocusReason);
    QStringList stops;
    for (int i = 0; i < 6; ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      stops << FocusName();
      if (QApplication::focusWidget() == w.Tabs()) break;
    }
    QCOMPARE(stops, (QStringList{"configTable", "cbScheme", "bReadConfig", "bWriteConfig", "TabControl1"}));
    QVERIFY(w.frCfg()->cbScheme->isVisible());
    QCOMPARE(w.frCfg()->cbScheme->currentIndex(), w.Session().Info().Scheme);

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    TConfigTableView* table = w.frCfg()->View();
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(table));
    QVERIFY(table->FocusedItem());
    const TDrawSide* first = table->FocusedItem()->Side();
    QTest::keyClick(table, Qt::Key_Down);
    QVERIFY(table->FocusedItem());
    QVERIFY(table->FocusedItem()->Side() != first);
  }

  // "Тест табло" from the keys, with the focus in the ID field (clicked to
  // copy the ID): the focus goes to the text for the display.
  void displayTestTakesTheFocus() {
    Session s;
    QVERIFY(s.ok);
    TfMain& w = s.w;
    QCOMPARE(w.eID->focusPolicy(), Qt::ClickFocus);
    w.eID->setFocus(Qt::MouseFocusReason);
    QVERIFY(PickByKeys(w, "с", "т"));
    QVERIFY(WaitFor([&] { return w.Pages()->currentWidget() == w.displayTestPage; }, 5000));
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w.displayTestPage->mTablo));
  }

  // The adapter was pulled and another device (ID 2000) came on the same
  // port: the connection dialog opens over the window, one Enter connects,
  // and the terminal no longer shows the first device's reply.
  void afterALostPortOneEnterConnects() {
    Session s;
    QVERIFY(s.ok);
    TfMain& w = s.w;
    // The terminal's reply from the first device.
    for (int i = 0; i < w.Tabs()->count(); ++i)
      if (w.Tabs()->tabText(i).remove('&') == "Терминал") w.Tabs()->setCurrentIndex(i);
    w.terminalPage->eTerminal->setFocus();
    QTest::keyClicks(w.terminalPage->eTerminal, "C1 R52");
    QTest::keyClick(w.terminalPage->eTerminal, Qt::Key_Return);
    QVERIFY(WaitFor([&] { return w.terminalPage->lReply->isVisible() && w.Session().Service().DeviceIdle(); }));

    s.sim.reset();
    QVERIFY(WaitFor([&] { return !w.SetupMode(); }));
    QVERIFY(w.terminalPage->lReply->isHidden());
    sim::TDeviceOptions o;
    o.id = 2000;
    SimDevice other(o);
    QVERIFY(Activate(&w));

    bool over = false;
    int enters = 0;
    QWidget* focused = nullptr;
    QTimer look;
    look.setInterval(10);
    connect(&look, &QTimer::timeout, &w, [&] {
      TfPort* d = w.PortDialog();
      if (!d->isVisible() || QApplication::activeWindow() != d) return;
      look.stop();
      over = w.frameGeometry().contains(d->frameGeometry());
      focused = QApplication::focusWidget();
      QTest::keyClick(focused, Qt::Key_A, Qt::ControlModifier);
      QTest::keyClicks(focused, other.Path());
      ++enters;
      QTest::keyClick(focused, Qt::Key_Return);
    });
    look.start();
    Key(&w, 0x421, "с", Qt::AltModifier);
    QMenu* service = w.menuBar()->actions().at(1)->menu();
    QVERIFY(WaitFor([&] { return service->isVisible(); }, 5000));
    Key(service, 0x412, "в");  // "Выбор COM-порта"
    QVERIFY(WaitFor([&] { return w.SetupMode(); }));
    QCOMPARE(enters, 1);
    QCOMPARE(focused, static_cast<QWidget*>(w.PortDialog()->cbPort));
    QVERIFY(over);
    QCOMPARE(w.eID->text(), QString("2000"));
    QVERIFY(w.terminalPage->lReply->isHidden());
  }

  // The password dialog is wide enough for its whole title.
  void passwordDialogTitleFits() {
    TfMain w(QuietOptions());
    TfPass* d = w.PassDialog();
    QTimer::singleShot(0, &w, [&] {
      QVERIFY(QTest::qWaitForWindowExposed(d));
      QFont bold = d->font();
      bold.setBold(true);
      QVERIFY(d->width() > QFontMetrics(bold).horizontalAdvance(d->windowTitle()) + 64);
      QTest::keyClick(d, Qt::Key_Escape);
    });
    QVERIFY(!d->Execute());
  }
};

}  // namespace kelmar::ui

QTEST_MAIN(kelmar::ui::KeyboardTest)
#include "keyboard_test.moc"
