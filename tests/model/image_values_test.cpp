// What refuses an image before a restore touches the device: repeated or
// foreign records, a configuration the configuration write refuses, and
// which parameters a restore leaves out as read-only.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "image/xml_tree.h"
#include "model/config_table.h"
#include "model/image_values.h"

namespace kelmar {
namespace {

void AddPar(TXmlTree& t, const std::string& code, const std::string& addr, const std::string& value) {
  pugi::xml_node par = t.Section("PARAMETERS").append_child("PAR");
  SetAttribute(par, "code", code);
  pugi::xml_node v = par.append_child("value");
  SetAttribute(v, "addr", addr);
  SetElementText(v, value);
}

// A "740" with two sides on channel 1 and two parameters.
void Fill740(TXmlTree& t) {
  t.SetDevTypeName("740");
  pugi::xml_node common = t.Section("Common");
  SetAttribute(common, "scheme", "1");
  pugi::xml_node proto = common.append_child("Proto");
  SetAttribute(proto, "name", "Орвекс");
  SetAttribute(proto, "allow", "1");
  for (const char* num : {"1", "2"}) {
    pugi::xml_node side = t.Root().append_child("SIDE");
    SetAttribute(side, "num", num);
    SetAttribute(side, "addr", num);
    SetAttribute(side, "channel", "1");
    SetAttribute(side, "proto", "0");
    pugi::xml_node nozzle = side.append_child("Nozzle");
    SetAttribute(nozzle, "addr", num);
    SetAttribute(nozzle, "mode", "1");
  }
  AddPar(t, "970", "970", "2");
  AddPar(t, "53", "53", "12");
}

std::string Text(const TXmlTree& tree) {
  std::ostringstream out;
  tree.Xml().save(out);
  return out.str();
}

TEST(ImageRestoreProblem, RefusesRepeatedForeignAndMisconfiguredImages) {
  const struct {
    const char* what;
    std::function<void(TXmlTree&)> change;
    std::string problem;
  } cases[] = {
      {"a good image", [](TXmlTree&) {}, ""},
      {"a second record of a code", [](TXmlTree& t) { AddPar(t, "970", "970", "3"); },
       "В образе повторяется параметр 970"},
      {"a register twice in one record",
       [](TXmlTree& t) {
         pugi::xml_node v = t.ParByCode("970").append_child("value");
         SetAttribute(v, "addr", "970");
         SetElementText(v, "3");
       },
       "В образе повторяется значение параметра 970 (970)"},
      {"a code the catalogue lacks", [](TXmlTree& t) { AddPar(t, "9999", "9999", "1"); },
       "Параметр 9999 отсутствует в списке параметров устройства этого типа"},
      {"a code that is no number", [](TXmlTree& t) { AddPar(t, "97x", "97x", "1"); },
       "Параметр 97x отсутствует в списке параметров устройства этого типа"},
      {"a number that is none", [](TXmlTree& t) { SetElementText(t.ParByCode("970").child("value"), "2x"); },
       "Параметр 970 (970): Значение \"2x\" не является числом"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TXmlTree t;
    Fill740(t);
    c.change(t);
    const std::string before = Text(t);
    EXPECT_EQ(ImageRestoreProblem(t), c.problem);
    EXPECT_EQ(Text(t), before) << "the check changed the image";
  }
}

// Tens of thousands of repeats are refused at the first one, not walked.
TEST(ImageRestoreProblem, ManyRepeatsAreRefused) {
  TXmlTree t;
  Fill740(t);
  for (int i = 0; i < 60000; ++i) AddPar(t, "970", "970", "2");
  EXPECT_EQ(ImageRecordsProblem(t), "В образе повторяется параметр 970");
}

// The read-only parameters of the catalogue, which a device refuses (error
// 8), are left out of a restore; writable ones and the clock's rule stay.
TEST(ImageReadOnlyCodes, AreTheCataloguesReadOnlyParameters) {
  TXmlTree t;
  Fill740(t);
  const TCodeSet ro = ImageReadOnlyCodes(t);
  for (const char* code : {"53", "54", "55", "111", "112", "113", "222", "367", "385", "695"})
    EXPECT_TRUE(ro.count(code)) << code;
  for (const char* code : {"970", "110", "101"}) EXPECT_FALSE(ro.count(code)) << code;
  EXPECT_FALSE(RestoreWritesParam("53", ro));
  EXPECT_TRUE(RestoreWritesParam("970", ro));
  EXPECT_FALSE(RestoreWritesParam("125", ro));
}

// The configuration an image would write, under the configuration write's
// own checks (the window's and the command line's config-write).
TEST(ImageConfigProblem, ListsTheConfigurationChecksMessages) {
  const struct {
    const char* what;
    std::function<void(TXmlTree&)> change;
    std::string problem;
  } cases[] = {
      {"a good image", [](TXmlTree&) {}, ""},
      {"two sides at one address",
       [](TXmlTree& t) { SetAttribute(t.Sides()[1], "addr", "1"); },
       "Конфигурация образа содержит ошибки:\nСовпадающие адреса сторон 1 и 2"},
      {"a protocol for one side per channel",
       [](TXmlTree& t) { SetAttribute(t.Section("Common").child("Proto"), "allow", "0"); },
       "Конфигурация образа содержит ошибки:\n"
       "Протокол стороны 1 не позволяет назначать более 1 стороны на канал\n"
       "Протокол стороны 2 не позволяет назначать более 1 стороны на канал"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TXmlTree t;
    Fill740(t);
    c.change(t);
    EXPECT_EQ(ImageConfigProblem(t), c.problem);
  }
}

// The window's configuration write and the image checks list the same
// messages.
TEST(ConfigWriteErrors, AreTheTablesOwnChecks) {
  TXmlTree t;
  Fill740(t);
  SetAttribute(t.Sides()[1], "addr", "1");
  TConfigTable table;
  std::string error;
  ASSERT_TRUE(table.LoadFromXmlTree(t, error)) << error;
  EXPECT_EQ(ConfigWriteErrors(table), std::vector<std::string>{"Совпадающие адреса сторон 1 и 2"});
}

}  // namespace
}  // namespace kelmar
