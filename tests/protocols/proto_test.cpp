/*
 * Tests the protocol base class through a small line protocol and a channel that is not a serial
 * port. The protocol's serial settings apply only when its channel is a serial port, both on
 * construction and on SetCanal. A request and reply over a pseudo-terminal must pass through the
 * protocol's reply test. Error codes must map to their texts, and the abort query and the default
 * ReadID, ReadParam and sopr-mode methods must behave as shown.
 */
#include "protocols/proto.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "support/pty_peer.h"
#include "transport/port_error.h"

namespace kelmar {
namespace {

// A line protocol for the test: replies end with "\n", "#" before them is noise.
class LineProto : public TProto {
 public:
  // SetupCanal applies the serial settings only when the channel is a serial port; the setups
  // counter shows whether it did.
  explicit LineProto(TCanal* canal) : TProto(canal) { SetupCanal(); }
  int setups = 0;
  bool CheckAnswer(std::string& rx, TCommonLogger& log) override {
    if (!rx.empty() && rx[0] == '#') {
      log.AddStr("## noise", false, "**");
      // Removes every leading '#', however many there are, and logs the noise once.
      rx.erase(0, rx.find_first_not_of('#'));
    }
    // A reply counts as whole only once it ends with a newline.
    return !rx.empty() && rx.back() == '\n';
  }
  void SetComParams() override {
    ++setups;
    ComCanal()->SetParams("4800-7-E-2", true);
  }
  std::string ErrToStr(const TErrCode& err) const override {
    return "Ошибка устройства " + orxRegToStr(err.GetDevErr());
  }
};

// A channel that is not a serial port.
class NullCanal : public TCanal {
 public:
  TErrCode WriteRead(const std::string&, std::string&, const TProtoCallback&,
                     const std::string&) override {
    return errNoAnswer;
  }
  TErrCode Write(const std::string&, int, const std::string&) override { return errOk; }
  TErrCode Open() override { return errOk; }
  void Close() override {}
  bool IsOpened() const override { return true; }
  bool SetParams(const std::string&, bool) override { return true; }
};

TEST(Proto, SerialChannelGetsTheProtocolSettings) {
  TComCanal serial("ttyUSB0");
  NullCanal other;
  LineProto proto(&other);
  EXPECT_EQ(proto.setups, 0);
  // ComCanal gives nullptr for a channel that is not serial, and SetComParams was never called.
  EXPECT_EQ(proto.ComCanal(), nullptr);
  // Moving to a serial channel applies the settings once, at that moment.
  proto.SetCanal(&serial);
  EXPECT_EQ(proto.setups, 1);
  LineProto onSerial(&serial);
  EXPECT_EQ(onSerial.setups, 1);
  EXPECT_EQ(serial.Port().ParamsAsString(), "4800-7-E-2");
  EXPECT_EQ(proto.ComCanal(), &serial);
}

TEST(Proto, RequestReplyThroughTheReplyTest) {
  testing::PtyPeer peer;
  peer.Start([](std::string& pending) {
    if (pending.find('\n') == std::string::npos) return std::string();
    pending.clear();
    // The three '#' bytes are noise that CheckAnswer must strip before the reply is returned.
    return std::string("###pong\n");
  });
  TComCanal canal(peer.SlavePath());
  canal.SetTimeout(5000);
  LineProto proto(&canal);
  ASSERT_EQ(canal.Open(), 0);
  // Filled beforehand to show that WriteRead replaces the buffer's old contents.
  std::string rx = "left over";
  EXPECT_EQ(proto.WriteRead("ping\n", rx, ""), 0);
  EXPECT_EQ(rx, "pong\n");
  EXPECT_EQ(proto.WriteNoWait("bye\n", ""), 0);
  // Nine bytes: "ping\n" is five and "bye\n" is four.
  ASSERT_TRUE(peer.WaitReceived(9));
  EXPECT_EQ(peer.Received(), "ping\nbye\n");
}

// A port error as the channel returns it, with the port's name.
TErrCode Named(std::int32_t code, const std::string& port) {
  TErrCode e(code);
  e.fData = TorxValue::Str(port);
  return e;
}

TEST(Proto, ErrorTexts) {
  NullCanal canal;
  LineProto proto(&canal);
  TErrCode text;
  text.SetErrText("Не хватает 2 символов");
  TErrCode dev;
  dev.SetDevErr(TorxValue::DevError({4, 5}));
  const std::pair<TErrCode, std::string> table[] = {
      {TErrCode(0), "Нет ошибок"},
      {TErrCode(5), "COM-порт занят другим приложением"},
      {TErrCode(-1), "Устройство не отвечает"},
      {TErrCode(-2), "Некорректный ответ"},
      {text, "Не хватает 2 символов"},
      {dev, "Ошибка устройства 4.5"},
      {TErrCode(-5), "Ошибка при разборе ответа"},
      {TErrCode(-6), "Функционал не реализован"},
      {TErrCode(-7), "Прервано пользователем"},
      {TErrCode(17), "Ошибка с кодом 17"},
      {TErrCode(2), "COM-порт не найден"},
      {Named(2, "/dev/ttyUSB0"), "Порт /dev/ttyUSB0 не найден: такого порта нет в системе"},
      {Named(5, "/dev/ttyUSB0"), "COM-порт занят другим приложением"},
      {TErrCode(-8), "Ошибка с кодом -8"},
      {Named(kOsErrorBase + EACCES, "/dev/ttyS0"),
       "Нет прав доступа к порту /dev/ttyS0: добавьте пользователя в группу dialout (sudo usermod "
       "-aG dialout имя_пользователя) и войдите в систему заново"},
      {TErrCode(kOsErrorBase + EIO),
       "Ошибка с кодом 1005: ошибка ввода-вывода, порт пропал или устройство отключено"},
  };
  // A named port changes the text for code 2 but not for code 5. OS errors above kOsErrorBase get
  // their own wording.
  for (const auto& [err, expected] : table) EXPECT_EQ(proto.ErrToStrEx(err), expected) << err.fCode;
  EXPECT_EQ(proto.Name(), "Неизвестный протокол");
}

TEST(Proto, AbortQueryAndIdDefaults) {
  EXPECT_FALSE(TProto::CheckAborted(nullptr));
  int seen = 0;
  // The callback gets kAbortQuery as its progress, and its abort flag becomes the result.
  EXPECT_TRUE(TProto::CheckAborted([&](const TProgressInfo& info, bool& abort) {
    seen = info.Progress;
    abort = true;
  }));
  EXPECT_EQ(seen, TProgressInfo::kAbortQuery);

  NullCanal canal;
  LineProto proto(&canal);
  std::int64_t id = 77;
  std::string text;
  // The default ReadID reports its progress text, sets the ID to 0 and returns success, even
  // though the callback asked to abort.
  EXPECT_EQ(proto.ReadID(id,
                         [&](const TProgressInfo& info, bool& abort) {
                           text = info.Text;
                           abort = true;  // ignored here
                         }),
            0);
  EXPECT_EQ(id, 0);
  EXPECT_EQ(text, "Чтение ID-номера устройства");
  TValueEx v;
  EXPECT_EQ(proto.ReadParam(TorxAddress{}, orxRegFromCode(1), v, nullptr), errNotImplemented);
  EXPECT_EQ(proto.EnterSoprMode(), errNotImplemented);
}

}  // namespace
}  // namespace kelmar
