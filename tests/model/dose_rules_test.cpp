// The dose dialog's fields: dose kind, amounts with either decimal separator,
// the messages with the field each concerns; the sides and nozzles offered.
#include <gtest/gtest.h>

#include "image/xml_tree.h"
#include "model/dose_rules.h"

namespace kelmar {
namespace {

constexpr std::int64_t kAbsent = -10000;  // currency -1

const char* const kBadDose = "Указано некорректное значение дозы";
const char* const kBadPrice = "Указано некорректное значение цены";
const char* const kBadDensity = "Указано некорректное значение плотности";
const char* const kNoUnit = "Не указан тип ограничения";

struct DoseCase {
  const char* name;
  TDoseInput in;
  TDoseFlags flags;
  std::int64_t volume, price, density;  // counts of ten-thousandths
  std::vector<TDoseMessage> messages;
};

class CheckDoseTest : public ::testing::TestWithParam<DoseCase> {};

TEST_P(CheckDoseTest, Fields) {
  const DoseCase& c = GetParam();
  const TDoseCheck r = CheckDose(c.in);
  EXPECT_EQ(r.messages, c.messages);
  EXPECT_EQ(r.Ok(), c.messages.empty());
  EXPECT_EQ(r.info.nozzle, c.in.nozzle);
  EXPECT_EQ(r.info.doseFlags, c.flags);
  // Amounts of the failed fields are of no use; the others must be right.
  auto failed = [&](TDoseField f) {
    for (const TDoseMessage& m : c.messages)
      if (m.field == f) return true;
    return false;
  };
  if (!failed(dfiDose)) {
    EXPECT_EQ(r.info.volume.count, c.volume);
  }
  if (!failed(dfiPrice)) {
    EXPECT_EQ(r.info.price.count, c.price);
  }
  if (!failed(dfiDensity)) {
    EXPECT_EQ(r.info.density.count, c.density);
  }
}

constexpr TDoseFlags L = DoseFlag(dfLiters), M = DoseFlag(dfMass), R = DoseFlag(dfRub),
                     F = DoseFlag(dfFullTank);

INSTANTIATE_TEST_SUITE_P(
    Cases, CheckDoseTest,
    ::testing::Values(
        DoseCase{"Liters", {1, duLiters, false, "10", "", ""}, L, 100000, kAbsent, kAbsent, {}},
        DoseCase{"KilogramsComma", {2, duMass, false, "12,5", "", ""}, M, 125000, kAbsent, kAbsent, {}},
        DoseCase{"RoublesPointFullTank", {3, duRub, true, "12.5", "", ""}, R | F, 125000, kAbsent, kAbsent, {}},
        DoseCase{"PriceAndDensity", {1, duLiters, false, "20", "50,25", " 0.7455 "}, L, 200000, 502500, 7455, {}},
        DoseCase{"FourDecimalsHeld", {1, duLiters, false, "0,00015", "1.23456", "0,74555"}, L, 2, 12346, 7456, {}},
        DoseCase{"ZeroPriceIsAPrice", {1, duRub, false, "100", "0", "0"}, R, 1000000, 0, 0, {}},
        // An empty dose is 0; blank price and density stay "not given".
        DoseCase{"BlankDose", {1, duMass, false, "", "", ""}, M, 0, kAbsent, kAbsent, {}},
        DoseCase{"SpacesOnly", {1, duMass, true, "   ", "\t", " "}, M | F, 0, kAbsent, kAbsent, {}},
        // Full tank alone is still a kind of dose.
        DoseCase{"FullTankWithoutUnit", {1, duNone, true, "", "", ""}, F, 0, kAbsent, kAbsent, {}},
        DoseCase{"NoUnit", {1, duNone, false, "5", "", ""}, 0, 50000, kAbsent, kAbsent, {{dfiUnit, kNoUnit}}},
        DoseCase{"UnknownUnitIndex", {1, static_cast<TDoseUnit>(3), false, "5", "", ""}, 0, 50000, kAbsent,
                 kAbsent, {{dfiUnit, kNoUnit}}},
        DoseCase{"DoseNotANumber", {1, duLiters, false, "10 л", "", ""}, L, 0, kAbsent, kAbsent,
                 {{dfiDose, kBadDose}}},
        DoseCase{"TwoSeparators", {1, duLiters, false, "1,5,0", "", ""}, L, 0, kAbsent, kAbsent,
                 {{dfiDose, kBadDose}}},
        DoseCase{"DoseTooBig", {1, duLiters, false, "1e20", "", ""}, L, 0, kAbsent, kAbsent,
                 {{dfiDose, kBadDose}}},
        DoseCase{"PriceNotANumber", {1, duRub, false, "100", "abc", ""}, R, 1000000, 0, kAbsent,
                 {{dfiPrice, kBadPrice}}},
        DoseCase{"DensityNotANumber", {1, duMass, false, "100", "", "0,7,4"}, M, 1000000, kAbsent, 0,
                 {{dfiDensity, kBadDensity}}},
        // Negative amounts would reach the device as "no dose" and "not given".
        DoseCase{"NegativeDose", {1, duLiters, false, "-5", "", ""}, L, 0, kAbsent, kAbsent,
                 {{dfiDose, kBadDose}}},
        DoseCase{"NegativePrice", {1, duRub, false, "5", "-1", ""}, R, 50000, 0, kAbsent,
                 {{dfiPrice, kBadPrice}}},
        DoseCase{"NegativeDensity", {1, duMass, false, "5", "", "-0,5"}, M, 50000, kAbsent, 0,
                 {{dfiDensity, kBadDensity}}},
        DoseCase{"NegativeZeroIsZero", {1, duLiters, false, "-0", "", ""}, L, 0, kAbsent, kAbsent, {}},
        // Every failure in the dialog's order; the first is the one shown.
        DoseCase{"AllWrong", {4, duNone, false, "x", "y", "z"}, 0, 0, 0, 0,
                 {{dfiUnit, kNoUnit}, {dfiDose, kBadDose}, {dfiPrice, kBadPrice}, {dfiDensity, kBadDensity}}}),
    [](const ::testing::TestParamInfo<DoseCase>& info) { return std::string(info.param.name); });

// A document with sides numbered from 1 whose nozzles have the given modes.
void MakeSides(TXmlTree& doc, const std::vector<std::vector<int>>& modes) {
  doc.Clear();
  for (std::size_t s = 0; s < modes.size(); ++s) {
    pugi::xml_node side = doc.Root().append_child("SIDE");
    SetAttribute(side, "num", std::to_string(s + 1));
    for (int mode : modes[s]) SetAttribute(side.append_child("Nozzle"), "mode", std::to_string(mode));
  }
}

TEST(DoseSides, OnlySidesWithANozzleInUse) {
  TXmlTree doc;
  MakeSides(doc, {{1, 0, 2}, {0, 0}, {2}, {}, {0, 1}});
  EXPECT_EQ(DoseSides(doc), (std::vector<TDoseSide>{{1, "Сторона 1"}, {5, "Сторона 5"}}));

  // A side is offered for a nozzle of mode 1, but its list takes every mode but 0.
  const struct {
    int side;
    std::vector<int> nozzles;
  } cases[] = {{1, {1, 3}}, {2, {}}, {3, {1}}, {4, {}}, {5, {2}}, {6, {}}, {0, {}}, {-1, {}}};
  for (const auto& c : cases) EXPECT_EQ(DoseNozzles(doc, c.side), c.nozzles) << "side " << c.side;
}

TEST(DoseSides, NoActiveSides) {
  TXmlTree doc;
  EXPECT_TRUE(DoseSides(doc).empty());
  MakeSides(doc, {{0, 0}, {}});
  EXPECT_TRUE(DoseSides(doc).empty());
}

TEST(DoseSides, UnreadableSideNumber) {
  TXmlTree doc;
  pugi::xml_node side = doc.Root().append_child("SIDE");
  SetAttribute(side, "num", "x");
  SetAttribute(side.append_child("Nozzle"), "mode", "1");
  EXPECT_EQ(DoseSides(doc), (std::vector<TDoseSide>{{-1, "Сторона x"}}));
}

}  // namespace
}  // namespace kelmar
