/*
 * Checks the action queue over a pseudo-terminal peer and a 2.0 protocol, with completions posted
 * to an event loop that the test thread pumps. HoldAction busy-waits on a shared release flag and
 * reports progress on each pass when a handler is set. MarkAction only counts its runs. The
 * fixture starts the peer, builds the channel on its slave path and binds one protocol to that
 * channel, and Make gives each action that protocol before it is pushed. Each test pushes actions,
 * then pumps the UI loop with processUntil until the expected completions arrive or five seconds
 * pass.
 */
#include "device/action_queue.h"

#include <gtest/gtest.h>

#include <atomic>

#include "common/event_loop_dispatcher.h"
#include "protocols/proto_20.h"
#include "support/pty_peer.h"

namespace kelmar {
namespace {

using namespace std::chrono_literals;

// An action that runs until released, reporting progress while it waits.
class HoldAction : public TAction {
 public:
  // Both flags are held by reference, so the fixture's atomics must outlive every HoldAction built
  // from them.
  HoldAction(TCompleteEvent done, std::atomic<bool>& release, std::atomic<bool>& started)
      : TAction(std::move(done)), release_(release), started_(started) {}

 protected:
  void DoExecute(TErrCode& err) override {
    // This is set before the wait so a test polling started_ knows the worker holds this action
    // before it pushes anything that must queue behind it.
    started_ = true;
    while (!release_) {
      // Progress is reported only when a handler is attached. An abort asked for through that
      // handler leaves the loop through DoProgress, and the completion then receives errAborted,
      // as UserAbortEndsTheActionWithMinus7 checks.
      if (OnProgress) DoProgress(50, "ждём", false);
      // Yielding keeps the spin from starving the thread that will set release_.
      std::this_thread::yield();
    }
    err = errOk;
  }

 private:
  std::atomic<bool>& release_;
  std::atomic<bool>& started_;
};

class MarkAction : public TAction {
 public:
  MarkAction(TCompleteEvent done, std::atomic<int>& runs) : TAction(std::move(done)), runs_(runs) {}

 protected:
  void DoExecute(TErrCode& err) override {
    ++runs_;
    err = errOk;
  }

 private:
  std::atomic<int>& runs_;  // watched by the UI thread while the worker counts
};

class QueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The peer is started here, before any action opens canal_ on its slave path.
    peer_.Start(nullptr);
    proto_ = std::make_shared<TProto20>(&canal_);
  }
  template <class A, class... Args>
  std::unique_ptr<A> Make(Args&&... args) {
    auto a = std::make_unique<A>(std::forward<Args>(args)...);
    a->SetProto(proto_);
    return a;
  }

  TEventLoopDispatcher ui_;
  testing::PtyPeer peer_;
  // This member comes after peer_, so member order constructs the peer first and SlavePath is
  // ready when the channel is built.
  TComCanal canal_{peer_.SlavePath()};
  std::shared_ptr<TProto> proto_;
  // gtest builds a fresh fixture for each test, so both flags start false in every test.
  std::atomic<bool> release_{false}, started_{false};
};

TEST_F(QueueTest, PingBehindWaitingWorkIsDropped) {
  TActionQueue queue(ui_);
  std::atomic<int> runs = 0;
  int done = 0;
  queue.Push(Make<HoldAction>([&](TAction&, const TErrCode&) { ++done; }, release_, started_));
  // The test waits for the worker to pick up the hold first. Otherwise the mark could run at once,
  // and the ping would not have a waiting action in front of it.
  ASSERT_TRUE(ui_.processUntil([&] { return started_.load(); }, 5s));
  queue.Push(Make<MarkAction>([&](TAction&, const TErrCode&) { ++done; }, runs));
  queue.Push(Make<TActionPing>());  // dropped: an action waits
  release_ = true;
  ASSERT_TRUE(ui_.processUntil([&] { return done == 2; }, 5s));
  EXPECT_EQ(runs, 1);
  // Hold and mark write nothing to the line, so an empty receive buffer shows the dropped ping
  // never went out.
  EXPECT_EQ(peer_.Received(), "");

  queue.Push(Make<TActionPing>());  // an empty queue sends it
  ASSERT_TRUE(peer_.WaitReceived(1));
  // The ping's bytes on the line are a single zero byte.
  EXPECT_EQ(peer_.Received(), std::string(1, '\0'));
}

TEST_F(QueueTest, CompletionRunsOnTheUiThreadInOrderAndChannelIsOpenedAroundIt) {
  TActionQueue queue(ui_);
  std::vector<int> order;
  bool onUi = true;
  std::atomic<int> runs = 0;
  for (int i = 0; i < 3; ++i)
    queue.Push(Make<MarkAction>(
        [&, i](TAction&, const TErrCode& e) {
          // All three checks fold into one flag, so a single failed call leaves it false for good.
          onUi = onUi && ui_.isUiThread() && e == 0 && !canal_.IsOpened();
          order.push_back(i);
        },
        runs));
  ASSERT_TRUE(ui_.processUntil([&] { return order.size() == 3; }, 5s));
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  EXPECT_TRUE(onUi);  // and the channel each one opened was closed again

  // The channel is opened by hand before the push. The queue must leave an already-open channel as
  // it found it.
  ASSERT_EQ(canal_.Open(), 0);  // already open: left open
  bool stillOpen = false;
  queue.Push(Make<MarkAction>([&](TAction&, const TErrCode&) { stillOpen = canal_.IsOpened(); }, runs));
  // runs reaches 4 (three earlier marks plus this one) on the worker, but the completion is
  // delivered later on the UI thread, hence the second wait.
  ASSERT_TRUE(ui_.processUntil([&] { return runs == 4; }, 5s));
  ASSERT_TRUE(ui_.processUntil([&] { return stillOpen; }, 5s));
}

TEST_F(QueueTest, ThrowingCompletionBecomesAWarning) {
  std::vector<std::string> warnings;
  // The second argument receives warnings. Without it, this test could not observe what happens to
  // a completion's exception.
  TActionQueue queue(ui_, [&](const std::string& w) { warnings.push_back(w); });
  std::atomic<int> runs = 0;
  bool second = false;
  queue.Push(Make<MarkAction>([](TAction&, const TErrCode&) { throw std::runtime_error("сбой"); },
                              runs));
  queue.Push(Make<MarkAction>([&](TAction&, const TErrCode&) { second = true; }, runs));
  // The second completion still arriving shows the throw did not stop the queue.
  ASSERT_TRUE(ui_.processUntil([&] { return second; }, 5s));
  EXPECT_EQ(warnings, std::vector<std::string>{"<TActionQueue.DoActionComplete> сбой"});
}

TEST_F(QueueTest, UserAbortEndsTheActionWithMinus7) {
  TActionQueue queue(ui_);
  TErrCode result;
  std::string text;
  bool done = false;
  auto hold = Make<HoldAction>(
      [&](TAction& a, const TErrCode& e) {
        result = e;
        text = a.ErrToStr(e, 1);
        done = true;
      },
      release_, started_);
  // HoldAction always reports 50, so its first report asks for an abort and the action ends
  // without release_ ever being set.
  hold->OnProgress = [](const TProgressInfo& info, bool& abort) { abort = info.Progress == 50; };
  queue.Push(std::move(hold));
  ASSERT_TRUE(ui_.processUntil([&] { return done; }, 5s));
  EXPECT_EQ(result, errAborted);
  EXPECT_EQ(text, "Прервано пользователем");
}

TEST_F(QueueTest, DestroyingTheQueueDeliversNothingMore) {
  std::atomic<int> runs = 0;
  int completions = 0;
  {
    TActionQueue queue(ui_);
    auto hold = Make<HoldAction>([&](TAction&, const TErrCode&) { ++completions; }, release_,
                                 started_);
    // This empty handler makes HoldAction call DoProgress, which is the path the closing comment
    // says stops the running action when the queue is destroyed.
    hold->OnProgress = [](const TProgressInfo&, bool&) {};
    queue.Push(std::move(hold));
    ASSERT_TRUE(ui_.processUntil([&] { return started_.load(); }, 5s));
    for (int i = 0; i < 3; ++i)
      queue.Push(Make<MarkAction>([&](TAction&, const TErrCode&) { ++completions; }, runs));
  }  // the running action is stopped through its progress; the waiting ones never run
  // A zero-length pump flushes any completion already posted; none may arrive after destruction.
  ui_.processEventsFor(std::chrono::milliseconds(0));
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(completions, 0);
}

}  // namespace
}  // namespace kelmar
