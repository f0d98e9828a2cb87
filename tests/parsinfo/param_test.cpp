/*
 * Exercises parameter classes that keep one value per instance, indexed from 1. Each value has an
 * edited current text, the device's text and an error code. The tests cover how each kind shows a
 * stored value, takes typed text back, finds a value common to all instances, tracks changes and
 * errors, and converts values to numbers. TParamList adds a built-in catalogue grouped by scope,
 * refilled per device kind and loaded from an XML tree. The Values helper builds each value list,
 * and SetValues must come before any read.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <typeinfo>

#include "common/num_format.h"
#include "image/xml_tree.h"
#include "parsinfo/par_info.h"
#include "parsinfo/param_list.h"

namespace kelmar {
namespace {

// Each pair is raw text and an error code. The raw text goes to both the current and the device
// value, so a fresh value counts as unchanged. Only a non-empty code gets error text.
std::vector<TParamValue> Values(std::initializer_list<std::pair<const char*, const char*>> rawAndErr) {
  std::vector<TParamValue> out;
  for (const auto& [raw, err] : rawAndErr) {
    TParamValue v;
    v.CurValue = v.DevValue = raw;
    v.ErrCode = err;
    v.Err = *err ? std::string("Ошибка ") + err : "";
    out.push_back(v);
  }
  return out;
}

TEST(ParamDisplay, DatesListsAndNamedValues) {
  // A stored date is six space-separated numbers: day, month, two-digit year, hour, minute,
  // second.
  TDateParam date(125, 0, "Дата", "", ioRW, "00.00.0000 00:00:00;0;_");
  date.SetValues(Values({{"1 1 0 0 0 0", ""}, {"3 11 21 11 20 3", ""}, {"3 11 21 11 20", ""}}));
  // A value with year 0, and an index past the last value (9), both show the mask's all-zero form.
  EXPECT_EQ(date.StrValue(1, vtCur), "00.00.0000 00:00:00");
  EXPECT_EQ(date.StrValue(2, vtCur), "03.11.2021 11:20:03");
  // Five numbers instead of six show the raw text prefixed with "! ".
  EXPECT_EQ(date.StrValue(3, vtCur), "! 3 11 21 11 20");
  EXPECT_EQ(date.StrValue(9, vtCur), "00.00.0000 00:00:00");
  // Fourteen typed digits are stored as six two-digit fields, so the year 2021 is kept as 21.
  ASSERT_TRUE(date.StrToValue("03112021112003", 1));
  EXPECT_EQ(date.GetValues(1)->CurValue, "03 11 21 11 20 03");
  const TValueEx numbers = date.AsValueEx(1);
  ASSERT_EQ(numbers.Count(), 6);
  // AsValueEx splits a date into its six numbers as doubles.
  EXPECT_EQ(numbers.Get(2).Type(), varDouble);

  TListParam list(1, 0, "Список", "", ioRW, {"a", "b", "c", "d"});
  list.SetValues(Values({{"7", ""}, {"abc", ""}, {"2", ""}}));
  EXPECT_EQ(list.StrValue(1, vtCur), "? - 7");
  EXPECT_EQ(list.StrValue(2, vtCur), "?? - abc");
  EXPECT_EQ(list.StrValue(3, vtCur), "c");
  // Item text is matched ignoring case and stored as its index, so "B" stores 1. Unknown text is
  // still accepted but stores -1.
  ASSERT_TRUE(list.StrToValue("B", 3));
  EXPECT_EQ(list.GetValues(3)->CurValue, "1");
  ASSERT_TRUE(list.StrToValue("нет такого", 3));
  EXPECT_EQ(list.StrValue(3, vtCur), "? - -1");
  // Quotes protect a semicolon inside an item.
  EXPECT_EQ(TListParam::SplitItems("\"один\";\"два; с точкой\";три"),
            (std::vector<std::string>{"один", "два; с точкой", "три"}));

  TFloatParam limit(502, 3, "Ограничение", "л", ioRW);
  // AddSpecValue returns the parameter, so calls chain. A value equal to a named value shows the
  // name, and typed names are matched ignoring case.
  limit.AddSpecValue("отключено", "-1").AddSpecValue("заблокировано", "0");
  limit.SetValues(Values({{"-1", ""}}));
  EXPECT_EQ(limit.StrValue(1, vtCur), "отключено");
  limit.GetValues(1)->CurValue = "12.5";
  ASSERT_TRUE(limit.StrToValue("ЗАБЛОКИРОВАНО", 1));
  EXPECT_EQ(limit.GetValues(1)->CurValue, "0");
  // An empty text is accepted and clears the current value.
  ASSERT_TRUE(limit.StrToValue("", 1));
  EXPECT_EQ(limit.GetValues(1)->CurValue, "");
  EXPECT_EQ(limit.StrValue(1, vtDev), "");  // emptiness is judged on the edited version

  TMaskParam format(445, 3, "Формат", "", ioRW, "0-0;0;_");
  format.SetValues(Values({{"42", ""}}));
  // The mask inserts its separator on display, so the stored "42" shows as "4-2".
  EXPECT_EQ(format.StrValue(1, vtCur), "4-2");
  // AsMask throws bad_cast on a parameter that is not a mask, and returns the object itself on one
  // that is.
  EXPECT_THROW(limit.AsMask(), std::bad_cast);
  EXPECT_EQ(&format.AsMask(), &format);
}

// What a user types into a mask: the raw characters or the display form.
// A date must be the fourteen digits of its mask; a mask value is stored
// without its separators, and characters beyond the mask are refused, never
// dropped. A refused text leaves the value as it was.
TEST(ParamEntry, DatesAndMasksTakeOnlyWhatFitsTheMask) {
  // In these masks, 0 is a required digit and 9 an optional one, so "4-_" and "4- " store "4" only
  // where the second place is 9. The mask "#0" takes a sign.
  const struct {
    const char* mask;
    const char* typed;
    const char* stored;  // nullptr: refused
  } cases[] = {
      {"00.00.0000 00:00:00;0;_", "03112021112003", "03 11 21 11 20 03"},
      {"00.00.0000 00:00:00;0;_", "03.11.2021 11:20:03", "03 11 21 11 20 03"},
      {"00.00.0000 00:00:00;0;_", "12", nullptr},
      {"00.00.0000 00:00:00;0;_", "031120211120031", nullptr},
      {"00.00.0000 00:00:00;0;_", "0311202111200x", nullptr},
      {"00.00.0000 00:00:00;0;_", "03.11.2021 11:20:__", nullptr},
      {"00.00.0000 00:00:00;0;_", "03-11-2021 11:20:03", nullptr},
      {"0-0;0;_", "42", "42"},
      {"0-0;0;_", "4-2", "42"},
      {"0-0;0;_", "423", nullptr},
      {"0-0;0;_", "4", nullptr},
      {"0-0;0;_", "4-_", nullptr},
      {"0-0;0;_", "a2", nullptr},
      {"0-9;0;_", "4-_", "4"},
      {"0-9;0;_", "4- ", "4"},
      {"#0;0;_", "-5", "-5"},
  };
  for (const auto& c : cases) {
    // Only the date mask contains a dot, so a dot picks the date class.
    const bool date = std::string(c.mask).find('.') != std::string::npos;
    std::unique_ptr<TMaskParam> p = date ? std::make_unique<TDateParam>(125, 0, "Дата", "", ioRW, c.mask)
                                         : std::make_unique<TMaskParam>(445, 3, "Формат", "", ioRW, c.mask);
    // Every case starts from "old", so a refused text shows up as that value left in place.
    p->SetValues(Values({{"old", ""}}));
    const bool taken = p->StrToValue(c.typed, 1);
    EXPECT_EQ(taken, c.stored != nullptr) << c.mask << " " << c.typed;
    EXPECT_EQ(p->GetValues(1)->CurValue, c.stored ? c.stored : "old") << c.mask << " " << c.typed;
  }
}

// Instances that hold the same number written two ways (an image typed by
// hand, a device's reply) have one common value; texts are compared as texts.
TEST(ParamValues, CommonValueOfNumbersWrittenTwoWays) {
  // A float parameter compares instances by number, and multi-number values number by number. An
  // instance with only an error, as in the "7.1" case, is left out of the comparison.
  TFloatParam money(110, 1, "Доза", "л", ioRW);
  std::string common;
  const struct {
    std::vector<std::pair<const char*, const char*>> values;
    bool same;
  } cases[] = {
      {{{"2.50", ""}, {"2.5", ""}}, true},
      {{{"2.5", ""}, {"2.500", ""}, {"", "7.1"}}, true},
      {{{"1 2.0", ""}, {"1.0 2", ""}}, true},
      {{{"2.5", ""}, {"2.51", ""}}, false},
      {{{"1 2", ""}, {"1", ""}}, false},
      {{{"abc", ""}, {"2.5", ""}}, false},
  };
  for (const auto& c : cases) {
    std::vector<TParamValue> values;
    for (const auto& [raw, err] : c.values) values.push_back(Values({{raw, err}}).front());
    money.SetValues(values);
    EXPECT_EQ(money.CommonStrValue(vtDev, common), c.same) << c.values[0].first << " / " << c.values[1].first;
  }
  money.SetValues(Values({{"2.50", ""}, {"2.5", ""}}));
  ASSERT_TRUE(money.CommonStrValue(vtDev, common));
  // The common text equals the first instance's display form.
  EXPECT_EQ(common, money.StrValue(1, vtDev));
  TStrParam text(222, 0, "Текст", "", ioRW);
  text.SetValues(Values({{"2.50", ""}, {"2.5", ""}}));
  EXPECT_FALSE(text.CommonStrValue(vtDev, common)) << "a text is not a number";
}

TEST(ParamValues, ChangesCommonValuesAndErrors) {
  TIntParam p(1, 1, "П", "", ioRW);
  // The errored third instance is left out, so the two 5s agree.
  p.SetValues(Values({{"5", ""}, {"5", ""}, {"", "7.1"}}));
  std::string common;
  EXPECT_TRUE(p.CommonStrValue(vtCur, common));
  EXPECT_EQ(common, "5");
  p.SetValues(Values({{"5", ""}, {"6", ""}}));
  EXPECT_FALSE(p.CommonStrValue(vtCur, common));
  // When no common value exists, the output text is cleared rather than left holding the previous
  // result.
  EXPECT_EQ(common, "");
  p.GetValues(1)->CurValue = "7";
  // A value counts as changed when its current text differs from its device text.
  EXPECT_TRUE(p.IsChanged(1));
  EXPECT_FALSE(p.IsChanged(2));
  p.CopyDevToCur();
  EXPECT_FALSE(p.IsChanged(1));
  p.SetIOType(ioWO);
  EXPECT_TRUE(p.IsChanged(2));  // a write-only value is always sent
  // Switching to write-only has emptied the device value.
  EXPECT_EQ(p.GetValues(1)->DevValue, "");

  const struct {
    std::initializer_list<std::pair<const char*, const char*>> values;
    bool result;
    const char* code;
  } table[] = {
      {{{"", "4.5"}, {"", "4.5"}}, true, "4.5"},
      {{{"", "4.5"}, {"1", ""}}, true, ""},
      {{{"1", ""}, {"2", ""}}, false, ""},
      {{{"1", ""}, {"", "5"}}, true, ""},
  };
  for (const auto& c : table) {
    TIntParam q(2, 1, "Q", "", ioRW);
    q.SetValues(Values(c.values));
    std::string err, code;
    EXPECT_EQ(q.HasErrors(&err, &code), c.result);
    EXPECT_EQ(code, c.code);
  }
  TIntParam five(3, 1, "F", "", ioRW);
  five.SetValues(Values({{"", "5"}, {"", "5.1"}}));
  // A code like "5.1" counts as protocol error 5. The match fails once any instance holds a value,
  // even if it has code 5.
  EXPECT_TRUE(five.OnlyProtoError("5"));
  EXPECT_TRUE(five.HasProtoError(2, "5"));
  five.SetValues(Values({{"1", "5"}, {"", "4.5"}}));
  EXPECT_FALSE(five.OnlyProtoError("5"));

  TParam numbers(4, 0, "N", "", ioRW);
  // The base class reads space-separated numbers and takes a comma as the decimal point. "12,5"
  // becomes the currency count 125000, that is 12.5 × 10000.
  numbers.SetValues(Values({{"12,5 3", ""}, {"abc", ""}}));
  const TValueEx v = numbers.AsValueEx(1);
  ASSERT_EQ(v.Count(), 2);
  EXPECT_EQ(v.Get(0), TorxValue::Currency({125000}));
  // A value that is not a number throws EConvertError with the message checked below.
  try {
    numbers.AsValueEx(2);
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'abc' is not a valid floating point value");
  }
  // An index with no value gives an empty result rather than an error.
  EXPECT_EQ(numbers.AsValueEx(7).Count(), 0);
  TStrParam text(5, 0, "T", "", ioRW);
  text.SetValues(Values({{"АИ-95", ""}}));
  // A text parameter gives its whole text as one string value.
  EXPECT_EQ(text.AsValueEx(1).AsValue(), TorxValue::Str("АИ-95"));
}

TEST(ParamList, CatalogueAndLoading) {
  TParamList list;
  EXPECT_EQ(list.IndexByCode(668), -1);  // internal staff only
  ASSERT_GE(list.IndexByCode(125), 0);
  EXPECT_EQ(list.Items(list.IndexByCode(125)).Mask(), "00.00.0000 00:00:00;0;_");
  // Entries of one scope stand together, in code order for the inserted ones.
  int lastGroup = -1;
  std::vector<int> seen;
  for (int i = 0; i < list.Count(); ++i) {
    const int g = list.Items(i).Group();
    if (g != lastGroup) {
      EXPECT_EQ(std::count(seen.begin(), seen.end(), g), 0) << "scope " << g << " split";
      seen.push_back(g);
      lastGroup = g;
    }
  }
  list.Refill(dv871MC);
  // 871MC repeats 119 in scope 3; inserted into that run it stands before the
  // common row of scope 7, and lookups by code find the first in list order
  // (the kind's own row); IndexesByCode gives both.
  int count119 = 0;
  // Both rows with code 119 must exist after Refill.
  for (int i = 0; i < list.Count(); ++i) count119 += list.Items(i).Code() == 119;
  EXPECT_EQ(count119, 2);
  EXPECT_EQ(list.Items(list.IndexByCode(119)).Group(), 3);
  ASSERT_EQ(list.IndexesByCode(119).size(), 2u);
  EXPECT_EQ(list.Items(list.IndexesByCode(119)[1]).Group(), 7);
  // Refilling for another kind rebuilds the list, and code 129 now resolves to scope 1.
  list.Refill(dvTQ);
  EXPECT_EQ(list.Items(list.IndexByCode(129)).Group(), 1);

  // Code 110 gets two values. The second is built from two sub elements, which load as one text
  // joined by a space: "1 2".
  TXmlTree tree;
  pugi::xml_node par = tree.ParByCode("110");
  pugi::xml_node v1 = par.append_child("value");
  SetElementText(v1, "12.5");
  pugi::xml_node v2 = par.append_child("value");
  SetElementText(v2.append_child("sub"), "1");
  SetElementText(v2.append_child("sub"), "2");
  // Both values of 439 carry error code 5, so the parameter counts as unsupported and shows the
  // "[не поддерживается]" text.
  pugi::xml_node bad = tree.ParByCode("439");
  for (int i = 0; i < 2; ++i) {
    pugi::xml_node v = bad.append_child("value");
    SetAttribute(v, "err", "Параметр не поддерживается");
    SetAttribute(v, "errCode", "5");
  }
  list.LoadFromXml(tree, -1);
  const TParam& minDose = list.Items(list.IndexByCode(110));
  ASSERT_EQ(minDose.ValuesCount(), 2);
  EXPECT_EQ(minDose.GetValues(2)->CurValue, "1 2");
  EXPECT_EQ(minDose.GetValues(2)->DevValue, "1 2");
  EXPECT_TRUE(minDose.Supported());
  EXPECT_FALSE(list.Items(list.IndexByCode(439)).Supported());
  EXPECT_EQ(list.Items(list.IndexByCode(439)).StrValue(1, vtCur), "[не поддерживается]");
  // A code with no record in the tree also counts as unsupported.
  EXPECT_FALSE(list.Items(list.IndexByCode(526)).Supported());  // no record at all
  // Clear empties the values of the existing entries in place, so the earlier reference now
  // reports no values.
  list.Clear();
  EXPECT_EQ(minDose.ValuesCount(), 0);
  EXPECT_NE(list.GetDbgStr().find("110: стороны\r\n"), std::string::npos);

  // The device type alone sets the counts: 61244 gives one and one, 740 gives three and seven.
  TDevInfo info;
  info.DevType = dv61244;
  EXPECT_EQ(info.SUCount(), 1);
  EXPECT_EQ(info.ChanCount(), 1);
  info.DevType = dv740;
  EXPECT_EQ(info.SUCount(), 3);
  EXPECT_EQ(info.ChanCount(), 7);
}

TEST(ParamNames, DatabaseNamesAndHiddenMark) {
  pugi::xml_document db;
  ASSERT_TRUE(db.load_string(
      "<DATA buildDate=\"2026-01-01T00:00:00\"><PARS>"
      "<PAR code=\"53\" isHidden=\"1\"><name>Номер релиза</name></PAR>"
      "<PAR code=\"54\" isHidden=\"1\" key=\"ORX-54\"><name>Код проекта</name>"
      "<description>Кратко.&lt;hr /&gt;Внутреннее.</description></PAR></PARS></DATA>"));
  // Names are read from the global database when each parameter is built. Freeing the database
  // before the checks shows the values stay with the parameters.
  SetParsInfo(&db);
  TIntParam same(53, 0, "Номер релиза", "", ioRO);
  TIntParam other(54, 0, "Проект", "", ioRO);
  FreeParsInfo();
  EXPECT_EQ(same.Name(), "Номер релиза");  // the same name gets no mark
  // For a hidden entry whose database name differs, the parameter takes the database name prefixed
  // with "*** ". Its description is the part before "<hr />".
  EXPECT_EQ(other.Name(), "*** Код проекта");
  EXPECT_EQ(other.Desc(), "Кратко.");
  EXPECT_NE(other.URL().find("/jira/browse/ORX-54"), std::string::npos);
}

}  // namespace
}  // namespace kelmar
