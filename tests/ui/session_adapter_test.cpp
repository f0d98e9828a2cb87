// The device session on its own: the road of an operation (busy, progress
// dialog, completion, continuations waiting for the device), the dialog's
// Cancel reaching the running action, and the order in which an opened image
// reaches the pages.
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include <vector>

#include "session/device_reads.h"
#include "session/setup_mode.h"
#include "tests/ui/gui_fixture.h"
#include "ui/dialogs/progress_dialog.h"
#include "ui/qt_dispatcher.h"

namespace kelmar::ui {

using namespace testing;

class SessionAdapterTest : public QObject {
  Q_OBJECT

  // A session owned by a plain window, on a simulated device.
  struct Bench {
    Bench() {
      owner.show();
      disp = new TQtDispatcher(&owner);
      session = new TSessionAdapter(*disp, 400, std::string(), &owner);
      session->Service().OpenPort(sim.line->SlavePath());
    }
    ~Bench() {
      disp->Shutdown();
      delete session;  // the worker stops before the line goes
    }
    struct Result {
      bool done = false;
      TErrCode err = errNotProcessed;
    };
    // Enters setup mode on the progress dialog and waits for its completion.
    Result Enter() {
      Result r;
      session->RunOperation("Вход в режим настройки", [this, &r](IProgressSink* sink) {
        EnterSetupMode(session->Service(), false, true, sink, [&r](const TEnterResult& e) {
          r.err = e.err;
          r.done = true;
        });
      });
      WaitFor([&r] { return r.done; }, 60000);
      return r;
    }
    SimDevice sim;
    QWidget owner;
    TQtDispatcher* disp = nullptr;
    TSessionAdapter* session = nullptr;
  };

 private slots:
  void initTestCase() { PrivateHome(); }

  // Busy from the start to the completion, the progress dialog shown meanwhile,
  // and the device's own protocol in place after the mode chain.
  void operationRoad() {
    Bench b;
    std::vector<bool> busy;
    connect(b.session, &TSessionAdapter::busyChanged, [&busy](bool on) { busy.push_back(on); });
    bool shownWhileRunning = false;
    Bench::Result r;
    b.session->RunOperation("Вход в режим настройки", [&](IProgressSink* sink) {
      EnterSetupMode(b.session->Service(), false, true, sink, [&](const TEnterResult& e) {
        r.err = e.err;
        r.done = true;
      });
    });
    shownWhileRunning = b.session->Progress()->isVisible();
    QVERIFY(WaitFor([&r] { return r.done; }, 60000));
    QCOMPARE(r.err, errOk);
    QVERIFY(shownWhileRunning);
    // A step at 100 % stays shown a moment after the device is done.
    QVERIFY(WaitFor([&b] { return !b.session->Progress()->isVisible(); }, 5000));
    QCOMPARE(busy, (std::vector<bool>{true, false}));
    QVERIFY(!b.session->Busy());
    QCOMPARE(kelmar::TSessionInternal::Device(b.session->Service()).DevType(), dv740);
    QVERIFY(b.sim.device.SetupMode());
  }

  // Waiting for the device is a continuation: it runs at once on an idle
  // device, and after the running operation's completion on a busy one.
  void waitingForTheDevice() {
    Bench b;
    QCOMPARE(b.Enter().err, errOk);
    QVERIFY(WaitFor([&b] { return b.session->Service().DeviceIdle(); }));
    int atOnce = 0;
    b.session->WhenIdle([&atOnce](bool idle) { atOnce += idle ? 1 : 100; });
    QCOMPARE(atOnce, 1);

    std::vector<QString> order;
    b.session->RunOperation("Чтение конфигурации", [&](IProgressSink* sink) {
      ReadConfiguration(b.session->Service(), sink, [&order](const TOpResult&) { order.push_back("read"); });
    });
    bool watchEnded = false;
    connect(b.session, &TSessionAdapter::cardWatchEnds, [&watchEnded] { watchEnded = true; });
    b.session->WhenIdle([&order](bool idle) { order.push_back(idle ? "idle" : "busy"); });
    QVERIFY(watchEnded);
    QVERIFY(order.empty());
    QVERIFY(WaitFor([&order] { return order.size() == 2; }, 60000));
    QCOMPARE(order, (std::vector<QString>{"read", "idle"}));
  }

  // "Отмена" asks the running action to stop: it ends as aborted.
  void cancelAbortsTheRunningAction() {
    Bench b;
    connect(b.session, &TSessionAdapter::progress, b.session->Progress(),
            [&b] { b.session->Progress()->CancelButton()->click(); });
    const Bench::Result r = b.Enter();
    QVERIFY(r.done);
    QCOMPARE(r.err, errAborted);
  }

  // An opened image: whoever held the old document lets go first, then the
  // configuration is shown (the session has summarized it: it names the
  // image's kind), then the values.
  void imageReachesThePagesInOrder() {
    Bench b;
    std::vector<TDocumentPart> parts;
    std::vector<TCmdDevice> kinds;
    bool summarizedFirst = false;
    connect(b.session, &TSessionAdapter::documentChanged, [&](TDocumentPart p) {
      parts.push_back(p);
      if (p == TDocumentPart::Config)
        summarizedFirst = b.session->Info().IsRead && b.session->Info().CurDev == dv61244;
    });
    connect(b.session, &TSessionAdapter::kindChanged, [&kinds](TCmdDevice k) { kinds.push_back(k); });
    auto image = std::make_unique<TXmlTree>();
    image->SetDevTypeName(CmdDeviceName(dv61244));
    b.session->InstallDocument(std::move(image));
    QCOMPARE(parts, (std::vector<TDocumentPart>{TDocumentPart::Image, TDocumentPart::Config, TDocumentPart::Params}));
    QCOMPARE(kinds, (std::vector<TCmdDevice>{dv61244}));
    QVERIFY(summarizedFirst);
  }
};

}  // namespace kelmar::ui

QTEST_MAIN(kelmar::ui::SessionAdapterTest)
#include "session_adapter_test.moc"
