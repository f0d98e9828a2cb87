// Parameter instances by scope: the value records a read of all parameters
// creates, and the write records of changed instances.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/exceptions.h"
#include "image/xml_tree.h"
#include "support/config_doc.h"
#include "model/param_instances.h"
#include "parsinfo/param_list.h"
#include "common/records.h"

namespace kelmar {
namespace {

using testing::MakeConfig;

std::vector<std::string> Addrs(TXmlTree& doc, const char* code) {
  std::vector<std::string> out;
  for (pugi::xml_node v : TXmlTree::ParValues(doc.ParByCode(code))) out.push_back(v.attribute("addr").value());
  return out;
}

class ParamInstancesTest : public ::testing::Test {
 protected:
  void Load(const std::vector<int>& nozzles, const char* kind = "740") {
    MakeConfig(doc, nozzles, kind);
    ApplyConfigToParamList(doc, list);
    BuildParamSection(doc, list, 0, list.Count() - 1);
    list.LoadFromXml(doc, -1);
  }
  TParam& Par(int code) { return list.Items(list.IndexByCode(code)); }

  TXmlTree doc;
  TParamList list;
};

TEST_F(ParamInstancesTest, ReadRecordsPerScope) {
  Load({2, 3});
  EXPECT_EQ(Addrs(doc, "53"), (std::vector<std::string>{"53"}));
  EXPECT_EQ(Addrs(doc, "110"), (std::vector<std::string>{"110.-7.1", "110.-7.2"}));
  // Nozzles laid out with room for the longest side.
  EXPECT_EQ(Addrs(doc, "428"), (std::vector<std::string>{"428.1.-6.1", "428.2.-6.1", "428.3.-6.1",
                                                          "428.1.-6.2", "428.2.-6.2", "428.3.-6.2"}));
  EXPECT_EQ(Addrs(doc, "117").size(), 3u) << "three drivers of a 740";
  EXPECT_EQ(list.DevInfo().MaxNozzleCountPerSide, 3);
  EXPECT_EQ(list.DevInfo().SideCount, 2);
}

TEST_F(ParamInstancesTest, SideParametersWithoutSidesAreUnsupported) {
  Load({});
  EXPECT_FALSE(Par(110).Supported());
  EXPECT_TRUE(Addrs(doc, "110").empty());
  EXPECT_TRUE(Par(53).Supported());
}

TEST_F(ParamInstancesTest, RebuildReplacesTheOldRecord) {
  Load({1});
  pugi::xml_node par = doc.ParByCode("53");
  SetAttribute(par, "stale", "1");
  SetAttribute(TXmlTree::ParValues(par)[0], "err", "x");
  BuildParamSection(doc, list, list.IndexByCode(53), list.IndexByCode(53));
  EXPECT_FALSE(par.attribute("stale"));
  EXPECT_FALSE(TXmlTree::ParValues(par)[0].attribute("err"));
  EXPECT_EQ(Addrs(doc, "53"), (std::vector<std::string>{"53"}));
}

TEST_F(ParamInstancesTest, UnknownScopeIsRefused) {
  EXPECT_THROW(ParamInstances(6, doc, list.DevInfo()), EUserError);
  EXPECT_THROW(ParamInstances(9, doc, list.DevInfo()), EUserError);
}

TEST_F(ParamInstancesTest, OnlyTheChangedNozzleIsWritten) {
  Load({2, 3});
  TParam& p = Par(428);
  EXPECT_TRUE(CollectWriteRecords(p, doc, list.DevInfo()).empty()) << "nothing changed yet";
  ASSERT_TRUE(p.SetCurValue("0.75", 2));  // side 1, nozzle 2
  const TParArray recs = CollectWriteRecords(p, doc, list.DevInfo());
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(orxRegToStr(recs[0].Reg), "428.2.-6.1");

  // Nozzle 2 of side 2 is instance 5 of the side-by-side layout.
  ASSERT_TRUE(p.SetCurValue("0.8", 5));
  EXPECT_EQ(orxRegToStr(CollectWriteRecords(p, doc, list.DevInfo())[1].Reg), "428.2.-6.2");
}

TEST_F(ParamInstancesTest, WriteOnlyAlwaysAndUnsupportedNever) {
  Load({1, 1});
  TParam& p = Par(110);
  p.SetIOType(ioWO);
  EXPECT_TRUE(CollectWriteRecords(p, doc, list.DevInfo()).empty()) << "an instance left empty writes nothing";
  ASSERT_TRUE(p.SetCurValue("3", 1));
  ASSERT_TRUE(p.SetCurValue("4", 2));
  EXPECT_EQ(CollectWriteRecords(p, doc, list.DevInfo()).size(), 2u) << "every instance holding a value";
  p.GetValues(1)->Err = "Параметр не поддерживается";
  p.GetValues(1)->ErrCode = "5";
  EXPECT_EQ(CollectWriteRecords(p, doc, list.DevInfo()).size(), 1u);
}

TEST_F(ParamInstancesTest, KindDecidesDriversAndTheDateAccess) {
  Load({1}, "612-44");
  EXPECT_EQ(list.DevInfo().ProtoCount, 1);
  EXPECT_EQ(Par(125).IOType(), ioWO);
  Load({1}, "740");
  EXPECT_EQ(list.DevInfo().ProtoCount, 3);
  EXPECT_EQ(Par(125).IOType(), ioRW);
}

// A device's catalogue is fitted to that device alone: the driver count of a
// "740" read before does not give the next kind's driver rows elements.
TEST_F(ParamInstancesTest, RefillForgetsThePreviousDevice) {
  Load({2, 3}, "740");
  ASSERT_EQ(list.DevInfo().ProtoCount, 3);
  Load({1}, "871MC");
  EXPECT_EQ(list.DevInfo().ProtoCount, 0);
  EXPECT_EQ(list.DevInfo().SideCount, 1);
  EXPECT_TRUE(Addrs(doc, "116").empty()) << "no drivers known for this kind";
  list.DevInfo().ProtoCount = 2;
  list.Refill(dvTQ);
  EXPECT_EQ(list.DevInfo().ProtoCount, 0);
  EXPECT_EQ(list.DevInfo().SideCount, 0);
  EXPECT_EQ(list.DevInfo().DevType, dvTQ);
}

// 871MC has two rows for 119: its drivers' (scope 3, listed among the
// drivers and found first by code) and the common channels' row (scope 7).
// They share one record holding the registers of both; each shows and writes
// its own registers (driver 1 and channel 1 are the same register).
TEST_F(ParamInstancesTest, RowsSharingACodeHoldTheirOwnValues) {
  MakeConfig(doc, {1}, "871MC");
  ApplyConfigToParamList(doc, list);
  list.DevInfo().ProtoCount = 2;
  const std::vector<int> rows = list.IndexesByCode(119);
  ASSERT_EQ(rows.size(), 2u);
  const int drv = rows[0], chan = rows[1];
  EXPECT_EQ(list.IndexByCode(119), drv);
  EXPECT_EQ(list.Items(drv).Group(), 3);
  EXPECT_EQ(list.Items(chan).Group(), 7);
  BuildParamSection(doc, list, 0, list.Count() - 1);
  auto reg = [](int group, int k) { return orxRegToStr(orxRegCanonical(orxBuildRegAddr(119, {group, k}))); };
  std::vector<std::string> canonical;
  for (pugi::xml_node v : TXmlTree::ParValues(doc.ParByCode("119")))
    canonical.push_back(orxRegToStr(orxRegCanonical(orxRegFromStr(v.attribute("addr").value()))));
  std::vector<std::string> expected{reg(3, 1), reg(3, 2)};
  for (int k = 2; k <= 7; ++k) expected.push_back(reg(7, k));
  EXPECT_EQ(canonical, expected);

  // The device's answer: each register reads as its own name.
  for (pugi::xml_node v : TXmlTree::ParValues(doc.ParByCode("119")))
    SetElementText(v, orxRegToStr(orxRegCanonical(orxRegFromStr(v.attribute("addr").value()))));
  list.LoadFromXml(doc, -1);
  TParam& d = list.Items(drv);
  TParam& c = list.Items(chan);
  ASSERT_EQ(d.ValuesCount(), 2);
  ASSERT_EQ(c.ValuesCount(), 7);
  for (int k = 1; k <= 2; ++k) EXPECT_EQ(d.GetValues(k)->DevValue, reg(3, k));
  for (int k = 1; k <= 7; ++k) EXPECT_EQ(c.GetValues(k)->DevValue, reg(7, k));

  // A write of driver 2 goes to its register, which the record holds, so the
  // written value is stored back and read by the driver row alone.
  ASSERT_TRUE(d.StrToValue("9600", 2));
  const TParArray recs = CollectWriteRecords(d, doc, list.DevInfo());
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(orxRegToStr(orxRegCanonical(recs[0].Reg)), reg(3, 2));
  bool stored = false;
  for (pugi::xml_node v : TXmlTree::ParValues(doc.ParByCode("119")))
    if (orxRegToStr(orxRegCanonical(orxRegFromStr(v.attribute("addr").value()))) == reg(3, 2)) {
      SetElementText(v, "9600");
      stored = true;
    }
  ASSERT_TRUE(stored);
  list.LoadFromXml(doc, drv);
  EXPECT_EQ(d.GetValues(2)->DevValue, "9600");
  EXPECT_EQ(c.GetValues(2)->DevValue, reg(7, 2));

  // Reading the driver row alone keeps the channels' registers in the record.
  BuildParamSection(doc, list, drv, drv);
  EXPECT_EQ(TXmlTree::ParValues(doc.ParByCode("119")).size(), expected.size());
}

}  // namespace
}  // namespace kelmar
