// What every screenshot tour program shares: where the pictures go, how one
// is taken, and how a screen that could not be reached is counted.
#pragma once

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QTabBar>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

#include "tests/ui/gui_fixture.h"
#include "ui/main_window.h"
#include "ui/pages/config_page.h"
#include "ui/startup.h"

namespace kelmar::ui::testing::tour {

inline QString& Folder() {
  static QString folder;
  return folder;
}
inline int& Failures() {
  static int failures = 0;
  return failures;
}

inline void Fail(const char* what) {
  std::fprintf(stderr, "screenshot_tour: %s\n", what);
  ++Failures();
}

// Reads $KELMAR_SCREENSHOTS (nothing is written when it is unset), and
// prepares the application as the program does: Qt's own buttons and dialogs
// speak Russian ("Да", "Нет") in the pictures as on the screen.
inline void Begin() {
  Folder() = qEnvironmentVariable("KELMAR_SCREENSHOTS");
  if (!Folder().isEmpty()) QDir().mkpath(Folder());
  if (!PrepareApplication(*qApp)) Fail("перевод Qt на русский не загружен");
}

inline void Shot(QWidget* w, const QString& name) {
  QApplication::processEvents();
  if (Folder().isEmpty()) return;
  const QString file = Folder() + "/" + name + ".png";
  if (!w->grab().save(file)) {
    std::fprintf(stderr, "screenshot_tour: не удалось записать %s\n", qPrintable(file));
    ++Failures();
  }
}

inline void SelectTab(TfMain& w, const QString& caption) {
  for (int i = 0; i < w.Tabs()->count(); ++i)
    if (w.Tabs()->tabText(i).remove('&') == caption) w.Tabs()->setCurrentIndex(i);
}

// The next message box is photographed and closed.
inline void ShootNextBox(const QString& name) {
  QTimer::singleShot(50, [name] {
    for (QWidget* top : QApplication::topLevelWidgets())
      if (auto* box = qobject_cast<QMessageBox*>(top); box && box->isVisible()) {
        Shot(box, name);
        box->accept();
        return;
      }
    Fail("окно сообщения не показано");
  });
}

// The window shown at its size, connected to the device and its
// configuration read.
inline void ShowConnected(TfMain& w, const QString& port, QSize size) {
  w.resize(size);
  w.show();
  if (!QTest::qWaitForWindowExposed(&w)) Fail("главное окно не показано");
  if (!ConnectTo(w, port)) Fail("устройство не ответило");
  w.frCfg()->bReadConfig->click();
  if (!WaitFor([&] { return w.StatusText() == "Конфигурация считана" && w.Session().Service().DeviceIdle(); }))
    Fail("конфигурация не считана");
}

inline int End() { return Failures() == 0 ? EXIT_SUCCESS : EXIT_FAILURE; }

}  // namespace kelmar::ui::testing::tour
