// TTerminationSignals: SIGTERM, SIGINT and SIGHUP (a logout, a kill from a
// terminal, Ctrl+C) become a Qt signal on the GUI thread, so the program ends
// through its normal close sequence. The handler only writes a byte into a
// pipe; a socket notifier reads it in the event loop.
#pragma once

#include <QObject>

class QSocketNotifier;

namespace kelmar::ui {

class TTerminationSignals : public QObject {
  Q_OBJECT
 public:
  // One per process; the handlers stay installed until it goes.
  explicit TTerminationSignals(QObject* parent = nullptr);
  ~TTerminationSignals() override;

 signals:
  // Once per signal received.
  void requested(int signal);

 private:
  void Read();
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace kelmar::ui
