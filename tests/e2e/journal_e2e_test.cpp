// Every kind of write the device makes leaves its journal entry, written
// before the first byte and completed with the result.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "image/xml_tree.h"
#include "model/connection_rules.h"
#include "model/journal.h"
#include "support/device_fixture.h"
#include "support/temp_dir.h"
#include "support/timeouts.h"

namespace kelmar {
namespace {

// SetUp enters setup mode and reads the configuration before attaching the recorder. Those
// exchanges therefore leave no entries, and the configuration-write case has a configuration to
// send back.
class JournalE2E : public DeviceChain {
 protected:
  void SetUp() override {
    Start(sim::TDeviceOptions{}, testing::kSomeSilenceTimeoutMs);  // a configuration write restarts it
    ASSERT_EQ(Enter().err, 0);
    ASSERT_EQ(Run([&](TCompleteEvent c) { Dev().ReadConfig(std::move(c)); }).err, 0);
    Dev().SetJournal(&recorder_);
  }
  // The device holds a plain pointer to recorder_, so it is detached before the base tear-down
  // runs.
  void TearDown() override {
    Dev().SetJournal(nullptr);
    DeviceChain::TearDown();
  }

  testing::TempDir dir_;
  // Members initialise in declaration order: dir_ exists before the journal file is opened inside
  // it, and journal_ exists before recorder_ refers to it.
  TJournal journal_{dir_ / "journal.sqlite"};
  TJournalRecorder recorder_{journal_, "GUI", "/dev/ttyUSB0"};
};

// Each case runs one write and must add exactly one entry. The newest entry comes first in List,
// and it carries the device kind and ID and the front end and port given to the recorder.
TEST_F(JournalE2E, EachKindOfWriteLeavesItsEntry) {
  TParRec side1Addr;
  side1Addr.InitForWrite(orxRegCreate(102, {8, 1}), TorxValue::Int(1));
  TParRec price;
  price.InitForWrite(orxRegCreate(110, {8, 1}), TorxValue::Currency({55000}));
  TParRec unknown;
  unknown.InitForWrite(orxRegFromCode(9999), TorxValue::Int(1));
  struct Case {
    const char* operation;
    std::function<void(TCompleteEvent)> start;
    // Each pair is a register instance and the value expected among the entry's values. An empty
    // register matches a value with an empty instance, as a raw terminal line records.
    std::vector<std::pair<std::string, std::string>> values;  // register, value written
    bool done;
  };
  const Case cases[] = {
      {"Запись параметра", [&](TCompleteEvent c) { Dev().WriteParam({price}, std::move(c)); }, {{"110.-7.1", "5.5"}}, true},
      {"Запись регистра", [&](TCompleteEvent c) { Dev().WriteRandParam(side1Addr, std::move(c)); }, {{"102.-7.1", "1"}}, true},
      {"Запись регистра", [&](TCompleteEvent c) { Dev().WriteRandParam("C2 R102.-7.1 1", std::move(c)); },
       {{"", "C2 R102.-7.1 1"}}, true},
      {"Запись параметра", [&](TCompleteEvent c) { Dev().WriteParam({AdminPasswordRecord(4321)}, std::move(c)); },
       {{"101", "******"}}, true},
      {"Запись параметра", [&](TCompleteEvent c) { Dev().WriteParam({unknown}, std::move(c)); }, {{"9999", "1"}}, false},
      {"Запись конфигурации", [&](TCompleteEvent c) { Dev().WriteConfig(std::move(c)); },
       {{"102.-7.1", "1"}, {"109.2.-6.2", "0"}, {"Сторона 1: протокол", "2-Н"}}, true},
      {"Режим преобразования интерфейсов", [&](TCompleteEvent c) { Dev().EnterSoprMode(std::move(c)); }, {}, true},
  };
  for (const Case& c : cases) {
    // Counted per case, so that only the entry of this one run is checked.
    const std::size_t before = journal_.List({}).size();
    const Done d = Run(c.start);
    const auto entries = journal_.List({});
    ASSERT_EQ(entries.size(), before + 1) << c.operation;
    const TJournalEntry& e = entries.front();
    EXPECT_EQ(e.operation, c.operation);
    EXPECT_EQ(e.kind, "740");
    EXPECT_EQ(e.deviceId, Dev().ID());
    EXPECT_EQ(e.frontEnd, "GUI");
    EXPECT_EQ(e.port, "/dev/ttyUSB0");
    if (c.done) {
      EXPECT_EQ(d.err, 0) << c.operation << ": " << d.text;
      EXPECT_EQ(e.result, kJournalDone) << c.operation;
    } else {
      EXPECT_NE(d.err, 0) << c.operation;
      EXPECT_NE(e.result.find("Параметр не поддерживается"), std::string::npos) << e.result;
    }
    for (const auto& [reg, value] : c.values) {
      const bool found = std::any_of(e.values.begin(), e.values.end(), [&](const TChangeValue& v) {
        return (v.instance == reg || (reg.empty() && v.instance.empty())) && v.newValue == value;
      });
      EXPECT_TRUE(found) << c.operation << ": no " << reg << " = " << value;
    }
    // The password write is recorded as "******"; no value of any entry may contain its digits.
    for (const TChangeValue& v : e.values) {
      EXPECT_EQ(v.newValue.find("4321"), std::string::npos) << "a password was recorded";
    }
  }
}

}  // namespace
}  // namespace kelmar
