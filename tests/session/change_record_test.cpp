// What the journal records of each write the session makes: every kind of
// write leaves its entry, a write refused before anything went out records
// no values as written, and the demo device's work is kept apart.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "image/xml_tree.h"
#include "model/connection_rules.h"
#include "model/journal.h"
#include "session/device_reads.h"
#include "session/device_writes.h"
#include "session/image_ops.h"
#include "session/setup_mode.h"
#include "tests/session/session_fixture.h"

namespace kelmar {
namespace {

class ChangeRecord : public SessionTest {
 protected:
  // Enters setup mode and waits for its result. A failed ASSERT_TRUE inside this void helper
  // returns only from the helper, so the calling test goes on after it.
  void Connect() {
    const TEnterResult r =
        Await<TEnterResult>([&](auto done) { EnterSetupMode(S(), false, true, nullptr, std::move(done)); });
    ASSERT_TRUE(r.Ok()) << r.text;
  }
  // The simulator's configured ID, cast to std::int64_t so it compares directly with the journal
  // entries' deviceId.
  std::int64_t Id() { return static_cast<std::int64_t>(Sim().Options().id); }
  TOpResult Op(const std::function<void(TServiceSession::TDone)>& start) { return Await<TOpResult>(start); }
  // Lists the journal with scope Any, so both demo and real entries count. The tests read front()
  // as the entry just made, which relies on the order the list comes back in.
  std::vector<TJournalEntry> All() {
    TJournalFilter f;
    f.scope = TDeviceScope::Any;
    return S().Journal().List(f);
  }
};

TEST_F(ChangeRecord, EachKindOfWriteLeavesItsEntry) {
  Start(sim::TDeviceOptions{}, testing::kSomeSilenceTimeoutMs);  // a configuration write restarts it
  Connect();
  ASSERT_TRUE(Op([&](auto done) { ReadConfiguration(S(), nullptr, std::move(done)); }).Ok());
  // A price write for register 110; the case table expects it recorded as instance 110.-7.1 with
  // the value 5.5.
  TParRec price;
  price.InitForWrite(orxRegCreate(110, {8, 1}), TorxValue::Currency({55000}));
  // Code 9999 is one the device does not support. Its case expects a failed result and "Параметр
  // не поддерживается" in the entry's result, yet still exactly one entry.
  TParRec unknown;
  unknown.InitForWrite(orxRegFromCode(9999), TorxValue::Int(1));
  TWriteOptions noSnapshot;
  noSnapshot.snapshot = false;
  // Wraps WriteParams in the one-argument form the case table's start takes, dropping the returned
  // records. records is captured by value because the inner lambda is stored in the table and
  // outlives this call.
  const auto params = [&](TParArray records) {
    return [&, records](auto done) {
      WriteParams(S(), records, nullptr, [done](const TOpResult& r, const TParArray&) { done(r); });
    };
  };
  // done says whether the operation must succeed with kJournalDone. Otherwise it must fail with
  // the unsupported-parameter text.
  struct Case {
    const char* operation;
    std::function<void(TServiceSession::TDone)> start;
    std::vector<std::pair<std::string, std::string>> values;  // register, value written
    bool done;
  };
  // The cases run in order on one session, so each one starts from the state the previous ones
  // left. The raw register write expects an empty instance with the whole command text as its
  // value.
  const Case cases[] = {
      {"Запись параметра", params({price}), {{"110.-7.1", "5.5"}}, true},
      {"Запись регистра", [&](auto done) { WriteRegisters(S(), "C2 R102.-7.1 1", nullptr, std::move(done)); },
       {{"", "C2 R102.-7.1 1"}}, true},
      {"Запись параметра", [&](auto done) { ChangeAdminPassword(S(), 4321, nullptr, std::move(done)); },
       {{"101", "******"}}, true},
      {"Запись параметра", params({unknown}), {{"9999", "1"}}, false},
      {"Запись конфигурации",
       [&](auto done) {
         WriteConfiguration(S(), noSnapshot, nullptr, [done](const TRestoreResult& r) { done(r); });
       },
       {{"102.-7.1", "1"}, {"109.2.-6.2", "0"}, {"Сторона 1: протокол", "2-Н"}}, true},
      {"Режим преобразования интерфейсов",
       [&](auto done) { ConvertInterfaces(S(), line_->SlavePath(), nullptr, std::move(done)); }, {}, true},
  };
  // Each case must add exactly one entry, whether it succeeded or failed, so the count is taken
  // before and after it.
  for (const Case& c : cases) {
    const std::size_t before = All().size();
    const TOpResult r = Op(c.start);
    const auto entries = All();
    ASSERT_EQ(entries.size(), before + 1) << c.operation;
    const TJournalEntry& e = entries.front();
    EXPECT_EQ(e.operation, c.operation);
    EXPECT_EQ(e.kind, "740");
    EXPECT_EQ(e.deviceId, Id());
    EXPECT_EQ(e.frontEnd, "CLI");
    EXPECT_EQ(e.port, line_->SlavePath());
    EXPECT_FALSE(e.demo);
    // 36 characters is the hyphenated UUID text. Index 14 holds the version digit, and 7 marks a
    // time-ordered (version 7) UUID.
    EXPECT_EQ(e.uid.size(), 36u);
    EXPECT_EQ(e.uid[14], '7') << "a time-ordered UUID";
    EXPECT_FALSE(e.zone.empty());
    if (c.done) {
      EXPECT_TRUE(r.Ok()) << c.operation << ": " << r.text;
      EXPECT_EQ(e.result, kJournalDone) << c.operation;
    } else {
      EXPECT_FALSE(r.Ok()) << c.operation;
      EXPECT_NE(e.result.find("Параметр не поддерживается"), std::string::npos) << e.result;
    }
    // Each expected pair must match one recorded value by both instance and new value; the other
    // recorded values are not checked.
    for (const auto& [reg, value] : c.values) {
      const bool found = std::any_of(e.values.begin(), e.values.end(), [&](const TChangeValue& v) {
        return (v.instance == reg || (reg.empty() && v.instance.empty())) && v.newValue == value;
      });
      EXPECT_TRUE(found) << c.operation << ": no " << reg << " = " << value;
    }
    // Checked for every case: no recorded new value may contain the admin password 4321. The
    // password case expects ****** in its place.
    for (const TChangeValue& v : e.values) EXPECT_EQ(v.newValue.find("4321"), std::string::npos) << "a password was recorded";
  }
}

// An image of another program variant is refused before a byte of it goes
// out: the entry says so and records none of its values as written. The
// image's own device is recorded.
TEST_F(ChangeRecord, ARestoreRefusedBeforeSendingRecordsNoValues) {
  Start();
  Connect();
  // After SaveImage the session's document holds the nodes for codes 55 and 110. They are edited
  // in the document only, before the restore.
  ASSERT_TRUE(Op([&](auto done) { SaveImage(S(), {}, nullptr, std::move(done)); }).Ok());
  pugi::xml_node variant = S().Document().ParByCode("55").child("value");
  ASSERT_TRUE(variant);
  // Raises the value under code 55 by one so the image's variant no longer matches. The refusal's
  // text must then name PrVar.
  variant.text().set(std::to_string(std::stoi(variant.text().get()) + 1).c_str());
  pugi::xml_node price = S().Document().ParByCode("110").child("value");
  ASSERT_TRUE(price);
  // With a changed price and writeAll set, a value would go out if the variant check passed. The
  // empty values list below shows that nothing was recorded as written.
  price.text().set("77.7");
  TWriteOptions o;
  o.writeAll = true;
  const TRestoreResult r = Await<TRestoreResult>([&](auto done) { RestoreImage(S(), o, nullptr, std::move(done)); });
  ASSERT_FALSE(r.Ok());
  const auto entries = All();
  ASSERT_FALSE(entries.empty());
  const TJournalEntry& e = entries.front();
  EXPECT_EQ(e.operation, "Восстановление образа");
  EXPECT_NE(e.result, kJournalDone);
  EXPECT_NE(e.result.find("PrVar"), std::string::npos) << e.result;
  EXPECT_TRUE(e.values.empty()) << "values recorded as written: " << e.values.size();
  // The image was saved from this simulator, so the image's device ID recorded in the entry is the
  // simulator's ID.
  ASSERT_TRUE(e.imageDeviceId.has_value());
  EXPECT_EQ(*e.imageDeviceId, Id());
}

// Work on the demo device is marked and never listed for a real device of
// the same ID, nor found in its snapshot folder.
TEST_F(ChangeRecord, DemoWorkIsKeptApart) {
  // Set before Start, which builds the session, so the session works as the demo device.
  asDemo_ = true;
  Start();
  Connect();
  TParRec price;
  price.InitForWrite(orxRegCreate(110, {8, 1}), TorxValue::Currency({55000}));
  ASSERT_TRUE(Op([&](auto done) {
                WriteParams(S(), {price}, nullptr, [done](const TOpResult& r, const TParArray&) { done(r); });
              }).Ok());
  TWriteOptions o;
  o.writeAll = true;
  ASSERT_TRUE(Op([&](auto done) { SaveImage(S(), {}, nullptr, std::move(done)); }).Ok());
  // Two writes, a price write and a restore of the image just saved, hence two demo entries
  // expected below.
  const TRestoreResult r = Await<TRestoreResult>([&](auto done) { RestoreImage(S(), o, nullptr, std::move(done)); });
  ASSERT_TRUE(r.Ok()) << r.text;

  // A filter with only deviceId keeps its default scope. A real device of the same ID must see
  // none of the demo work.
  TJournalFilter real;
  real.deviceId = Id();
  EXPECT_TRUE(S().Journal().List(real).empty());
  TJournalFilter demo = real;
  demo.scope = TDeviceScope::Demo;
  const auto entries = S().Journal().List(demo);
  ASSERT_EQ(entries.size(), 2u);
  for (const TJournalEntry& e : entries) EXPECT_TRUE(e.demo);
  ASSERT_FALSE(entries.front().snapshot.empty());
  const std::filesystem::path snapshot = entries.front().snapshot;
  // The newest entry's snapshot lies in the folder SnapshotFolder gives when its third argument is
  // true. That folder must differ from the real device's folder for the same ID.
  EXPECT_EQ(snapshot.parent_path(), SnapshotFolder("740", Id(), true));
  EXPECT_NE(snapshot.parent_path(), SnapshotFolder("740", Id()));
}

}  // namespace
}  // namespace kelmar
