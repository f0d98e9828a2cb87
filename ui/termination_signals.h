// TTerminationSignals: the system's stop requests (SIGTERM, SIGINT and SIGHUP
// on Linux: a logout, a kill, Ctrl+C; a logoff or shutdown on Windows) become
// a Qt signal on the GUI thread, so the program ends through its normal close
// sequence. common/platform.h receives them; this only carries them into the
// event loop.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>

class QSocketNotifier;

namespace kelmar::ui {

class TTerminationSignals : public QObject, public QAbstractNativeEventFilter {
  Q_OBJECT
 public:
  // One per process.
  explicit TTerminationSignals(QObject* parent = nullptr);
  ~TTerminationSignals() override;

  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

 signals:
  // Once per request received.
  void requested();

 private:
  void Read();
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace kelmar::ui
