/*
 * Tests actions on their own, without a queue. It covers the error-code-to-text mapping, the
 * device address built from ID and logical device, and progress totals and abort. It also covers
 * Execute turning the work's exceptions into result codes while opening and closing the channel
 * around each run, and what sub-actions inherit. FnAction runs a callback that the test supplies
 * as its work, and re-exports DoProgress and Orvex so the callbacks and tests can call them.
 */
#include "device/action.h"

#include <gtest/gtest.h>

#include "common/exceptions.h"
#include "protocols/proto_orvex.h"
#include "support/pty_peer.h"

namespace kelmar {
namespace {

// An action whose work the test supplies.
class FnAction : public TOrxAction {
 public:
  using Work = std::function<void(FnAction&, TErrCode&)>;
  // The defaults let a bare FnAction be built. logDev becomes the logical device that GetAddr
  // reports, 1 unless given.
  FnAction(TCompleteEvent done = nullptr, Work work = nullptr, std::int32_t logDev = 1)
      : TOrxAction(std::move(done), logDev), work_(std::move(work)) {}
  using TAction::DoProgress;
  using TOrxAction::Orvex;

 protected:
  void DoExecute(TErrCode& err) override {
    // With no work supplied, err is left as Execute passed it in.
    if (work_) work_(*this, err);
  }

 private:
  Work work_;
};

TEST(Action, ErrorTexts) {
  FnAction bare;
  TErrCode dev;
  dev.SetDevErr(TorxValue::DevError({7, 11}));
  TErrCode text = TErrCode::Text("Ошибка при записи");
  const std::pair<TErrCode, const char*> table[] = {
      {TErrCode(0), "Нет ошибок"},        {TErrCode(-1), "Устройство не отвечает"},
      {TErrCode(-2), "Некорректный ответ"}, {text, "Ошибка при записи"},
      {TErrCode(-5), "Ошибка при разборе ответа"}, {TErrCode(-6), "Функционал не реализован"},
      {TErrCode(-7), "Прервано пользователем"}, {TErrCode(5), "COM-порт занят другим приложением"},
      {TErrCode(42), "Ошибка с кодом 42"}, {dev, "Ошибка протокола: <ERR 7.11>"},
  };
  // On failure the raw fCode is printed beside the mismatched text.
  for (const auto& [err, t] : table) EXPECT_EQ(bare.ErrToStr(err, 2), t) << err.fCode;

  TComCanal canal("unused");
  FnAction withProto;
  // Once an Orvex protocol is attached, the same device error 7.11 gets protocol-specific texts.
  withProto.SetProto(std::make_shared<TProtoOrvex>(&canal));
  // With 2 the protocol's own message is returned; with 1 the code is returned with its
  // explanation.
  EXPECT_EQ(withProto.ErrToStr(dev, 2), "Требуется пароль администратора");
  EXPECT_EQ(withProto.ErrToStr(dev, 1), "Ошибка протокола: 7.11 (Пароль неверен)");
}

TEST(Action, AddressFromIdAndLogicalDevice) {
  FnAction a;
  // ID 0 gives a broadcast-answer address on logical device 1. A nonzero ID switches the mode to
  // addrID and keeps the logical device.
  EXPECT_EQ(a.GetAddr(), (TorxAddress{0, 1, addrBroadcastAnswer}));
  a.ID = 1638;
  EXPECT_EQ(a.GetAddr(), (TorxAddress{1638, 1, addrID}));
  FnAction second(nullptr, nullptr, 2);
  EXPECT_EQ(second.GetAddr(), (TorxAddress{0, 2, addrBroadcastAnswer})) << "ID 0 keeps the side";
  EXPECT_NO_THROW(second.GetAddr().CheckValid());
  second.ID = 1638;
  EXPECT_EQ(second.GetAddr(), (TorxAddress{1638, 2, addrID}));
  for (const FnAction* x : {&a, &second}) EXPECT_NO_THROW(x->GetAddr().CheckValid());
}

TEST(Action, ProgressAccumulatesAndAbortRaises) {
  std::vector<TProgressInfo> seen;
  bool abortNext = false;
  FnAction a;
  a.OnProgress = [&](const TProgressInfo& p, bool& abort) {
    seen.push_back(p);
    abort = abortNext;
  };
  // With three steps, the two advancing reports give totals of 33 and 67, one and two thirds of
  // 100 rounded.
  a.tp().prMax = 3;
  a.tp().prCurStep = 1;
  EXPECT_TRUE(a.DoProgress(10, "шаг", true));
  EXPECT_TRUE(a.DoProgress(20, "шаг", true));
  a.DoProgressMarquee("ждём");
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].Total, 33);
  EXPECT_EQ(seen[1].Total, 67);
  // A marquee reports Progress -3 and leaves Total where the last report put it.
  EXPECT_EQ(seen[2].Progress, -3);
  EXPECT_EQ(seen[2].Total, 67);  // a marquee does not advance
  EXPECT_FALSE(a.CheckAborted());
  // CheckAborted asks the handler with a kAbortQuery report, so polling for an abort also shows up
  // in the progress stream.
  EXPECT_EQ(seen.back().Progress, TProgressInfo::kAbortQuery);
  abortNext = true;
  EXPECT_TRUE(a.CheckAborted());
  // When the handler asks to abort, DoProgress throws EMyAbort instead of returning false.
  EXPECT_THROW(a.DoProgress(), EMyAbort);
  FnAction quiet;
  EXPECT_FALSE(quiet.CheckAborted());
  // Without a handler nothing can ask for an abort, so DoProgress just returns true.
  EXPECT_TRUE(quiet.DoProgress());
}

TEST(Action, ExceptionsBecomeResultsAndSubActionsShare) {
  TErrCode got = errNotProcessed;
  // The protocol has no channel, so Execute returns errText, and the completion receives the same
  // code with the missing-protocol text.
  auto proto = std::make_shared<TProtoOrvex>(nullptr);
  FnAction noChannel([&](TAction&, const TErrCode& e) { got = e; });
  noChannel.SetProto(proto);
  EXPECT_EQ(noChannel.Execute(), errText);  // nothing to talk through
  EXPECT_EQ(got.GetErrText(), "Не задан протокол");

  testing::PtyPeer peer;
  TComCanal canal(peer.SlavePath());
  auto onLine = std::make_shared<TProtoOrvex>(&canal);
  // Each row pairs some work with the result Execute must return. User and protocol errors keep
  // their message, EMyAbort becomes errAborted, and an error code set directly passes through.
  const std::pair<FnAction::Work, TErrCode> table[] = {
      {[](FnAction&, TErrCode&) { throw EUserError("Не удалось сформировать пакет"); },
       TErrCode::Text("Не удалось сформировать пакет")},
      {[](FnAction&, TErrCode&) { throw EMyAbort(); }, TErrCode(errAborted)},
      {[](FnAction& a, TErrCode&) { a.Orvex(); }, TErrCode(errOk)},
      {[](FnAction&, TErrCode& e) { e = errNoAnswer; }, TErrCode(errNoAnswer)},
      // A library's own message is no text for the user.
      {[](FnAction&, TErrCode&) { TValueEx(TorxValue::Str("abc")).AsInt64(); },
       TErrCode::Text("Внутренняя ошибка программы")},
      {[](FnAction&, TErrCode&) { throw EorxError("Неверный формат пакета"); },
       TErrCode::Text("Неверный формат пакета")},
  };
  for (const auto& [work, expected] : table) {
    FnAction a(nullptr, work);
    a.SetProto(onLine);
    const TErrCode r = a.Execute();
    EXPECT_EQ(r.fCode, expected.fCode);
    EXPECT_EQ(r.GetErrText(), expected.GetErrText());
    // This holds for every row, including the throwing ones, so the channel is closed whatever way
    // the work ended.
    EXPECT_FALSE(canal.IsOpened());  // opened for the run, closed after it
  }

  FnAction parent;
  parent.ID = 77;
  parent.SetProto(proto);
  parent.OnProgress = [](const TProgressInfo&, bool&) {};
  // The sub-action takes the parent's ID, protocol and a progress handler, and records the parent
  // as its Owner.
  auto sub = parent.CreateSubAction<FnAction>(nullptr);
  EXPECT_EQ(sub->ID, 77);
  EXPECT_EQ(sub->Proto(), proto);
  EXPECT_EQ(sub->Owner, &parent);
  EXPECT_TRUE(static_cast<bool>(sub->OnProgress));
}

}  // namespace
}  // namespace kelmar
