// The display test's blink field: parts, ranges, separators, the characters
// counted and the conversion message.
#include <gtest/gtest.h>

#include "model/blink_field.h"

namespace kelmar {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Each case gives a blink field and the display text, with the expected attribute bytes and error.
// There is one byte per displayed character up to the last one selected, and 1 means blink.
// Trailing steady characters are cut, so "1" over ten characters gives {1}.
struct BlinkCase {
  const char* name;
  const char* field;
  const char* text;
  Bytes attrs;
  const char* error;  // "" when the field is accepted
};

class BlinkTest : public ::testing::TestWithParam<BlinkCase> {};

// A failing field is expected to produce no attribute bytes, and Ok() has to agree with whether
// the error string is empty.
TEST_P(BlinkTest, Parses) {
  const BlinkCase& c = GetParam();
  const TBlinkAttrs r = ParseBlink(c.field, c.text);
  EXPECT_EQ(r.error, c.error);
  EXPECT_EQ(r.Ok(), std::string(c.error).empty());
  EXPECT_EQ(r.attrs, c.attrs);
}

// Ten one-byte characters, so positions 1 to 10 are all inside the text.
const char* const kTen = "0123456789";

// Worked case: "1, 3..5  8" selects positions 1, 3, 4, 5 and 8, giving {1,0,1,1,1,0,0,1}. Commas
// and any number of spaces separate parts, and "..", "-" and " - " are ranges. The error quotes
// the offending part with ".." rewritten as "-": "1..x" is reported as '1-x'. The lambda names
// each case after its name field, so names must be unique gtest identifiers.
INSTANTIATE_TEST_SUITE_P(
    Cases, BlinkTest,
    ::testing::Values(
        BlinkCase{"CommaRangeAndDoubleSpace", "1, 3..5  8", kTen, {1, 0, 1, 1, 1, 0, 0, 1}, ""},
        BlinkCase{"DotsRange", "1..3", kTen, {1, 1, 1}, ""},
        BlinkCase{"SpacedDash", "1 - 3", kTen, {1, 1, 1}, ""},
        BlinkCase{"Dash", "1-3", kTen, {1, 1, 1}, ""},
        BlinkCase{"SpacedDots", " 1 .. 3 ", kTen, {1, 1, 1}, ""},
        BlinkCase{"DoubleComma", "1,,2", kTen, {1, 1}, ""},
        BlinkCase{"CommasAtTheEnds", ",2,", kTen, {0, 1}, ""},
        BlinkCase{"OnlyComma", ",", kTen, {}, ""},
        BlinkCase{"Empty", "", kTen, {}, ""},
        BlinkCase{"OnlySpaces", "    ", kTen, {}, ""},
        BlinkCase{"BackwardRangeSelectsNothing", "5-3", kTen, {}, ""},
        BlinkCase{"BackwardRangeKeepsOthers", "5..3 2", kTen, {0, 1}, ""},
        BlinkCase{"OverlapsAndRepeats", "2 2 1-2", kTen, {1, 1}, ""},
        BlinkCase{"TrailingSteadyCut", "1", kTen, {1}, ""},
        BlinkCase{"LastCharacter", "10", kTen, {0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, ""},
        // Line breaks are not characters of the display.
        BlinkCase{"ThreeLines", "3 6", "ab\r\ncd\r\nef\r\n", {0, 0, 1, 0, 0, 1}, ""},
        // Cyrillic counts by characters, not by UTF-8 bytes.
        BlinkCase{"Cyrillic", "4", "Цена\r\n", {0, 0, 0, 1}, ""},
        // Numbers outside the text are ignored, never written past the end.
        BlinkCase{"ZeroAndBeyondText", "0 2 99", "abc", {0, 1}, ""},
        BlinkCase{"RangePastText", "2..10", "abc", {0, 1, 1}, ""},
        BlinkCase{"EmptyText", "1-3", "", {}, ""},
        BlinkCase{"NotANumber", "1 x", kTen, {}, "'x' не является целым числом"},
        BlinkCase{"RangeEndNotANumber", "1..x", kTen, {}, "'1-x' не является целым числом"},
        BlinkCase{"DashGluedToSecond", "1 -3", kTen, {}, "'-3' не является целым числом"},
        BlinkCase{"DashGluedToFirst", "1- 3", kTen, {}, "'1-' не является целым числом"},
        BlinkCase{"TwoDashes", "1-3-5", kTen, {}, "'1-3-5' не является целым числом"},
        BlinkCase{"TripleDots", "1...3", kTen, {}, "'1-.3' не является целым числом"},
        BlinkCase{"HexIsNotDecimal", "$10", kTen, {}, "'$10' не является целым числом"},
        BlinkCase{"SignedNumber", "+2", kTen, {}, "'+2' не является целым числом"},
        BlinkCase{"TooBig", "1 99999999999", kTen, {}, "'99999999999' не является целым числом"},
        BlinkCase{"FirstBadPartNamed", "a b", kTen, {}, "'a' не является целым числом"},
        BlinkCase{"ErrorEvenWithoutText", "z", "", {}, "'z' не является целым числом"}),
    [](const ::testing::TestParamInfo<BlinkCase>& info) { return std::string(info.param.name); });

// With the largest int as a range end, the range is expected to stop at the three characters of
// the text. As a lone position it lies past the text and selects nothing.
TEST(Blink, WidestRangeIsClampedToTheText) {
  EXPECT_EQ(ParseBlink("1-2147483647", "abc").attrs, (Bytes{1, 1, 1}));
  EXPECT_EQ(ParseBlink("2147483647", "abc").attrs, Bytes{});
}

// Line breaks are not counted, and one multi-byte UTF-8 character counts once.
TEST(Blink, CharCount) {
  const struct {
    const char* text;
    int count;
  } cases[] = {
      {"", 0},
      {"\r\n\r\n", 0},
      {"ab\r\ncd\n", 4},
      {"Цена 12,50", 10},
      {"\xF0\x9F\x98\x80", 1},  // sent as one "?"
  };
  // The streamed text identifies which case failed.
  for (const auto& c : cases) EXPECT_EQ(BlinkCharCount(c.text), c.count) << c.text;
}

}  // namespace
}  // namespace kelmar
