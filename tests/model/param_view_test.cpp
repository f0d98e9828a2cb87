// The parameters page's rules over a real catalogue and document.
#include <gtest/gtest.h>

#include <ctime>

#include "image/xml_tree.h"
#include "support/config_doc.h"
#include "model/param_instances.h"
#include "model/param_view.h"
#include "parsinfo/param_list.h"

namespace kelmar {
namespace {

// Checks the parameters page's text, colour, menu, editor and input rules against a catalogue
// built from a generated configuration document. Load builds the document for the given nozzle
// counts per side and device kind, fits the list to it, builds and loads the value records of
// every row, and marks the list as read. Read then sets one element's values and error as a device
// reply would. Par looks rows up by code in the list Load filled, so each test that uses it calls
// Load first.
class ParamView : public ::testing::Test {
 protected:
  // The configuration is applied before the records are built, so the sides, nozzles and drivers
  // it sets decide how many elements each row gets.
  void Load(const std::vector<int>& nozzles, const char* kind = "740") {
    testing::MakeConfig(doc, nozzles, kind);
    ApplyConfigToParamList(doc, list);
    BuildParamSection(doc, list, 0, list.Count() - 1);
    list.LoadFromXml(doc, -1);
    list.SetIsRead(true);
  }
  TParam& Par(int code) { return list.Items(list.IndexByCode(code)); }
  // ASSERT_NE inside this void helper leaves only Read, not the calling test, when the element is
  // missing.
  static void Read(TParam& p, int num, const std::string& value, const std::string& err = {}) {
    TParamValue* v = p.GetValues(num);
    ASSERT_NE(v, nullptr);
    v->DevValue = v->CurValue = value;
    // The error text is fixed; only ErrCode tells the codes apart, and ValueTextsAndColours relies
    // on that (code 5 keeps the value shown, code 3 does not).
    v->Err = err.empty() ? "" : "Параметр не поддерживается";
    v->ErrCode = err;
  }

  TXmlTree doc;
  TParamList list;
};

TEST_F(ParamView, ValueTextsAndColours) {
  Load({1, 1});
  TParam& side = Par(110);
  // Load created the elements but put no value in them.
  EXPECT_EQ(ParamValueText(side), "...");  // nothing read yet
  EXPECT_EQ(ParamValueToolTip(side), "Значение не считано");
  Read(side, 1, "7");
  Read(side, 2, "7");
  EXPECT_EQ(ParamValueText(side), "7");
  EXPECT_EQ(ParamValueToolTip(side), "");
  Read(side, 2, "8");
  EXPECT_EQ(ParamValueText(side), "...");  // no common value
  EXPECT_EQ(ParamValueToolTip(side), "Значения различаются по элементам: выберите элемент в меню группы");
  // Element 2 is picked as the common value, so its "8" shows despite the difference; index 0
  // below drops the pick.
  side.SetCommonValueIndex(2);
  EXPECT_EQ(ParamValueText(side), "8");
  side.SetCommonValueIndex(0);
  Read(side, 2, "", "5");
  EXPECT_EQ(ParamValueText(side), "7") << "only 'not supported' errors: the value still shows";
  EXPECT_EQ(ParamValueColor(side), TValueColor::Default);
  Read(side, 2, "", "3");
  EXPECT_EQ(ParamValueText(side), "... (с ошибками)");
  EXPECT_EQ(ParamValueColor(side), TValueColor::Red);
  side.SetSupported(false);
  EXPECT_EQ(ParamValueText(side), "[не поддерживается]");
  // This is the same row as side, so SetSupported(true) undoes the call just above before it is
  // made write-only.
  TParam& wo = Par(110);
  wo.SetSupported(true);
  wo.SetIOType(ioWO);
  Read(wo, 2, "1");
  EXPECT_EQ(ParamValueText(wo), "");
  EXPECT_EQ(ParamValueColor(wo), TValueColor::Blue);
}

TEST_F(ParamView, GroupAndNameTextsAndFilter) {
  Load({1});
  EXPECT_EQ(GroupRowText(2), "Параметры рукава");
  // Group 9 has no row text and is refused with an exception.
  EXPECT_THROW(GroupRowText(9), std::exception);
  const TParam& p = Par(110);
  EXPECT_TRUE(FilterMatches(p, ""));
  EXPECT_TRUE(FilterMatches(p, "11"));
  const std::string lowerName = p.Name().substr(0, 4);
  EXPECT_TRUE(FilterMatches(p, lowerName));
  EXPECT_FALSE(FilterMatches(p, "zzz"));
  EXPECT_EQ(ParamNameText(p), p.Units().empty() ? p.Name() : p.Name() + ", " + p.Units());
}

// Sides of 2 and 3 nozzles: each side offers its own nozzles, each with its
// true element in the layout (side - 1) * 3 + nozzle.
TEST_F(ParamView, InstanceMenus) {
  Load({2, 3});
  // Sides of 2 and 3 nozzles laid out three wide: side 2 nozzle 1 is (2 - 1) * 3 + 1 = 4 and
  // nozzle 3 is 6.
  const TInstanceMenu nozzles = InstanceMenu(2, list.DevInfo(), NozzleCounts(doc));
  ASSERT_EQ(nozzles.subMenus.size(), 2u);
  ASSERT_EQ(nozzles.subMenus[0].items.size(), 2u);
  ASSERT_EQ(nozzles.subMenus[1].items.size(), 3u);
  EXPECT_EQ(nozzles.subMenus[1].caption, "Сторона 2");
  EXPECT_EQ(nozzles.subMenus[1].items[0].caption, "Рукав 1");
  EXPECT_EQ(nozzles.subMenus[1].items[0].tag, 4);
  EXPECT_EQ(nozzles.subMenus[1].items[2].tag, 6);
  EXPECT_EQ(nozzles.items.front().caption, "<не выбрано>");
  const TInstanceMenu drivers = InstanceMenu(3, list.DevInfo(), NozzleCounts(doc));
  ASSERT_EQ(drivers.items.size(), 4u);
  EXPECT_EQ(drivers.items[3].caption, "Канал 7");
  const TInstanceMenu su = InstanceMenu(8, list.DevInfo(), NozzleCounts(doc));
  EXPECT_EQ(su.items.back().caption, "Орвекс");
  EXPECT_TRUE(InstanceMenu(0, list.DevInfo(), NozzleCounts(doc)).Empty());
  // A "612-44" has one driver, so scope 3 offers no choice.
  Load({1}, "612-44");
  EXPECT_TRUE(InstanceMenu(3, list.DevInfo(), NozzleCounts(doc)).Empty()) << "one driver: nothing to choose";
}

TEST_F(ParamView, EditorShapeAndCells) {
  Load({2, 2, 2});
  // With three sides of two nozzles, an element is row * 2 + column + 1: row 1, column 1 gives 1 *
  // 2 + 1 + 1 = 4.
  const TEditorShape s = EditorShape(2, list.DevInfo());
  EXPECT_EQ(s.rows, 3);
  EXPECT_EQ(s.columns, (std::vector<std::string>{"Рукав 1", "Рукав 2"}));
  EXPECT_EQ(s.rowLabels[1], "Сторона 2");
  EXPECT_EQ(CellElement(2, 1, 1, list.DevInfo()), 4);  // side 2, nozzle 2
  EXPECT_EQ(CellElement(1, 2, 0, list.DevInfo()), 3);
  EXPECT_EQ(EditorShape(3, list.DevInfo()).rowLabels,
            (std::vector<std::string>{"Каналы 1-3", "Каналы 4-6", "Канал 7"}));
  EXPECT_EQ(EditorShape(8, list.DevInfo()).rowLabels, (std::vector<std::string>{"Искра", "2.0", "Орвекс"}));
  EXPECT_EQ(EditorShape(0, list.DevInfo()).rowLabels, (std::vector<std::string>{"Устройство 1"}));
  // Counts per side: side 1 has two nozzles, side 2 only one.
  const std::vector<int> uneven{2, 1};
  EXPECT_TRUE(CellExists(2, 0, 1, uneven));
  EXPECT_FALSE(CellExists(2, 1, 1, uneven)) << "side 2 has no second nozzle";
}

TEST_F(ParamView, OneValueForAllSkipsUnsupportedElements) {
  Load({1, 1, 1});
  TParam& p = Par(110);
  Read(p, 1, "1");
  // Element 2 reports "not supported" and must keep its empty value when the others take "9".
  Read(p, 2, "", "5");
  Read(p, 3, "1");
  EXPECT_TRUE(ApplyToAllElements(p, "9"));
  EXPECT_EQ(p.StrValue(1, vtCur), "9");
  EXPECT_EQ(p.GetValues(2)->CurValue, "");
  EXPECT_EQ(p.StrValue(3, vtCur), "9");
  // An empty value is refused for every element.
  EXPECT_FALSE(ApplyToAllElements(p, ""));
}

TEST_F(ParamView, AllZeroDateTakesTheCurrentTime) {
  Load({1});
  std::tm now{};
  now.tm_mday = 5;
  now.tm_mon = 2;
  // std::tm counts years from 1900 and months from 0, so this is 5 March 2026, 07:08:09, expected
  // back as day, month, year, hour, minute, second.
  now.tm_year = 126;
  now.tm_hour = 7;
  now.tm_min = 8;
  now.tm_sec = 9;
  EXPECT_EQ(EffectiveSingleValue(Par(125), "00000000000000", now), "05032026070809");
  // Only an all-zero date of parameter 125 is replaced; a set date, or zeros of another parameter,
  // pass through.
  EXPECT_EQ(EffectiveSingleValue(Par(125), "01012026000000", now), "01012026000000");
  EXPECT_EQ(EffectiveSingleValue(Par(110), "00000000000000", now), "00000000000000");
}

TEST_F(ParamView, MasksAndTheirLiterals) {
  // Each 0 placeholder turns into 9, and the middle field of the database mask is dropped.
  EXPECT_EQ(InputMaskFromDatabase("00.00.0000 00:00:00;0;_"), "99.99.9999 99:99:99;_");
  EXPECT_EQ(InputMaskFromDatabase("0-0;0;_"), "9-9;_");
  EXPECT_EQ(StripMaskLiterals("00.00.0000 00:00:00;0;_", "00.00.0000 00:00:00"), "00000000000000");
  EXPECT_EQ(StripMaskLiterals("0-0;0;_", "0-0"), "00") << "typed zeros are kept";
  // The blank placeholder "_" is dropped along with the literal.
  EXPECT_EQ(StripMaskLiterals("0-0;0;_", "3-_"), "3");
}

TEST_F(ParamView, TypedValuesCheckedAsTyped) {
  Load({1});
  const TParam& money = Par(110);
  const std::pair<const char*, bool> cases[] = {{"3.25", true}, {"-1", true}, {"", true}, {"abc", false},
                                                {"1.2.3", false}, {"1e5x", false}};
  for (const auto& [text, ok] : cases) EXPECT_EQ(TypedValueAcceptable(money, text), ok) << text;
  // Only the first list-type row with items is checked; a catalogue without one checks nothing
  // here.
  for (int i = 0; i < list.Count(); ++i) {
    const TParam& p = list.Items(i);
    if (p.ParType() != ptList || !p.Items() || p.Items()->empty()) continue;
    EXPECT_TRUE(TypedValueAcceptable(p, p.Items()->front()));
    EXPECT_FALSE(TypedValueAcceptable(p, "нет такого пункта"));
    break;
  }
}

// The page and the CLI refuse a date or mask value with the form it must
// have; numbers are checked as they will be sent, every digit kept.
TEST_F(ParamView, RefusalsNameTheMask) {
  Load({1});
  const TParam& date = Par(125);
  EXPECT_FALSE(TypedValueAcceptable(date, "12"));
  EXPECT_TRUE(TypedValueAcceptable(date, "03.11.2021 11:20:03"));
  // The places typed are echoed in the mask's form, and the example is a value that is taken.
  EXPECT_EQ(RefusedValueText(date, "12"), "Недопустимое значение: 12. Пример: 03.11.2021 11:20:03");
  // Four typed digits are echoed as the mask would show them.
  EXPECT_EQ(RefusedValueText(date, "0311"), "Недопустимое значение: 03.11. Пример: 03.11.2021 11:20:03");
  EXPECT_EQ(RefusedValueText(date, "03.11.2021 11:20:031"),
            "Недопустимое значение: 03.11.2021 11:20:031. Пример: 03.11.2021 11:20:03");
  // The example after the "Пример: " prefix, cut by that prefix's byte size, must itself pass the
  // check.
  EXPECT_TRUE(TypedValueAcceptable(date, ValueFormatText(date).substr(std::string("Пример: ").size())));
  const TParam& format = Par(445);
  EXPECT_FALSE(TypedValueAcceptable(format, "423"));
  EXPECT_EQ(RefusedValueText(format, "423"), "Недопустимое значение: 423. Пример: 1-2");
  EXPECT_TRUE(TypedValueAcceptable(format, "1-2"));
  EXPECT_EQ(RefusedValueText(Par(110), "abc"), "Недопустимое значение: abc");
  EXPECT_EQ(ValueFormatText(Par(110)), "");
  // An exponent and a small fraction are accepted as typed.
  EXPECT_TRUE(TypedValueAcceptable(Par(110), "1E20"));
  EXPECT_TRUE(TypedValueAcceptable(Par(110), "0.000123"));
}

TEST_F(ParamView, WriteEnabledRule) {
  Load({1});
  const TParam& p = Par(110);
  // Enabled only with this flag combination: turning on the image view, or turning off any of the
  // other three flags, disables writing.
  EXPECT_TRUE(EditorWriteEnabled(p, true, false, true, true));
  EXPECT_FALSE(EditorWriteEnabled(p, true, true, true, true)) << "viewing an image";
  EXPECT_FALSE(EditorWriteEnabled(p, false, false, true, true));
  EXPECT_FALSE(EditorWriteEnabled(p, true, false, false, true));
  EXPECT_FALSE(EditorWriteEnabled(p, true, false, true, false));
}

}  // namespace
}  // namespace kelmar
