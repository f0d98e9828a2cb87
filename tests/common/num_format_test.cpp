/*
 * Checks the conversions between numbers and text. FloatToText is driven by a table of value,
 * digits and expected text. TryTextToCurrency parses into a fixed count of ten-thousandths,
 * TryTextToFloat into a double, and TryTextToNumber picks between the two; each test lists
 * accepted texts with their results and rejected texts. TextToFloat throws EConvertError on bad
 * input. The last test selects a decimal-comma locale and expects unchanged output, so none of
 * these conversions may follow the process locale.
 */
#include "common/num_format.h"

#include <gtest/gtest.h>

#include "support/decimal_comma_locale.h"

#include <clocale>
#include <cmath>

namespace kelmar {
namespace {

struct FloatTextCase {
  double value;
  int digits;
  const char* text;
};
// Gtest names each parameter case by its expected text instead of dumping the struct's bytes.
void PrintTo(const FloatTextCase& c, std::ostream* os) { *os << c.text; }

class FloatText : public ::testing::TestWithParam<FloatTextCase> {};

TEST_P(FloatText, Formats) {
  EXPECT_EQ(FloatToText(GetParam().value, GetParam().digits), GetParam().text)
      << GetParam().value << " digits " << GetParam().digits;
}

// In this table, negative digits round to at most that many decimals and drop trailing zeros, so
// ties go to even: 0.25 gives "0.2" and 0.75 gives "0.8". Positive digits keep exactly that many.
// Zero keeps up to fifteen significant digits and switches to E notation, as 1E-5 and 1E15 show.
INSTANTIATE_TEST_SUITE_P(
    Table, FloatText,
    ::testing::Values(FloatTextCase{12.5, -3, "12.5"}, FloatTextCase{3, -3, "3"},
                      FloatTextCase{-1.25, -3, "-1.25"}, FloatTextCase{0.25, -1, "0.2"},
                      FloatTextCase{0.75, -1, "0.8"}, FloatTextCase{-0.004, -2, "0"},
                      FloatTextCase{0.05, -2, "0.05"}, FloatTextCase{0.001, -4, "0.001"},
                      FloatTextCase{NAN, -2, "NAN"}, FloatTextCase{NAN, 0, "NAN"},
                      FloatTextCase{NAN, 3, "NAN"}, FloatTextCase{1.5, 3, "1.500"},
                      FloatTextCase{-2, 2, "-2.00"}, FloatTextCase{1.5, 0, "1.5"},
                      FloatTextCase{0.0001, 0, "0.0001"}, FloatTextCase{0.00001, 0, "1E-5"},
                      FloatTextCase{123456789012345.0, 0, "123456789012345"},
                      FloatTextCase{1e15, 0, "1E15"}, FloatTextCase{1.0 / 3, 0, "0.333333333333333"},
                      FloatTextCase{-100, 0, "-100"}, FloatTextCase{0, 0, "0"}));

TEST(TextToFloat, BothSeparatorsFourDecimals) {
  // The count is the amount times 10000, so "12.5" gives 125000. A fifth decimal rounds half to
  // even: 1.23455 gives 12346 and 1.23445 gives 12344. Both ends of the int64 range parse exactly.
  const std::pair<const char*, std::int64_t> ok[] = {
      {"12.5", 125000}, {"12,5", 125000}, {"-0.0001", -1}, {" 7 ", 70000},
      {"1.23456", 12346}, {"1.23455", 12346}, {"1.23445", 12344},  // ties to even
      {"1E3", 10000000}, {"2.5e-1", 2500}, {"922337203685477.5807", INT64_MAX},
      {"-922337203685477.5808", INT64_MIN}, {"0", 0}, {".5", 5000}, {"5.", 50000}};
  for (const auto& [text, count] : ok) {
    TCurrency c;
    ASSERT_TRUE(TryTextToCurrency(text, c)) << text;
    EXPECT_EQ(c.count, count) << text;
  }
  // "922337203685477.5808" is one past INT64_MAX; group spaces, doubled separators and trailing
  // text are all refused.
  for (const char* bad : {"", "abc", "1.2.3", "1,2,3", "1 000", "--1", "1e", "922337203685477.5808",
                          "1e30", "12.5x", ".", "+"}) {
    TCurrency c;
    EXPECT_FALSE(TryTextToCurrency(bad, c)) << bad;
  }
  EXPECT_DOUBLE_EQ(TextToFloat("3,25"), 3.25);
  try {
    TextToFloat("abc");
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'abc' is not a valid floating point value");
  }
}

// Floating-point texts keep every digit; a number to send stays a currency
// amount when four decimals hold it, and becomes a double when they do not.
TEST(TextToFloat, KeepsEveryDigit) {
  // Unlike the currency parse, these keep every digit and accept a leading "+".
  const std::pair<const char*, double> ok[] = {
      {"0.000123", 0.000123}, {"1.5E-5", 1.5e-5}, {"1,5e-5", 1.5e-5}, {" -0.25 ", -0.25},
      {"0.333333333333333", 0.333333333333333}, {"1E20", 1e20}, {"+7", 7}, {".5", 0.5}};
  for (const auto& [text, value] : ok) {
    double d = 0;
    ASSERT_TRUE(TryTextToFloat(text, d)) << text;
    EXPECT_EQ(d, value) << text;
  }
  // "1e999" overflows a double.
  for (const char* bad : {"", "abc", "inf", "nan", "0x10", "1.2.3", "1,2,3", "1e", "1e999", ".", "+", "1 000"}) {
    double d = 0;
    EXPECT_FALSE(TryTextToFloat(bad, d)) << bad;
  }
  // "1.23456" needs five decimals, so it becomes a Double, as do the tiny and huge values.
  const std::pair<const char*, TorxValue> numbers[] = {
      {"12.5", TorxValue::Currency({125000})}, {"-0,0001", TorxValue::Currency({-1})},
      {"0.000123", TorxValue::Double(0.000123)}, {"1.5E-5", TorxValue::Double(1.5e-5)},
      {"1E20", TorxValue::Double(1e20)}, {"1.23456", TorxValue::Double(1.23456)}};
  for (const auto& [text, expected] : numbers) {
    TorxValue v;
    ASSERT_TRUE(TryTextToNumber(text, v)) << text;
    EXPECT_EQ(v.Type(), expected.Type()) << text;
    EXPECT_EQ(v, expected) << text;
  }
  TorxValue v;
  EXPECT_FALSE(TryTextToNumber("12.5x", v));
}

// A Russian desktop has "," as its decimal separator; files and packets must not.
TEST(NumberFormat, IgnoresTheUserLocale) {
  // Without an active comma locale the test stops here rather than passing under a dot locale.
  testing::DecimalCommaLocale comma;
  ASSERT_TRUE(comma.Active()) << "could not set up a locale with a decimal comma";
  EXPECT_EQ(FloatToText(12.5, 2), "12.50");
  EXPECT_EQ(FloatToText(0.00001, 0), "1E-5");
  EXPECT_EQ(FloatToText(2.5, 0), "2.5");
  EXPECT_EQ(FloatToText(1e20, -2), "100000000000000000000");
  EXPECT_DOUBLE_EQ(TextToFloat("2.5"), 2.5);
}

}  // namespace
}  // namespace kelmar
