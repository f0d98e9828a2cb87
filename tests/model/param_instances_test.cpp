// Parameter instances by scope: the value records a read of all parameters
// creates, and the write records of changed instances.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/exceptions.h"
#include "image/xml_tree.h"
#include "support/config_doc.h"
#include "model/param_instances.h"
#include "parsinfo/param_list.h"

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

}  // namespace
}  // namespace kelmar
