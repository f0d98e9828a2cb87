// Comparing an image with what was read from the device: configuration and
// parameter values, each difference once; identity and write-only values
// do not count.
#include <gtest/gtest.h>

#include <algorithm>

#include "image/xml_tree.h"
#include "model/image_compare.h"
#include "model/param_instances.h"
#include "parsinfo/param_list.h"
#include "support/config_doc.h"

namespace kelmar {
namespace {

// Both fixture documents load this same text, so every test starts from equal documents and
// changes just one of them. It holds two identity records with negative codes, a configuration of
// two sides (two nozzles, then one) and five parameters: code 7 is write-only, and codes 125 and
// 126 keep their values as sub elements.
const char* const kImage = R"(<?xml version="1.0"?><DEVICE>
<par code="-1" desc="DevID"><value>1638</value></par>
<par code="-7" desc="DevType"><value>740</value></par>
<Common scheme="1" sideCount="2" sideCount13="2" sideCount46="0"/>
<SIDE num="1" nozzleCount="2" addr="1" channel="1"><Nozzle addr="1" mode="1"/><Nozzle addr="2" mode="1"/></SIDE>
<SIDE num="2" nozzleCount="1" addr="2" channel="1"><Nozzle addr="1" mode="1"/></SIDE>
<PARAMETERS>
<PAR code="52" WriteOnly="0"><value addr="52">1638</value></PAR>
<PAR code="110" WriteOnly="0"><value addr="110.8.1">10.5</value><value addr="110.8.2">11.5</value></PAR>
<PAR code="125" WriteOnly="0"><value addr="125"><sub type="3">13</sub><sub type="3">12</sub></value></PAR>
<PAR code="126" WriteOnly="0"><value addr="126"><sub type="3">1</sub><sub type="3">2</sub></value></PAR>
<PAR code="7" WriteOnly="1"><value addr="7">5</value></PAR>
</PARAMETERS></DEVICE>)";

class ImageCompareTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // An ASSERT in SetUp ends the test here, so no comparison ever runs on a document that failed
    // to parse.
    ASSERT_TRUE(image_.Xml().load_string(kImage));
    ASSERT_TRUE(device_.Xml().load_string(kImage));
  }
  // With no parameter list, values show as stored, with sub elements joined by a space: subs 1 and
  // 2 show as "1 2".
  std::vector<TImageDifference> Diff() { return CompareImages(image_, device_, nullptr); }
  TXmlTree image_, device_;
};

TEST_F(ImageCompareTest, EqualDocumentsAndIdentityOnly) {
  EXPECT_TRUE(Diff().empty());
  // First only the identity record changes, then the write-only code 7 goes from 5 to 6; neither
  // counts as a difference.
  device_.SetID(99);  // another device of the kind
  pugi::xml_node wo = device_.Root().child("PARAMETERS").find_child_by_attribute("PAR", "code", "7");
  SetElementText(wo.child("value"), "6");
  EXPECT_TRUE(Diff().empty());
  // The clock is never restored from an image, so it is never a difference.
  pugi::xml_node clock = device_.Root().child("PARAMETERS").find_child_by_attribute("PAR", "code", "125");
  // The last sub of code 125 goes from 12 to 11.
  clock.child("value").last_child().text().set("11");
  EXPECT_TRUE(Diff().empty());
}

TEST_F(ImageCompareTest, EachChangedValueIsListedOnce) {
  SetAttribute(device_.Sides()[0], "addr", "9");
  SetAttribute(TXmlTree::Nozzles(device_.Sides()[1])[0], "mode", "0");
  pugi::xml_node params = device_.Root().child("PARAMETERS");
  // Only the second register of code 110 changes (11.5 to 12), so that register alone is listed,
  // not the whole parameter.
  SetElementText(params.find_child_by_attribute("PAR", "code", "110").last_child(), "12");
  params.find_child_by_attribute("PAR", "code", "126").last_child().last_child().text().set("3");
  pugi::xml_node refused = params.find_child_by_attribute("PAR", "code", "52").child("value");
  // The device's value text is still 1638, but the refusal mark counts as a difference and shows
  // as the message in brackets.
  refused.append_attribute("err").set_value("Нет такого регистра");

  const auto d = Diff();
  // Five changes give five entries. Configuration comes first in document order (side 1 address,
  // side 2 nozzle mode), then parameters in image order: 52, 110.8.2, 126.
  ASSERT_EQ(d.size(), 5u);
  EXPECT_EQ(d[0].what, "Сторона 1: адрес");
  EXPECT_EQ(d[0].image, "1");
  EXPECT_EQ(d[0].device, "9");
  EXPECT_EQ(d[1].what, "Сторона 2, рукав 1: режим");
  EXPECT_EQ(d[2].addr, "52");
  EXPECT_EQ(d[2].device, "[Нет такого регистра]");
  EXPECT_EQ(d[3].addr, "110.8.2");
  EXPECT_EQ(d[3].image, "11.5");
  EXPECT_EQ(d[3].device, "12");
  EXPECT_EQ(d[4].image, "1 2");
  EXPECT_EQ(d[4].device, "1 3");
}

// Values are compared as stored and shown as the parameter list shows
// them: a mask with its literals, a list item by its name.
TEST_F(ImageCompareTest, ValuesShowAsTheParameterListShowsThem) {
  TXmlTree config;
  TParamList names;
  // The configuration built from side set {1} gives the parameter list that turns raw values into
  // shown text.
  testing::MakeConfig(config, {1});
  ApplyConfigToParamList(config, names);
  pugi::xml_node params = image_.Root().child("PARAMETERS");
  pugi::xml_node format = params.append_child("PAR");
  SetAttribute(format, "code", "445");
  pugi::xml_node v = format.append_child("value");
  SetAttribute(v, "addr", "445.3.1");
  SetElementText(v, "22");
  device_.Root().child("PARAMETERS").append_copy(format).child("value").text().set("42");
  // Replaces the sub elements of code 126 with plain raw text, so the list can show that number as
  // an item name.
  const auto listValue = [](TXmlTree& doc, const char* raw) {
    pugi::xml_node value = doc.Root().child("PARAMETERS").find_child_by_attribute("PAR", "code", "126").child("value");
    while (value.first_child()) value.remove_child(value.first_child());
    value.text().set(raw);
  };
  listValue(image_, "0");
  listValue(device_, "1");

  // With the parameter list passed, both sides show through it instead of as raw text.
  const auto d = CompareImages(image_, device_, &names);
  // Code 126 comes before 445, because 445 was appended after the image's other parameters. The
  // raw values 22 and 42 of that mask show as "2-2" and "4-2".
  ASSERT_EQ(d.size(), 2u);
  const TParam& list = names.Items(names.IndexByCode(126));
  EXPECT_EQ(d[0].image, list.RawToText("0"));
  EXPECT_EQ(d[0].device, list.RawToText("1"));
  EXPECT_NE(d[0].image, "0");
  EXPECT_EQ(d[1].image, "2-2");
  EXPECT_EQ(d[1].device, "4-2");
}

TEST_F(ImageCompareTest, MissingSidesAndValuesShowADash) {
  // The device loses side 2 and its side count drops to 1, so entries for the missing side and for
  // the count must both appear.
  device_.Root().remove_child(device_.Sides()[1]);
  SetAttribute(device_.Root().child("Common"), "sideCount", "1");
  device_.Root().child("PARAMETERS").find_child_by_attribute("PAR", "code", "52").remove_child("value");
  const auto d = Diff();
  ASSERT_FALSE(d.empty());
  // The side count is listed before any per-side entry.
  EXPECT_EQ(d[0].what, "Количество сторон");
  const auto side2 = std::find_if(d.begin(), d.end(), [](const auto& x) { return x.what == "Сторона 2: адрес"; });
  ASSERT_NE(side2, d.end());
  // Each value of a side the device lacks shows a dash.
  EXPECT_EQ(side2->device, "—");
  // Code 52 lost its value element. As the last parameter in image order, it ends the list and
  // also shows a dash.
  EXPECT_EQ(d.back().addr, "52");
  EXPECT_EQ(d.back().device, "—");
}

// The device document gets one empty value per image value to read, and
// no write-only parameter.
TEST_F(ImageCompareTest, CompareSectionMirrorsTheImage) {
  TXmlTree target;
  // Builds the device document to be read from the image alone; the image itself stays the source
  // of every address.
  BuildCompareSection(image_, target);
  std::vector<std::string> addrs;
  for (pugi::xml_node par : target.Params())
    for (pugi::xml_node v : TXmlTree::ParValues(par)) {
      addrs.push_back(v.attribute("addr").value());
      EXPECT_STREQ(v.text().get(), "");
    }
  // Write-only code 7 is left out. Code 125 is still read, although a comparison never counts it.
  EXPECT_EQ(addrs, (std::vector<std::string>{"52", "110.8.1", "110.8.2", "125", "126"}));
}

}  // namespace
}  // namespace kelmar
