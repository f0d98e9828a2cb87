/*
 * Turns the system's stop requests into the requested signal by two routes: a socket notifier on
 * the wake descriptor that platform gives, when there is one, and a native event filter that sees
 * each native message.
 */
#include "ui/termination_signals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include "common/platform.h"

namespace kelmar::ui {

TTerminationSignals::TTerminationSignals(QObject* parent) : QObject(parent) {
  platform::InstallStopRequests();
  // A negative descriptor means there is no wake-up descriptor; only the native event filter
  // reports requests then.
  if (const int fd = platform::StopRequestWakeFd(); fd >= 0) {
    notifier_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &TTerminationSignals::Read);
  }
  QCoreApplication::instance()->installNativeEventFilter(this);
}

TTerminationSignals::~TTerminationSignals() {
  // The application may already be gone when this object is destroyed, so the filter is removed
  // only from one that still exists.
  if (QCoreApplication* app = QCoreApplication::instance()) app->removeNativeEventFilter(this);
}

bool TTerminationSignals::nativeEventFilter(const QByteArray&, void* message, qintptr*) {
  // The window still gets the message: Qt answers the system for it.
  if (platform::IsStopMessage(message)) emit requested();
  return false;
}

void TTerminationSignals::Read() {
  // Several requests may arrive before the notifier fires; each counted wake-up gives its own
  // signal.
  for (int n = platform::TakeStopWakeups(); n > 0; --n) emit requested();
}

}  // namespace kelmar::ui
