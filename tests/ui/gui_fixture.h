// What the GUI suites and the screenshot tour share: an application whose
// settings live in a private folder, a main window that never reaches the
// network, a simulated device on a pseudo-terminal, and the connection
// dialog driven as a user drives it.
#pragma once

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

#include "sim/orvex_device.h"
#include "session/session_internal.h"
#include "sim/sim_line.h"
#include "device/driver.h"
#include "image/xml_tree.h"
#include "parsinfo/param_list.h"
#include "ui/session_adapter.h"
#include "ui/dialogs/messages_dialog.h"
#include "ui/dialogs/port_dialog.h"
#include "ui/main_window.h"

namespace kelmar::ui::testing {

// Settings, the downloaded database and the journal of changes go to a folder of the run's own.
inline QTemporaryDir& PrivateHome() {
  static QTemporaryDir dir;
  static const bool once = [] {
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.path());
    // The journal of changes too: the run's own, never the user's.
    qputenv("XDG_DATA_HOME", dir.path().toUtf8());
    return true;
  }();
  (void)once;
  return dir;
}

inline TMainOptions QuietOptions() {
  TMainOptions o;
  o.onFirstActivation = [] {};
  o.autoUpdate = false;
  o.updateUrl = "http://127.0.0.1:9/ParsInfo.zip";
  o.databaseFile = (PrivateHome().path() + "/ParsInfo.xml").toStdString();
  return o;
}

// While it lives no snapshot can be stored (a file stands where their folder
// goes): the window asks whether to write without one.
struct SnapshotsBlocked {
  SnapshotsBlocked() {
    QDir().mkpath(Folder() + "/..");
    QDir().rename(Folder(), Folder() + ".kept");
    QFile blocker(Folder());
    blocker.open(QIODevice::WriteOnly);
  }
  ~SnapshotsBlocked() {
    QFile::remove(Folder());
    QDir().rename(Folder() + ".kept", Folder());
  }
  static QString Folder() { return PrivateHome().path() + "/Orvex/Kelmar740/snapshots"; }
};

// A simulated device on a pseudo-terminal that the test can look into.
struct SimDevice {
  explicit SimDevice(const sim::TDeviceOptions& o = {}) : device(o) {
    device.AddStandardRegisters();
    line = std::make_unique<sim::TSimLine>(device);
    line->Start();
  }
  QString Path() const { return QString::fromStdString(line->SlavePath()); }
  sim::TOrvexDevice device;
  std::unique_ptr<sim::TSimLine> line;
};

// Opens the connection dialog, types the port and presses its button, as a
// user would; returns when the dialog has closed.
inline void PressConnect(TfMain& w, const QString& port, const QString& password = {}) {
  QTimer::singleShot(0, &w, [&w, port, password] {
    TfPort* d = w.PortDialog();
    if (d->cbPort->isEnabled()) {
      d->cbPort->setEditText(port);
      d->ePass->setText(password);
    }
    d->bEnter->click();
  });
  w.OpenPortDialog();
}

// Answers the next message box that opens with the button; its text goes to *text.
inline void AnswerNextBox(QMessageBox::StandardButton button, QString* text = nullptr) {
  auto* t = new QTimer(qApp);
  t->setInterval(10);
  QObject::connect(t, &QTimer::timeout, [t, button, text] {
    QMessageBox* box = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
      if (auto* b = qobject_cast<QMessageBox*>(top); b && b->isVisible()) box = b;
    if (!box) return;
    if (text) *text = box->text();
    t->stop();
    t->deleteLater();
    box->button(button)->click();
  });
  t->start();
  // A test that failed before the box came must not leave it armed for the next one.
  QTimer::singleShot(30000, t, [t] {
    t->stop();
    t->deleteLater();
  });
}

// Answers the next box whose object name is given (a box of another name
// first is left alone); the text it asked is kept in text.
inline void AnswerNamedBox(const char* name, QMessageBox::StandardButton button, QString* text = nullptr,
                           const std::function<void(QMessageBox*)>& before = {}) {
  auto* t = new QTimer(qApp);
  t->setInterval(10);
  QObject::connect(t, &QTimer::timeout, [t, name, button, text, before] {
    QMessageBox* box = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
      if (auto* b = qobject_cast<QMessageBox*>(top); b && b->isVisible() && b->objectName() == name) box = b;
    if (!box) return;
    if (text) *text = box->text();
    t->stop();
    t->deleteLater();
    if (before) before(box);
    box->button(button)->click();
  });
  t->start();
  QTimer::singleShot(60000, t, [t] {
    t->stop();
    t->deleteLater();
  });
}
// A restore asks before its first write: "Да".
inline void AnswerRestoreQuestion(QString* text = nullptr) { AnswerNamedBox("restoreQuestion", QMessageBox::Yes, text); }

inline bool WaitFor(const std::function<bool()>& done, int ms = 20000) { return QTest::qWaitFor(done, ms); }

// A write's result was told (a message that starts with result: what it wrote
// may follow), and the re-read that followed has ended with its own message
// (among the recent messages: the panel keeps the result), the device idle.
inline bool ReReadAfter(TfMain& w, const QString& result, const QString& reread) {
  const QStringList lines = w.MessagesDialog()->Lines();
  int told = -1;
  for (int i = 0; i < lines.size(); ++i)
    if (lines[i].contains("  " + result)) told = i;
  return told >= 0 && told + 1 < lines.size() && lines.last().endsWith("  " + reread) && w.Session().Service().DeviceIdle();
}

// Connects through the dialog and waits until the device is in setup mode.
inline bool ConnectTo(TfMain& w, const QString& port) {
  PressConnect(w, port);
  return WaitFor([&w] { return w.SetupMode(); });
}

}  // namespace kelmar::ui::testing
