// The Qt hand-over: posted and blocking calls reach the GUI thread, timers
// started from a worker run there, and shutdown releases a waiting worker.
#include <QCoreApplication>
#include <QTest>
#include <QThread>

#include <atomic>
#include <thread>

#include "ui/qt_dispatcher.h"

namespace kelmar::ui {

class QtDispatcherTest : public QObject {
  Q_OBJECT
 private slots:
  void blockingCallRunsOnTheGuiThread() {
    TQtDispatcher d;
    QThread* gui = QThread::currentThread();
    std::atomic<bool> ran{false}, onGui{false}, returned{false};
    std::thread worker([&] {
      QVERIFY(!d.isUiThread());
      d.invokeBlocking([&] {
        onGui = QThread::currentThread() == gui;
        ran = true;
      });
      returned = true;
    });
    QVERIFY(QTest::qWaitFor([&] { return returned.load(); }, 5000));
    worker.join();
    QVERIFY(ran);
    QVERIFY(onGui);
  }

  void shutdownReleasesAWaitingWorker() {
    TQtDispatcher d;
    std::atomic<bool> ran{false}, returned{false};
    d.Shutdown();
    std::thread worker([&] {
      d.invokeBlocking([&] { ran = true; });
      returned = true;
    });
    worker.join();  // no event loop runs: only the shutdown rule lets it return
    QVERIFY(returned);
    QCoreApplication::processEvents();
    QVERIFY(!ran);
  }

  void timersFromAWorker() {
    TQtDispatcher d;
    std::atomic<int> ticks{0};
    IDispatcher::TimerId id = 0;
    std::thread([&] { id = d.startTimer(5, [&] { ++ticks; }); }).join();
    QVERIFY(QTest::qWaitFor([&] { return ticks >= 2; }, 5000));
    d.stopTimer(id);
    const int seen = ticks;
    // Stopped before the GUI thread had created it: it never runs.
    std::atomic<int> never{0};
    std::thread([&] {
      const auto early = d.startTimer(1, [&] { ++never; });
      d.stopTimer(early);
    }).join();
    // A witness timer at the same pace: once it has ticked a few times, the
    // stopped ones would have too.
    std::atomic<int> witness{0};
    const auto w = d.startTimer(5, [&] { ++witness; });
    QVERIFY(QTest::qWaitFor([&] { return witness >= 3; }, 5000));
    d.stopTimer(w);
    QCOMPARE(ticks.load(), seen);
    QCOMPARE(never.load(), 0);
  }
};

}  // namespace kelmar::ui

QTEST_MAIN(kelmar::ui::QtDispatcherTest)
#include "qt_dispatcher_test.moc"
