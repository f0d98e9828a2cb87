// Writes that change what the device holds, as both programs run them: every
// check before anything is sent, the snapshot first, and what a refusal says.
#include <gtest/gtest.h>

#include <fstream>

#include "image/xml_tree.h"
#include "session/device_writes.h"
#include "session/image_ops.h"
#include "session/setup_mode.h"
#include "tests/session/session_fixture.h"
#include "session/session_internal.h"

namespace kelmar {
namespace {

class DeviceWrites : public SessionTest {
 protected:
  void Connect() {
    const TEnterResult r =
        Await<TEnterResult>([&](auto done) { EnterSetupMode(S(), false, true, nullptr, std::move(done)); });
    ASSERT_TRUE(r.Ok()) << r.text;
  }
  // The device's own image, read into the session's document.
  void ReadImage() {
    const TOpResult r = Await<TOpResult>([&](auto done) { SaveImage(S(), {}, nullptr, std::move(done)); });
    ASSERT_TRUE(r.Ok()) << r.text;
  }
  // Everything written, as "--all" asks: the image equals the device.
  TRestoreResult Restore(TWriteOptions options = {}) {
    options.writeAll = true;
    return Await<TRestoreResult>([&](auto done) { RestoreImage(S(), options, nullptr, std::move(done)); });
  }
};

// The device's own image goes back (its snapshot first, linked from the journal entry).
TEST_F(DeviceWrites, RestoreOfTheDevicesOwnImage) {
  Start();
  Connect();
  ReadImage();
  const TRestoreResult r = Restore();
  ASSERT_TRUE(r.Ok()) << r.text;
  EXPECT_TRUE(r.issues.empty());
  const std::vector<TJournalEntry> entries = S().Journal().List({});
  ASSERT_FALSE(entries.empty());
  EXPECT_FALSE(entries.front().snapshot.empty());
  EXPECT_TRUE(std::filesystem::exists(entries.front().snapshot));
}

// A restore holds the configuration to the same rules as a configuration
// write: two nozzles in use on one address are refused before anything is
// sent, by both.
TEST_F(DeviceWrites, ConfigurationRulesHoldForRestoreAndConfigurationWrite) {
  sim::TDeviceOptions o;
  o.nozzleMode = 1;
  Start(o);
  Connect();
  ReadImage();
  for (pugi::xml_node side : S().Document().Sides())
    for (pugi::xml_node nozzle : TXmlTree::Nozzles(side)) nozzle.attribute("addr").set_value(1);
  const int seen = Sim().RequestsSeen();
  const TRestoreResult restore = Restore();
  EXPECT_FALSE(restore.Ok());
  EXPECT_EQ(restore.text.rfind("Конфигурация образа содержит ошибки:", 0), 0u) << restore.text;
  const TRestoreResult config = Await<TRestoreResult>(
      [&](auto done) { WriteConfiguration(S(), {}, nullptr, std::move(done)); });
  EXPECT_EQ(config.text, restore.text);
  EXPECT_EQ(Sim().RequestsSeen(), seen) << "the device was touched";
}

// Without a snapshot nothing is written unless the user says so; the answer
// decides, and the refusal is told as such.
TEST_F(DeviceWrites, NoSnapshotNoWriteUnlessAnswered) {
  Start();
  Connect();
  ReadImage();
  // The snapshot folder cannot be made: a file stands where it should be.
  const std::filesystem::path data = home_ / "Orvex" / "Kelmar740";
  std::filesystem::create_directories(data);
  { std::ofstream(data / "snapshots") << "x"; }
  for (const bool write : {false, true}) {
    std::string asked;
    TWriteOptions options;
    options.askWithoutSnapshot = [&](const std::string& why, std::function<void(bool)> answer) {
      asked = why;
      answer(write);
    };
    const std::size_t entries = S().Journal().List({}).size();
    const TRestoreResult r = Restore(options);
    EXPECT_EQ(asked.rfind("Не удалось сохранить снимок устройства", 0), 0u) << asked;
    EXPECT_EQ(r.outcome, write ? TWriteOutcome::Written : TWriteOutcome::SnapshotNotStored);
    EXPECT_EQ(r.Ok(), write) << r.text;
    EXPECT_EQ(S().Journal().List({}).size(), entries + (write ? 1 : 0)) << "a write without its answer";
  }
}

// A device that stops answering while its snapshot is read: nobody is asked
// to write without one, and the result says that nothing was written.
TEST_F(DeviceWrites, ASnapshotLostOnTheLineWritesNothingAndAsksNothing) {
  Start({}, testing::kSomeSilenceTimeoutMs);
  Connect();
  ReadImage();
  sim::TLineFaults silent;
  silent.silent = true;
  line_->SetFaults(silent);
  bool asked = false;
  TWriteOptions options;
  options.askWithoutSnapshot = [&](const std::string&, std::function<void(bool)> answer) {
    asked = true;
    answer(true);
  };
  const std::size_t entries = S().Journal().List({}).size();
  const TRestoreResult r = Restore(options);
  EXPECT_FALSE(asked);
  EXPECT_EQ(r.outcome, TWriteOutcome::NoSnapshot);
  EXPECT_FALSE(r.Ok());
  const std::string nothing = "\nВ устройство ничего не записано";
  ASSERT_GE(r.text.size(), nothing.size()) << r.text;
  EXPECT_EQ(r.text.substr(r.text.size() - nothing.size()), nothing) << r.text;
  EXPECT_EQ(S().Journal().List({}).size(), entries);
}

// A controller that takes six seconds to restart after its configuration is
// waited for: the write completes (it used to give up after about five).
TEST_F(DeviceWrites, ConfigurationWriteWaitsForASlowRestart) {
  sim::TDeviceOptions o;
  o.restartMs = 6000;
  Start(o, 400);
  Connect();
  ReadImage();
  const TRestoreResult r = Await<TRestoreResult>(
      [&](auto done) { WriteConfiguration(S(), {}, nullptr, std::move(done)); });
  EXPECT_TRUE(r.Ok()) << r.text;
}

// Stops the running write at the first step with the given text.
class StopAtStep final : public IProgressSink {
 public:
  explicit StopAtStep(std::string step) : step_(std::move(step)) {}
  void Report(const TProgressInfo& info) override {
    if (info.Text == step_) stop_ = true;
  }
  bool Cancelled() override { return stop_; }

 private:
  std::string step_;
  bool stop_ = false;
};

// A configuration write stopped on its way says what the device holds by
// then, never a bare "Прервано пользователем".
TEST_F(DeviceWrites, StoppedConfigurationWriteTellsWhatWasWritten) {
  struct Case {
    const char* stopAt;
    const char* told;
  };
  const Case cases[] = {
      {"Запись общих параметров", "Прервано пользователем: "},
      {"Запись конфигурации", "Прервано пользователем: записаны схема и число сторон"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stopAt);
    Start();
    Connect();
    ReadImage();
    StopAtStep stop(c.stopAt);
    const TRestoreResult r =
        Await<TRestoreResult>([&](auto done) { WriteConfiguration(S(), {}, &stop, std::move(done)); });
    EXPECT_EQ(r.err, errAborted) << r.text;
    EXPECT_EQ(r.text.rfind(c.told, 0), 0u) << r.text;
    EXPECT_GT(r.text.size(), std::string("Прервано пользователем: ").size()) << r.text;
    session_.reset();
    line_.reset();
  }
}

// An image read from another device (by its ID) is refused before anything
// is sent unless the user allowed it; the window's question names both; the
// result names both IDs for the journal.
TEST_F(DeviceWrites, AnotherDevicesImageIsNeverWrittenUnnoticed) {
  Start();
  Connect();
  ReadImage();
  S().Document().SetID(4711);
  const std::string told = "Образ снят с устройства ID 4711, подключено устройство ID 123456";
  EXPECT_EQ(ImageOfOtherDevice(S(), S().Document()), told);
  const int seen = Sim().RequestsSeen();
  for (const bool config : {false, true}) {
    const TRestoreResult r =
        config ? Await<TRestoreResult>([&](auto done) { WriteConfiguration(S(), {}, nullptr, std::move(done)); })
               : Restore();
    EXPECT_FALSE(r.Ok());
    EXPECT_EQ(r.outcome, TWriteOutcome::OtherDevice);
    EXPECT_EQ(r.text, told);
    EXPECT_EQ(r.imageId, 4711);
    EXPECT_EQ(r.deviceId, 123456);
  }
  EXPECT_EQ(Sim().RequestsSeen(), seen) << "something was sent for another device's image";
  TWriteOptions allowed;
  allowed.otherDevice = true;
  std::string question;
  allowed.confirmRestore = [&](const TRestorePlan& plan, std::function<void(bool, bool)> answer) {
    question = RestoreQuestionText(S(), plan);
    answer(true, false);
  };
  const TRestoreResult r = Restore(allowed);
  ASSERT_TRUE(r.Ok()) << r.text;
  EXPECT_EQ(question.rfind(told, 0), 0u) << question;
  EXPECT_EQ(r.imageId, 4711);
}

// A configuration the device does not take in full (a side keeps its two
// nozzles) is compared with what is read back: the result and the journal
// entry name what was not taken.
TEST_F(DeviceWrites, AConfigurationTheDeviceDoesNotTakeIsNamed) {
  Start();
  Connect();
  ReadImage();
  pugi::xml_node side = S().Document().Sides().at(1);
  side.attribute("nozzleCount").set_value("3");
  side.append_copy(TXmlTree::Nozzles(side).back()).attribute("addr").set_value("9");
  TWriteOptions options;
  options.snapshot = false;
  const TRestoreResult r =
      Await<TRestoreResult>([&](auto done) { WriteConfiguration(S(), options, nullptr, std::move(done)); });
  ASSERT_TRUE(r.Ok()) << r.text;
  EXPECT_EQ(r.notTaken, (std::vector<std::string>{"Сторона 2: количество рукавов: 3, в устройстве 2"}));
  const std::vector<TJournalEntry> entries = S().Journal().List({});
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(entries.front().result, "Устройство не приняло: Сторона 2: количество рукавов: 3, в устройстве 2");
}

// A password write whose reply was damaged after the device took it: which
// password the device takes decides, never a write sent again with the old
// one; a line that stays silent leaves it unconfirmed, and says so.
TEST_F(DeviceWrites, APasswordWriteWithoutItsReplyIsChecked) {
  struct Case {
    const char* what;
    sim::TLineFaults faults;
    bool changed;
    const char* told;
  };
  sim::TLineFaults damaged;
  damaged.corruptNext = 3;  // the write and the line's repeats of it
  sim::TLineFaults silent;
  silent.silent = true;
  const Case cases[] = {
      {"damaged reply", damaged, true, ""},
      {"silent line", silent, false, "Не удалось проверить, изменён ли пароль"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim::TDeviceOptions o;
    o.adminPassword = 1234;
    o.passwordRegisterIsPassword = true;
    Start(o, testing::kSomeSilenceTimeoutMs);
    S().SetPassword(1234);
    Connect();
    line_->SetFaults(c.faults);
    const TOpResult r = Await<TOpResult>([&](auto done) { ChangeAdminPassword(S(), 4321, nullptr, std::move(done)); });
    EXPECT_EQ(r.Ok(), c.changed) << r.text;
    if (!c.changed) {
      EXPECT_EQ(r.text, c.told);
    }
    EXPECT_EQ(TSessionInternal::Device(S()).PassRec().fData[0], c.changed ? 4321u : 1234u);
    if (c.changed) {
      EXPECT_EQ(Sim().Options().adminPassword, 4321u);
    }
    const std::vector<TJournalEntry> entries = S().Journal().List({});
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.front().result, c.changed ? std::string(kJournalDone) : std::string(c.told));
    session_.reset();
    line_.reset();
  }
}

// A new administrator password goes with the writes that follow.
TEST_F(DeviceWrites, PasswordChangeTakesEffect) {
  Start();
  Connect();
  const TOpResult r = Await<TOpResult>([&](auto done) { ChangeAdminPassword(S(), 4321, nullptr, std::move(done)); });
  ASSERT_TRUE(r.Ok()) << r.text;
  EXPECT_EQ(TSessionInternal::Device(S()).PassRec().fData[0], 4321u);
}

}  // namespace
}  // namespace kelmar
