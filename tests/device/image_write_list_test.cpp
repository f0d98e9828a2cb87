// The write list of a device image and the read-back comparison of a restore.
#include <gtest/gtest.h>

#include <locale>

#include "device/service_actions.h"
#include "image/xml_tree.h"

namespace kelmar {
namespace {

// The price format goes again after the cost format, and the document is
// left as it was.
TEST(ImageWriteList, PriceFormatRepeatedAfterCostFormatWithoutTouchingTheImage) {
  // Four parameters with two values each: 445 (price format) and 446 (cost format), with 100 and
  // 200 around them.
  TXmlTree doc;
  pugi::xml_node params = doc.Section("PARAMETERS");
  for (const char* code : {"445", "100", "446", "200"}) {
    pugi::xml_node par = params.append_child("PAR");
    SetAttribute(par, "code", code);
    for (const char* index : {"1", "2"}) {
      pugi::xml_node v = par.append_child("value");
      SetAttribute(v, "addr", std::string(code) + ".-7." + index);
      SetElementText(v, index);
    }
  }
  const TImageWriteList list = BuildImageWriteList(doc, std::locale::classic());
  // After both values of 446 the two values of 445 go again, in their own order, before 200
  // continues the document's order.
  const std::vector<std::string> codes{"445", "445", "100", "100", "446", "446", "445", "445", "200", "200"};
  EXPECT_EQ(list.codes, codes);
  ASSERT_EQ(list.pars.size(), codes.size());
  // The repeated entries keep the addresses of the first 445 values, so the device gets the same
  // registers twice.
  EXPECT_EQ(orxRegToStr(list.pars[6].Reg), "445.-7.1");
  EXPECT_EQ(orxRegToStr(list.pars[7].Reg), "445.-7.2");
  // The repeat lives only in the list: the document still has its four PAR elements.
  EXPECT_EQ(doc.Params().size(), 4u);
}

// Read-only parameters are not in the list at all (the device would refuse
// them); the clock never is.
TEST(ImageWriteList, LeavesOutReadOnlyParametersAndTheClock) {
  TXmlTree doc;
  pugi::xml_node params = doc.Section("PARAMETERS");
  for (const char* code : {"53", "970", "125", "111"}) {
    pugi::xml_node par = params.append_child("PAR");
    SetAttribute(par, "code", code);
    pugi::xml_node v = par.append_child("value");
    SetAttribute(v, "addr", code);
    SetElementText(v, "1");
  }
  // The third argument names read-only codes to leave out; 125 is absent whether or not it is
  // named, so it is the clock here.
  const TImageWriteList list = BuildImageWriteList(doc, std::locale::classic(), {"53", "111"});
  EXPECT_EQ(list.codes, std::vector<std::string>{"970"});
  EXPECT_EQ(BuildImageWriteList(doc, std::locale::classic()).codes, (std::vector<std::string>{"53", "970", "111"}));
}

TEST(ImageWriteList, ReadBackComparison) {
  // Gathers elements into one multi-element value, in order.
  auto values = [](std::initializer_list<TorxValue> l) {
    TValueEx v;
    for (const TorxValue& e : l) v.Add(e);
    return v;
  };
  struct Case {
    const char* what;
    TValueEx written, read;
    bool same;
  };
  // Currency 50000 is 5.0, so an integer 5 read back counts as the same; a single is compared at
  // float precision, but a double that lost digits is not; a null written element is skipped; a
  // short or null read never matches.
  const Case cases[] = {
      {"equal integers", values({TorxValue::Int(5)}), values({TorxValue::Int(5)}), true},
      {"other integer", values({TorxValue::Int(5)}), values({TorxValue::Int(6)}), false},
      {"currency read as integer", values({TorxValue::Currency({50000})}), values({TorxValue::Int(5)}), true},
      {"single at its precision", values({TorxValue::Double(0.1, varSingle)}),
       values({TorxValue::Double(static_cast<float>(0.1), varSingle)}), true},
      {"small double cut short", values({TorxValue::Double(0.000123)}), values({TorxValue::Double(0.0001)}), false},
      {"text", values({TorxValue::Str("АЗС 1")}), values({TorxValue::Str("АЗС 1")}), true},
      {"other text", values({TorxValue::Str("АЗС 1")}), values({TorxValue::Str("АЗС 2")}), false},
      {"skipped element not compared", values({TorxValue::Null(), TorxValue::Int(3)}),
       values({TorxValue::Int(9), TorxValue::Int(3)}), true},
      {"element missing on read", values({TorxValue::Int(1), TorxValue::Int(3)}), values({TorxValue::Int(1)}),
       false},
      {"nothing read", values({TorxValue::Int(1)}), values({TorxValue::Null()}), false},
  };
  for (const Case& c : cases) EXPECT_EQ(SameWrittenValue(c.written, c.read), c.same) << c.what;
}

}  // namespace
}  // namespace kelmar
