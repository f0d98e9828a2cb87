// Writing the configuration from the image document into the simulator: the
// common part, the restart and reconnect, sides and nozzles, and the texts of
// every refusal.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "device/config_actions.h"
#include "device/device_limits.h"
#include "support/device_fixture.h"

namespace kelmar {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Adds, on top of the device chain fixture, helpers to read a configuration into the document,
// write it back and make simulator registers refuse writes.
class ConfigWrite : public DeviceChain {
 protected:
  // A "740" in setup mode whose configuration has been read into the document.
  void StartAndRead(const sim::TDeviceOptions& o = {}) {
    Start(o, testing::kSomeSilenceTimeoutMs);  // a written configuration restarts the device
    ASSERT_EQ(Enter().err, 0);
    // This read fills the document that Write later sends back, so each test edits a real
    // configuration.
    const Done d = Run([&](TCompleteEvent c) { Dev().ReadConfig(std::move(c)); });
    ASSERT_EQ(d.err, 0) << d.text;
  }
  TXmlTree& Doc() { return *Driver().XmlTree(); }
  Done Write() { return Run([&](TCompleteEvent c) { Dev().WriteConfig(std::move(c)); }); }
  // The register is redefined as read-only in the simulator, so any write to it is refused. group
  // and count are passed to the simulator's register definition as given.
  void MakeReadOnly(std::int32_t code, int group = 0, int count = 1) {
    sim::TRegisterDef d;
    d.code = code;
    d.access = sim::TRegAccess::ReadOnly;
    d.group = group;
    d.count = count;
    device_->Define(d);
  }
};

TEST_F(ConfigWrite, ChangedSideAndNozzleSurviveTheRestart) {
  StartAndRead();
  // The simulator's salt changes when it restarts, so comparing it shows whether the write
  // triggered a restart.
  const std::uint32_t saltBefore = device_->Salt();
  SetAttribute(Doc().Sides()[1], "addr", "9");
  SetAttribute(TXmlTree::Nozzles(Doc().Sides()[0])[1], "mode", "1");
  // A nozzle the device does not have: its registers answer "not supported",
  // which must not fail the write.
  pugi::xml_node extra = Doc().Sides()[0].append_child("Nozzle");
  SetAttribute(extra, "addr", "3");
  SetAttribute(extra, "mode", "1");

  // The write must succeed although the extra nozzle's registers answer not supported.
  const Done w = Write();
  ASSERT_EQ(w.err, 0) << w.text;
  EXPECT_NE(device_->Salt(), saltBefore) << "the device did not restart";
  EXPECT_TRUE(device_->Initialised()) << "the tool did not reconnect";

  // Reading again after the reconnect checks what the device really kept, not what the document
  // held.
  const Done r = Run([&](TCompleteEvent c) { Dev().ReadConfig(std::move(c)); });
  ASSERT_EQ(r.err, 0) << r.text;
  EXPECT_EQ(Doc().Sides()[1].attribute("addr").as_int(), 9);
  const auto nozzles = TXmlTree::Nozzles(Doc().Sides()[0]);
  // Two nozzles come back, so the extra one the device lacks was not created.
  ASSERT_EQ(nozzles.size(), 2u);
  EXPECT_EQ(nozzles[1].attribute("mode").as_int(), 1);
  // The untouched first nozzle still reading 0 shows only the changed value was written.
  EXPECT_EQ(nozzles[0].attribute("mode").as_int(), 0);
}

TEST_F(ConfigWrite, RefusedSideRegisterNamesTheRegister) {
  StartAndRead();
  // Register 102 is made read-only for group 1 with count 2. The side write fails and names that
  // register in the orxRegToStr form at the start of the text.
  MakeReadOnly(102, 1, 2);
  const Done w = Write();
  EXPECT_EQ(w.err, errText);
  EXPECT_THAT(w.text, StartsWith("Ошибка при записи конфигурации: [102.-7.1] "));
}

TEST_F(ConfigWrite, RefusedCommonWriteStopsBeforeTheRestart) {
  StartAndRead();
  // Register 608 is made read-only. The common-parameter write fails, and the unchanged salt
  // proves the chain stopped before the apply step.
  MakeReadOnly(608);
  const std::uint32_t saltBefore = device_->Salt();
  const Done w = Write();
  EXPECT_EQ(w.text, "Ошибка при записи общих параметров конфигурации");
  EXPECT_EQ(device_->Salt(), saltBefore) << "the configuration was applied anyway";
}

TEST_F(ConfigWrite, AnsweredApplyIsAFailure) {
  StartAndRead();
  MakeReadOnly(613);  // the device answers (a refusal) instead of restarting
  EXPECT_EQ(Write().text, "Не удалось применить изменения конфигурации");
}

TEST_F(ConfigWrite, OtherKindsWriteSidesWithoutRestart) {
  StartAndRead();
  // Renaming the device kind in the document switches the write to the path with no restart, so
  // the salt stays as it was.
  Doc().SetDevTypeName("612-44");
  SetAttribute(Doc().Section("Common"), "scheme", "3");
  SetAttribute(Doc().Sides()[0], "addr", "5");
  const std::uint32_t saltBefore = device_->Salt();
  const Done w = Write();
  ASSERT_EQ(w.err, 0) << w.text;
  EXPECT_EQ(device_->Salt(), saltBefore);
  // The side address 5 lands in register 102, element {8, 1}, and register 607 still reads 1.
  EXPECT_EQ(device_->Value(orxRegCreate(102, {8, 1})), std::vector{TorxValue::Int(5)});
  EXPECT_EQ(device_->Value(orxRegFromCode(607)), std::vector{TorxValue::Int(1)});
}

TEST_F(ConfigWrite, OversizedOrDamagedDocumentIsRefusedBeforeAnyExchange) {
  StartAndRead();
  struct Case {
    const char* what;
    std::function<void(TXmlTree&)> damage;
    const char* text;
  };
  const Case cases[] = {
      {"too many nozzles",
       [](TXmlTree& d) {
         // 150 extra nozzles on one side push the document past what the write accepts.
         for (int i = 0; i < 150; ++i) d.Sides()[0].append_child("Nozzle");
       },
       "Конфигурация слишком велика для записи: "},
      {"side address not a number", [](TXmlTree& d) { SetAttribute(d.Sides()[0], "addr", "x1"); },
       "Неверное значение \"addr\" в конфигурации: \"x1\""},
      {"IFSF address", [](TXmlTree& d) { SetAttribute(d.Sides()[1], "IFSFAddr", "1.a"); },
       "Неверный адрес IFSF стороны 2: \"1.a\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Reading again before each case wipes the previous case's damage from the document.
    ASSERT_EQ(Run([&](TCompleteEvent done) { Dev().ReadConfig(std::move(done)); }).err, 0);
    c.damage(Doc());
    const int before = device_->RequestsSeen();
    const Done w = Write();
    EXPECT_EQ(w.err, errText);
    EXPECT_THAT(w.text, StartsWith(c.text));
    // An unchanged request count proves the refusal came before anything was sent.
    EXPECT_EQ(device_->RequestsSeen(), before) << "something was sent";
  }
}

TEST_F(ConfigWrite, A61244ReadsSidesWithoutTheSchemeOrProtocols) {
  sim::TDeviceOptions o;
  o.deviceType = 54;  // "612-44": sides and nozzles, no scheme, no protocol list
  StartAndRead(o);
  EXPECT_EQ(Doc().DevTypeName(), "612-44");
  const pugi::xml_node common = Doc().Root().child("Common");
  EXPECT_FALSE(common.attribute("scheme"));
  EXPECT_FALSE(common.attribute("sideCount13"));
  EXPECT_EQ(common.attribute("sideCount").as_int(), 2);
  EXPECT_FALSE(common.child("Proto")) << "no extra 2.0 entry for other kinds";
  ASSERT_EQ(Doc().Sides().size(), 2u);
  EXPECT_EQ(TXmlTree::Nozzles(Doc().Sides()[1]).size(), 2u);
}

// One damaged count in a reply must not become a loop or an allocation of
// that size: it is refused with a text that names it.
TEST_F(ConfigWrite, CountsBeyondWhatADeviceCanHaveAreRefused) {
  struct Case {
    TorxValue reg;
    std::vector<TorxValue> value;
    const char* text;
  };
  const Case cases[] = {
      {orxRegFromCode(128), {TorxValue::Int(100000)}, "Устройство сообщило недопустимое число сторон: 100000"},
      {orxRegFromCode(128), {TorxValue::Int(-2)}, "Устройство сообщило недопустимое число сторон: -2"},
      {orxRegFromCode(615), {TorxValue::Int(1000000)}, "Устройство сообщило недопустимое число протоколов: 1000000"},
  };
  StartAndRead();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Only the first value is replaced, and the good vector is put back after each case so the
    // next case starts from a sound device.
    const std::vector<TorxValue> good = device_->Value(c.reg);
    std::vector<TorxValue> bad = good;
    bad[0] = c.value[0];
    device_->SetValue(c.reg, bad);
    const Done d = Run([&](TCompleteEvent done) { Dev().ReadConfig(std::move(done)); });
    EXPECT_EQ(d.err, errText);
    EXPECT_EQ(d.text, c.text);
    device_->SetValue(c.reg, good);
  }
  // A clean read at the end shows the restores left the simulator as it began.
  EXPECT_EQ(Run([&](TCompleteEvent done) { Dev().ReadConfig(std::move(done)); }).err, 0);
}

TEST_F(ConfigWrite, MoreNozzlesThanASideCanHaveAreRefused) {
  sim::TDeviceOptions o;
  // One nozzle more than the limit allows. The 17 in the expected text is this count.
  o.nozzlesPerSide = kMaxNozzlesPerSide + 1;
  Start(o, testing::kSomeSilenceTimeoutMs);
  ASSERT_EQ(Enter().err, 0);
  const Done d = Run([&](TCompleteEvent done) { Dev().ReadConfig(std::move(done)); });
  EXPECT_EQ(d.text, "Устройство сообщило недопустимое число рукавов стороны 1: 17");
}

TEST_F(ConfigWrite, A557ReadsTheHeaderAlone) {
  sim::TDeviceOptions o;
  o.deviceType = 56;  // "557Р2ВзМ-014"
  StartAndRead(o);
  // For this kind only the header is read: no Common section, no sides, and fueling not allowed.
  EXPECT_EQ(Doc().DevTypeName(), "R2VzM");
  EXPECT_FALSE(Doc().Root().child("Common"));
  EXPECT_TRUE(Doc().Sides().empty());
  EXPECT_FALSE(Doc().AllowFueling());
}

TEST(ConfigWriteRecords, ChannelsAndProtocolPlaces) {
  struct Case {
    int doc, device;
  };
  // Document channels map to device channels: 1 to 1 and 3 to 3; 4 to 1 and 6 to 3; 7 and 9 both
  // to 1.
  for (const Case c : {Case{1, 1}, {3, 3}, {4, 1}, {6, 3}, {7, 1}, {9, 1}})
    EXPECT_EQ(TActionWriteConfig::DeviceChannel(c.doc), c.device) << c.doc;

  // Protocols per channel group: group 1-3 takes the last side on it, 4-6
  // the first side after them; a side on channel 7 writes no side protocol.
  TXmlTree doc;
  pugi::xml_node common = doc.Section("Common");
  SetAttribute(common, "protoInfoReg", "616");
  SetAttribute(common, "protoInfoGroup", "10");
  SetAttribute(common, "sideCount13", "2");
  SetAttribute(common, "sideCount46", "1");
  for (int s = 1; s <= 3; ++s) {
    pugi::xml_node side = doc.Root().append_child("SIDE");
    SetAttribute(side, "num", std::to_string(s));
    // Side s carries protocol 10·s, so sides 1 to 3 carry 10, 20 and 30.
    SetAttribute(side, "proto", std::to_string(10 * s));
  }
  std::vector<std::string> got;
  for (const TParRec& r : TActionWriteConfig::SideRecords(doc))
    got.push_back(orxRegToStr(r.Reg) + "=" + r.Value.ToStr());
  // With all three sides on channel 1, sides 1 and 2 fill the 1-3 group, so side 2's 20 takes
  // place 1. Side 3 is the first after them, so its 30 takes place 2, all on register 616.
  EXPECT_EQ(got, (std::vector<std::string>{"616.-9.1=20", "616.-9.2=30"}));

  SetAttribute(common, "protoInfoGroup", "8");
  SetAttribute(doc.Sides()[0], "channel", "7");
  got.clear();
  for (const TParRec& r : TActionWriteConfig::SideRecords(doc))
    got.push_back(orxRegToStr(r.Reg) + "=" + r.Value.ToStr());
  // With side 1 on channel 7, the records begin with register 107 set to 1, and the protocol
  // records for 20 and 30 move to places 2 and 3.
  EXPECT_EQ(got, (std::vector<std::string>{"107.-7.1=1", "616.-7.2=20", "616.-7.3=30"}));
}

}  // namespace
}  // namespace kelmar
