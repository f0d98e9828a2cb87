// The window by keys alone, as a technician without a mouse works it: every
// action has a menu item or a key, the pages change from wherever the focus
// stands, and every focus stop is one the eye can find, where the work is.
#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QTest>

#include <filesystem>
#include <memory>

#include "tests/ui/gui_fixture.h"
#include "ui/dialogs/pass_dialogs.h"
#include "ui/dialogs/port_dialog.h"
#include "ui/dialogs/progress_dialog.h"
#include "ui/dialogs/rand_par_dialog.h"
#include "ui/widgets/line_number_edit.h"
#include "ui/pages/config_page.h"
#include "ui/pages/config_table_view.h"
#include "ui/pages/display_test_page.h"
#include "ui/pages/params_page.h"
#include "ui/pages/terminal_page.h"
#include "ui/startup.h"
#include "values/orx_values.h"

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

// Waits for the window itself: Qt counts a dialog active while its owner is.
bool Activate(QWidget* w) {
  w->activateWindow();
  return WaitFor([w] { return QApplication::activeWindow() == w->window(); }, 5000);
}

// The Alt letters a window shows twice: its buttons, check boxes, group
// boxes and the labels that lead to a field ("д: Да / Записать &все...").
QStringList AltLetterClashes(QWidget* top) {
  QHash<QString, QString> owner;
  QStringList clashes;
  const auto take = [&](QWidget* w, const QString& caption) {
    if (!w->isVisibleTo(top)) return;
    const QString l = Letter(QString(caption).replace("&&", ""));
    if (l.isEmpty()) return;
    if (owner.contains(l)) clashes << top->objectName() + ": " + l + ": " + owner[l] + " / " + caption;
    else owner[l] = caption;
  };
  for (QWidget* w : top->findChildren<QWidget*>()) {
    if (auto* b = qobject_cast<QAbstractButton*>(w)) take(b, b->text());
    else if (auto* g = qobject_cast<QGroupBox*>(w)) take(g, g->title());
    else if (auto* l = qobject_cast<QLabel*>(w); l && l->buddy()) take(l, l->text());
  }
  return clashes;
}

// Every dialog and message box the suite sees open is checked for letters
// that clash, whichever test opened it.
class TLetterWatch : public QObject {
 public:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Show)
      if (auto* d = qobject_cast<QDialog*>(o)) {
        seen << (d->objectName().isEmpty() ? d->windowTitle() : d->objectName());
        clashes << AltLetterClashes(d);
      }
    return false;
  }
  QStringList seen, clashes;
};

TLetterWatch& LetterWatch() {
  static TLetterWatch* watch = [] {
    auto* w = new TLetterWatch;
    qApp->installEventFilter(w);
    return w;
  }();
  return *watch;
}

// Runs act once a visible message box of that name is the active window,
// from a timer (the box runs its own loop); false when none came in time.
void WhenBox(const char* name, std::function<void(QMessageBox*)> act) {
  auto* t = new QTimer(qApp);
  t->setInterval(10);
  QObject::connect(t, &QTimer::timeout, [t, name, act] {
    for (QWidget* top : QApplication::topLevelWidgets())
      if (auto* b = qobject_cast<QMessageBox*>(top); b && b->isVisible() && b->objectName() == name) {
        t->stop();
        t->deleteLater();
        // The keys go where the technician's would: to the active box.
        Activate(b);
        act(b);
        return;
      }
  });
  t->start();
  QTimer::singleShot(60000, t, [t] {
    t->stop();
    t->deleteLater();
  });
}

// The picture of a widget as the eye sees it.
QImage Picture(QWidget* w) { return w->grab().toImage(); }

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
  void initTestCase() {
    PrivateHome();
    // The standard buttons in Russian, as the program shows them ("&Да", "&Нет").
    QVERIFY(PrepareApplication(*qApp));
    LetterWatch();
  }

  // Whatever the tests opened: no dialog or message box had a letter twice.
  void cleanupTestCase() {
    QVERIFY2(LetterWatch().clashes.isEmpty(), qPrintable(LetterWatch().clashes.join("\n")));
  }

  // The toolbar's actions are menu items too, captioned with their tooltips,
  // each with a letter of its own; picked by keys they do what the button does.
  void toolbarActionsByMenuKeys() {
    Session s;
    QVERIFY(s.ok);
    TfMain& w = s.w;
    const struct {
      QAction* action;
      int menu;  // 0 "Файл", 1 "Сервис"
    } actions[] = {{w.Widgets().tbRestore, 0}, {w.Widgets().tbExit, 0}, {w.Widgets().tbSoprMode, 1}, {w.Widgets().tbRandPar, 1}, {w.Widgets().tbPass, 1}};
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
    QVERIFY(w.Widgets().tbRestore->isVisible() && w.Widgets().tbRestore->isEnabled() && w.Widgets().tbExit->isVisible());
    QVERIFY(Activate(&w));
    QVERIFY(PickByKeys(w, "ф", "п"));
    QVERIFY(WaitFor([&] { return !w.ViewMode(); }, 5000));
    QVERIFY(!w.Widgets().tbExit->isVisible() && !w.Widgets().tbRestore->isVisible());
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
    QVERIFY(WaitFor([&] { return w.Pages()->currentWidget() == w.Widgets().terminalPage; }, 5000));
    QVERIFY2(w.Widgets().terminalPage->isAncestorOf(QApplication::focusWidget()), qPrintable(FocusName()));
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
    QCOMPARE(w.Widgets().eID->focusPolicy(), Qt::ClickFocus);
    w.Widgets().eID->setFocus(Qt::MouseFocusReason);
    QVERIFY(PickByKeys(w, "с", "т"));
    QVERIFY(WaitFor([&] { return w.Pages()->currentWidget() == w.Widgets().displayTestPage; }, 5000));
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w.Widgets().displayTestPage->mTablo));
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
    w.Widgets().terminalPage->eTerminal->setFocus();
    QTest::keyClicks(w.Widgets().terminalPage->eTerminal, "C1 R52");
    QTest::keyClick(w.Widgets().terminalPage->eTerminal, Qt::Key_Return);
    QVERIFY(WaitFor([&] { return w.Widgets().terminalPage->lReply->isVisible() && w.Session().Service().DeviceIdle(); }));

    s.sim.reset();
    QVERIFY(WaitFor([&] { return !w.SetupMode(); }));
    QVERIFY(w.Widgets().terminalPage->lReply->isHidden());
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
    QCOMPARE(w.Widgets().eID->text(), QString("2000"));
    QVERIFY(w.Widgets().terminalPage->lReply->isHidden());
  }

  // A restore picked from the menu (its question has Д for "Да" alone: the
  // check box has another letter) tells in the status bar what it wrote after
  // the result.
  void restoreTellsWhatItWrote() {
    Session s;
    QVERIFY(s.ok);
    TfMain& w = s.w;
    QTemporaryDir dir;
    const QString file = dir.path() + "/a.dev";
    w.SaveImageToFile(file);
    QVERIFY(WaitFor([&] {
      return w.StatusText() == "Образ устройства сохранен в файл" && w.Session().Service().DeviceIdle() && !w.Progress()->isVisible();
    }, 60000));
    const TorxValue sideAddr = orxRegCreate(102, {8, 1});
    const TorxValue saved = s.sim->device.Value(sideAddr).at(0);
    s.sim->device.SetValue(sideAddr, {TorxValue::Int(9)});
    QVERIFY(w.OpenImageFile(file));
    QVERIFY(WaitFor([&] { return w.ViewMode(); }));
    QVERIFY(Activate(&w));

    QStringList clashes;
    bool answered = false;
    WhenBox("restoreQuestion", [&](QMessageBox* box) {
      clashes = AltLetterClashes(box);
      answered = true;
      box->button(QMessageBox::Yes)->click();
    });
    QVERIFY(PickByKeys(w, "ф", "з"));  // "Записать образ в устройство"
    QVERIFY(WaitFor([&] { return answered || !w.ViewMode(); }, 60000));
    QVERIFY2(clashes.isEmpty(), qPrintable(clashes.join("; ")));
    QVERIFY(answered);
    QVERIFY(WaitFor([&] { return !w.ViewMode() && ReReadAfter(w, "Образ успешно записан в устройство", "Образ устройства считан"); },
                    60000));
    QVERIFY2(w.StatusText().startsWith("Образ успешно записан в устройство: записано "),
             qPrintable(w.StatusText()));
    QCOMPARE(s.sim->device.Value(sideAddr).at(0), saved);
  }

  // Space switches a nozzle off on the configuration page: the cell is
  // marked as not written, and quitting asks first ("Нет" by default keeps
  // the window). Once written, the marks go and Ctrl+Q asks nothing.
  void unwrittenEditsAskBeforeQuit() {
    sim::TDeviceOptions o;
    o.sides = 2;
    o.nozzlesPerSide = 2;
    Session s(o);
    QVERIFY(s.ok);
    TfMain& w = s.w;
    TConfigTableView* table = w.frCfg()->View();
    table->setFocus(Qt::TabFocusReason);
    QVERIFY(table->FocusedItem());
    for (int i = 0; i < 10 && !table->FocusedItem()->IsNozzle(); ++i) QTest::keyClick(table, Qt::Key_Right);
    TDrawItem* nozzle = table->FocusedItem();
    QVERIFY(nozzle->IsNozzle());
    // Away from the cell, so only the mark tells the two pictures apart.
    w.Tabs()->setFocus(Qt::TabFocusReason);
    const QImage before = Picture(table);
    table->setFocus(Qt::TabFocusReason);
    QCOMPARE(table->FocusedItem(), nozzle);
    QVERIFY(!w.frCfg()->Table().HasUnwrittenEdits());
    const bool wasOn = static_cast<TDrawNozzle*>(nozzle)->On();
    QTest::keyClick(table, Qt::Key_Space);
    QCOMPARE(static_cast<TDrawNozzle*>(nozzle)->On(), !wasOn);
    QVERIFY(nozzle->Edited());
    QVERIFY(w.frCfg()->Table().HasUnwrittenEdits());
    // Back on: nothing is left to write, nothing is marked.
    QTest::keyClick(table, Qt::Key_Space);
    QVERIFY(!nozzle->Edited() && !w.frCfg()->Table().HasUnwrittenEdits());
    w.Tabs()->setFocus(Qt::TabFocusReason);
    QCOMPARE(Picture(table), before);
    table->setFocus(Qt::TabFocusReason);
    QTest::keyClick(table, Qt::Key_Space);
    w.Tabs()->setFocus(Qt::TabFocusReason);
    // The corner of the edited cell carries the mark.
    const TRectF cell = table->Layout().Rect(*nozzle);
    const QColor corner = Picture(table).pixelColor(static_cast<int>(cell.X + cell.Width) - 5, static_cast<int>(cell.Y) + 4);
    QVERIFY2(corner.blue() > 100 && corner.red() < 60 && corner.green() < 60, qPrintable(corner.name()));

    QString asked;
    QMessageBox::StandardButton byDefault = QMessageBox::NoButton;
    WhenBox("unwrittenConfigQuestion", [&](QMessageBox* box) {
      asked = box->text();
      byDefault = box->standardButton(box->defaultButton());
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    });
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Q, Qt::ControlModifier);
    QVERIFY(WaitFor([&] { return !asked.isEmpty(); }, 5000));
    QCOMPARE(asked, QString("Изменения конфигурации не записаны в устройство. Выйти без записи?"));
    QCOMPARE(byDefault, QMessageBox::No);
    QVERIFY(w.isVisible() && w.SetupMode() && nozzle->Edited());

    // Written: the re-read table has no marks, and quitting goes without a question.
    w.frCfg()->bWriteConfig->click();
    QVERIFY(WaitFor([&] { return ReReadAfter(w, "Конфигурация записана", "Конфигурация считана") && !w.Progress()->isVisible(); },
                    60000));
    QVERIFY(!w.frCfg()->Table().HasUnwrittenEdits());
    QVERIFY(Activate(&w));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Q, Qt::ControlModifier);
    QVERIFY(WaitFor([&] { return !w.isVisible(); }, 20000));
    QVERIFY(!s.sim->device.SetupMode());
  }

  // The adapter is pulled: the top bar says "Нет связи с устройством" until
  // the device is back; "Подключиться снова" (Ctrl+R) opens the connection
  // dialog on the same port, where one Enter connects. The menu's "Выбор
  // COM-порта" after a port typed by keys (its completion remembered) takes
  // one Enter too.
  void reconnectByKeysAfterThePortReturns() {
    QTemporaryDir dir;
    const std::string link = (dir.path() + "/ttyKelmar").toStdString();
    auto first = std::make_unique<SimDevice>();
    std::filesystem::create_symlink(first->Path().toStdString(), link);
    TfMain w(QuietOptions());
    w.resize(900, 600);
    w.show();
    QVERIFY(Activate(&w));

    // The dialog from the menu; the port typed by keys, one Enter.
    int enters = 0;
    const auto typeAndEnter = [&](const QString& typed) {
      auto* look = new QTimer(&w);
      look->setInterval(10);
      connect(look, &QTimer::timeout, &w, [&, look, typed] {
        TfPort* d = w.PortDialog();
        if (!d->isVisible() || QApplication::activeWindow() != d) return;
        look->stop();
        look->deleteLater();
        QWidget* focused = QApplication::focusWidget();
        if (!typed.isEmpty()) {
          QTest::keyClick(focused, Qt::Key_A, Qt::ControlModifier);
          QTest::keyClicks(focused, typed);
        }
        ++enters;
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        // A lost Enter leaves the dialog open: closed here, the test fails below.
        if (d->isVisible()) d->reject();
      });
      look->start();
    };
    typeAndEnter(QString::fromStdString(link));
    QVERIFY(PickByKeys(w, "с", "в"));
    QVERIFY(WaitFor([&] { return w.SetupMode(); }));
    QCOMPARE(enters, 1);
    QVERIFY(w.Widgets().lViewMode->isHidden());

    // Pulled: the link goes with the device.
    first.reset();
    QVERIFY(WaitFor([&] { return !w.SetupMode(); }));
    QVERIFY(w.Widgets().lViewMode->isVisible());
    QCOMPARE(w.Widgets().lViewMode->text(), QString("Нет связи с устройством"));
    QVERIFY(w.Widgets().miReconnect->isEnabled());

    // Back, on the same name.
    sim::TDeviceOptions o;
    o.id = 2000;
    SimDevice second(o);
    std::filesystem::remove(link);
    std::filesystem::create_symlink(second.Path().toStdString(), link);
    QVERIFY(Activate(&w));
    QCOMPARE(w.Widgets().miReconnect->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_R));
    typeAndEnter(QString());
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &w, Qt::Key_R, Qt::ControlModifier);
    QVERIFY2(WaitFor([&] { return w.SetupMode(); }), qPrintable(QString::number(enters) + " " + w.MessagesDialog()->Lines().join(" | ")));
    QCOMPARE(enters, 2);
    QCOMPARE(w.Widgets().eID->text(), QString("2000"));
    QVERIFY(w.Widgets().lViewMode->isHidden());
    QVERIFY(!w.Widgets().miReconnect->isEnabled());

  }

  // In the multi-line fields Tab is input (spaces in the register dialog's
  // value), Ctrl+Tab and Shift+Tab leave the field, Ctrl+Enter runs the
  // form's action; the tooltip says so.
  void multiLineFieldsLetTheFocusGo() {
    Session s;
    QVERIFY(s.ok);
    TfMain& w = s.w;
    TfRandPar* d = w.RandParDialog();
    d->show();
    QVERIFY(Activate(d));
    d->synValue->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(d->synValue, "1");
    QTest::keyClick(d->synValue, Qt::Key_Tab);
    QTest::keyClicks(d->synValue, "2");
    QCOMPARE(d->synValue->toPlainText(), QString("1  2"));
    QVERIFY(d->synValue->toolTip().contains("Ctrl+Tab") && d->synValue->toolTip().contains("Ctrl+Enter"));
    // Out of "Значение" both ways: the buttons after it, the address before it.
    const struct {
      Qt::Key key;
      Qt::KeyboardModifiers mods;
      QWidget* to;
    } stops[] = {{Qt::Key_Tab, Qt::ControlModifier, d->Button3}, {Qt::Key_Backtab, Qt::ShiftModifier, d->eRegAddr}};
    QVERIFY(Activate(d));
    for (const auto& k : stops) {
      d->synValue->setFocus(Qt::TabFocusReason);
      QTest::keyClick(d->synValue, k.key, k.mods);
      QCOMPARE(QApplication::focusWidget(), k.to);
    }
    QCOMPARE(d->synValue->toPlainText(), QString("1  2"));
    // Ctrl+Enter in the field writes: with no address typed the write is refused by its own message.
    QString refused;
    AnswerNextBox(QMessageBox::Ok, &refused);
    d->synValue->setFocus(Qt::TabFocusReason);
    QTest::keyClick(d->synValue, Qt::Key_Return, Qt::ControlModifier);
    QVERIFY(WaitFor([&] { return !refused.isEmpty(); }, 5000));
    QCOMPARE(refused, QString("Некорректный адрес регистра"));
    QCOMPARE(d->synValue->toPlainText(), QString("1  2"));
    d->close();
    QVERIFY(Activate(&w));

    // The display text: Ctrl+Tab and Ctrl+Shift+Tab leave the field and stay
    // on the page (the window's page keys give way), Ctrl+Enter sends.
    w.ShowDisplayTest();
    QPlainTextEdit* text = w.Widgets().displayTestPage->mTablo;
    text->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(text, "ABC");
    const struct {
      Qt::Key key;
      Qt::KeyboardModifiers mods;
    } leaves[] = {{Qt::Key_Tab, Qt::ControlModifier}, {Qt::Key_Backtab, Qt::ShiftModifier},
                  {Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier}};
    for (const auto& k : leaves) {
      text->setFocus(Qt::TabFocusReason);
      QTest::keyClick(text, k.key, k.mods);
      QCOMPARE(w.Pages()->currentWidget(), static_cast<QWidget*>(w.Widgets().displayTestPage));
      // Out of the field to the next or the previous stop (the tabs), the page still shown.
      QVERIFY2(QApplication::focusWidget() != text && w.isAncestorOf(QApplication::focusWidget()), qPrintable(FocusName()));
    }
    text->setFocus(Qt::TabFocusReason);
    QTest::keyClick(text, Qt::Key_Return, Qt::ControlModifier);
    QVERIFY(WaitFor([&] { return w.StatusText() == "Данные отправлены"; }));
    QCOMPARE(text->toPlainText(), QString("ABC"));
  }

  // Every Tab stop of every page, and the ID field
  // a click reaches, looks different focused and unfocused (its area with a
  // margin, where a focus frame is drawn).
  void everyFocusStopShows() {
    sim::TDeviceOptions o;
    o.sides = 2;
    o.nozzlesPerSide = 2;
    Session s(o);
    QVERIFY(s.ok);
    TfMain& w = s.w;
    QStringList invisible;
    const auto name = [](QWidget* x) {
      return x->objectName().isEmpty() ? QString(x->metaObject()->className()) : x->objectName();
    };
    const auto area = [](QWidget* top, QWidget* x) { return QRect(x->mapTo(top, QPoint(-3, -3)), x->size() + QSize(6, 6)); };
    // From start, Tab by Tab round to it again.
    const auto walk = [&](QWidget* top, QWidget* start) {
      start->setFocus(Qt::OtherFocusReason);
      QTest::keyClick(start, Qt::Key_Tab);
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
      for (int i = 0; i < 40; ++i) {
        QWidget* x = QApplication::focusWidget();
        if (!x || !top->isAncestorOf(x)) {
          invisible << "(the focus left " + name(top) + ")";
          return;
        }
        const QImage focused = top->grab(area(top, x)).toImage();
        // A multi-line field takes Tab as input: Ctrl+Tab leaves it.
        auto* text = qobject_cast<QPlainTextEdit*>(x);
        QTest::keyClick(x, Qt::Key_Tab, text && !text->isReadOnly() && !text->tabChangesFocus() ? Qt::ControlModifier : Qt::NoModifier);
        QWidget* next = QApplication::focusWidget();
        if (next == x || !next || !top->isAncestorOf(next)) {
          invisible << name(x) + " (keeps the Tab, or it leaves " + name(top) + ")";
          return;
        }
        if (top->grab(area(top, x)).toImage() == focused) invisible << name(top) + "/" + name(x);
        if (next == start) return;
      }
    };
    for (int tab = 0; tab < w.Tabs()->count(); ++tab) {
      w.Tabs()->setCurrentIndex(tab);
      walk(&w, w.Tabs());
    }
    w.ShowDisplayTest();
    walk(&w, w.Tabs());
    // The ID field, clicked to copy the ID.
    w.Tabs()->setFocus(Qt::TabFocusReason);
    const QImage idUnfocused = w.grab(area(&w, w.Widgets().eID)).toImage();
    w.Widgets().eID->setFocus(Qt::MouseFocusReason);
    if (w.grab(area(&w, w.Widgets().eID)).toImage() == idUnfocused) invisible << "eID";
    QVERIFY2(invisible.isEmpty(), qPrintable(invisible.join(", ")));
  }

  // Every dialog of the window, shown, has each Alt letter once (message
  // boxes are checked as the tests open them).
  void altLettersOncePerDialog() {
    TfMain w(QuietOptions());
    w.show();
    for (QDialog* d : w.findChildren<QDialog*>()) {
      if (qobject_cast<QMessageBox*>(d)) continue;
      d->show();
      QVERIFY2(d->isVisible(), qPrintable(d->objectName()));
      d->hide();
    }
    QVERIFY(LetterWatch().seen.contains("TfPort"));
    QVERIFY(LetterWatch().seen.contains("TfRandPar"));
    QVERIFY(LetterWatch().seen.contains("restoreQuestion"));
    QVERIFY(LetterWatch().seen.contains("unwrittenConfigQuestion"));
    QVERIFY2(LetterWatch().clashes.isEmpty(), qPrintable(LetterWatch().clashes.join("\n")));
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
