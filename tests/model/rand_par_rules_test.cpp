// The arbitrary-register dialog's rules: the address, a read shown as lines,
// the field numbers in the gutter, and the line that writes the text back.
#include <gtest/gtest.h>

#include "device/terminal_line.h"
#include "model/rand_par_rules.h"

namespace kelmar {
namespace {

// Each dotted piece becomes one register element, and a piece may be negative. An empty piece at
// either end or in the middle, a letter, or a number too long to hold gives no address at all, not
// a partial one.
TEST(RandParAddress, DottedPieces) {
  EXPECT_EQ(RandParAddress("52.1"), TorxValue::Register({52, 1}));
  EXPECT_EQ(RandParAddress("106.-7.2"), TorxValue::Register({106, -7, 2}));
  // The bad text is streamed into the failure message so a failing case names itself.
  for (const char* bad : {"52.", "", ".1", "52..1", "a", "52.x", "99999999999"})
    EXPECT_FALSE(RandParAddress(bad).has_value()) << bad;
}

// A run of consecutive skips folds into one line: a single skip becomes an empty line, and N skips
// become "mN". For example, five, three skips, seven gives "5", "m3", "7". A run at the end is
// dropped, and a run at the start still takes a line.
TEST(RandParLines, ValuesAndSkips) {
  const TorxValue skip = orxSkip(1);
  const TorxValue five = TorxValue::Int(5), seven = TorxValue::Int(7);
  struct Case {
    const char* name;
    std::vector<TorxValue> values;
    std::vector<std::string> lines;
  };
  // The currency built from the count 15000 prints as "1.5", so the count is in ten-thousandths.
  // Strings come out in single quotes, and registers and device errors come out in angle-bracket
  // forms.
  const Case cases[] = {
      {"one skip", {five, skip, seven}, {"5", "", "7"}},
      {"three skips", {five, skip, skip, skip, seven}, {"5", "m3", "7"}},
      {"skips first", {skip, skip, five}, {"m2", "5"}},
      {"skips at the end", {five, skip, skip}, {"5"}},
      {"a skip of several", {five, orxSkip(4), seven}, {"5", "m4", "7"}},
      {"string", {TorxValue::Str("abc")}, {"'abc'"}},
      {"fraction with a point", {TorxValue::Double(12.5), TorxValue::Currency(TCurrency::FromCount(15000))},
       {"12.5", "1.5"}},
      {"register and error", {TorxValue::Register({106, -7, 2}), TorxValue::DevError({4, 5})},
       {"<Reg 106.-7.2>", "<ERR 4.5>"}},
  };
  for (const Case& c : cases) EXPECT_EQ(RandParLines(c.values), c.lines) << c.name;
}

// Whatever a read shows must write back as the same values.
TEST(RandParLines, ReadBackThroughTheTerminalGrammar) {
  // These values test the quoting: an apostrophe inside a string, trailing spaces, Cyrillic text,
  // an empty string, a fraction, and a single skip before the last value, which shows as an empty
  // line.
  const std::vector<TorxValue> values{
      TorxValue::Int(-3),          TorxValue::Str("it's"),  TorxValue::Str("tail  "),
      TorxValue::Str("Привет мир"), TorxValue::Str(""),      TorxValue::Double(0.25),
      orxSkip(1),                  TorxValue::Int(2)};
  // RandParWriteLine puts the register address first and then the lines. The result is parsed
  // again with the terminal grammar, the same path a user's typed line takes.
  const auto line = RandParWriteLine(TorxValue::Register({52}), RandParLines(values));
  ASSERT_TRUE(line);
  const TTerminalLine parsed = ParseTerminalLine(*line);
  ASSERT_EQ(parsed.cmds.size(), 1u);
  const auto& got = parsed.cmds[0].Values.data;
  // The parsed command holds the address plus one value per input value, so the lone skip must
  // come back as one skip and not vanish.
  ASSERT_EQ(got.size(), values.size() + 1) << *line;
  EXPECT_EQ(got[0], TorxValue::Register({52}));
  for (std::size_t i = 0; i < values.size(); ++i) {
    // Strings are compared as text and floats by near-equality, so the fraction may round
    // slightly. Everything else, including the skip, is compared by its printed form.
    if (values[i].IsString()) EXPECT_EQ(got[i + 1].AsString(), values[i].AsString()) << i;
    else if (values[i].IsFloat()) EXPECT_DOUBLE_EQ(got[i + 1].AsDouble(), values[i].AsDouble()) << i;
    else EXPECT_EQ(orxValueToStr(got[i + 1]), orxValueToStr(values[i])) << i;
  }
}

// RandParTags gives each line the number of its first field. For "5", "m3", "7" the tags are 1, 2,
// 5, so the middle label reads "2-4". A bare "m" or an unreadable count like "mx" covers one
// field.
TEST(RandParTags, FieldsAndGutterLabels) {
  struct Case {
    std::vector<std::string> lines;
    std::vector<std::string> labels;
  };
  const Case cases[] = {
      {{"5", "", "7"}, {"1", "2", "3"}},
      {{"5", "m3", "7"}, {"1", "2-4", "5"}},
      {{"m2", "5"}, {"1-2", "3"}},
      {{"1", "m10", "3"}, {"1", "2-11", "12"}},
      {{"1", "m", "3"}, {"1", "2", "3"}},
      {{"1", "mx", "3"}, {"1", "2", "3"}},
      {{"m4"}, {"1"}},  // the last line shows its tag alone
  };
  for (const Case& c : cases) {
    const std::vector<int> tags = RandParTags(c.lines);
    std::vector<std::string> labels;
    // The label takes the whole tag vector and an index, not one tag, because a line's span runs
    // up to the next line's tag. The last line has no next tag, so it shows its own tag alone, as
    // the "m4" case shows.
    for (std::size_t i = 0; i < tags.size(); ++i) labels.push_back(RandParGutterLabel(tags, i));
    EXPECT_EQ(labels, c.labels) << c.lines.size() << " lines";
  }
}

// The command is "C2", the address, then the lines. An empty or blank line inside the list is
// written as the skip "m". When nothing but blanks remains, no line is produced at all.
TEST(RandParWriteLine, BlankLines) {
  const TorxValue reg = TorxValue::Register({52, 1});
  struct Case {
    std::vector<std::string> lines;
    std::optional<std::string> line;
  };
  const Case cases[] = {
      {{"10", "m2", "20"}, "C2 R52.1 10 m2 20"},
      {{"10", "", "20", "  ", ""}, "C2 R52.1 10 m 20"},  // inside kept as a skip, at the end dropped
      {{"", " "}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(RandParWriteLine(reg, c.lines), c.line) << c.lines.size();
}

}  // namespace
}  // namespace kelmar
