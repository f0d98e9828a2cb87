// The terminal line grammar and the texts of fill states.
#include <gtest/gtest.h>

#include "common/exceptions.h"
#include "device/fuel_info.h"
#include "device/terminal_line.h"

namespace kelmar {
namespace {

// One row of the grammar table: the line to parse, then either the commands expected (each a code
// with its values) or, when error is set, the exact text of the EUserError the parse must raise,
// with cmds left empty.
struct LineCase {
  const char* line;
  std::vector<std::pair<int, std::vector<TorxValue>>> cmds;
  const char* error = nullptr;  // the text raised instead
};

// Lets gtest name a failing parameter by its input line instead of dumping the struct's bytes.
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.line; }

class TerminalLine : public ::testing::TestWithParam<LineCase> {};

// Builds an expected date-time value; time fields left out are zero. The rows with a time part
// pass millisecond 1, even for 00:00:00, because that is what the parse is expected to give.
TorxValue Date(int y, int m, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
  TorxDateTime dt;
  dt.year = y, dt.month = m, dt.day = d, dt.hour = h, dt.minute = mi, dt.second = s, dt.millisecond = ms;
  return TorxValue::DateTime(dt);
}

// Error rows must throw EUserError with exactly that text, and reaching ADD_FAILURE means nothing
// was thrown. Other rows compare the number of commands, then each code, then the number of
// values, then each value.
TEST_P(TerminalLine, Commands) {
  const LineCase& c = GetParam();
  if (c.error) {
    try {
      ParseTerminalLine(c.line);
      ADD_FAILURE() << "no error for: " << c.line;
    } catch (const EUserError& e) {
      EXPECT_STREQ(e.what(), c.error) << c.line;
    }
    return;
  }
  const TTerminalLine got = ParseTerminalLine(c.line);
  // ASSERT rather than EXPECT, so a short result stops the test before the loop indexes past
  // got.cmds.
  ASSERT_EQ(got.cmds.size(), c.cmds.size()) << c.line;
  for (std::size_t i = 0; i < c.cmds.size(); ++i) {
    EXPECT_EQ(got.cmds[i].Code, c.cmds[i].first) << c.line;
    ASSERT_EQ(got.cmds[i].Values.data.size(), c.cmds[i].second.size()) << c.line;
    for (std::size_t k = 0; k < c.cmds[i].second.size(); ++k)
      EXPECT_EQ(got.cmds[i].Values.data[k], c.cmds[i].second[k]) << c.line << " value " << k << ": "
                                                                << got.cmds[i].Values.data[k];
  }
}

// Address-only, empty and blank lines give no commands. Two-digit years read as 20xx, and an
// impossible day is refused. A bare m skips 1, and only m1 to m255 are taken. $FF and 0x10 are
// hex, quoted hex pairs are bytes ("414243" is "ABC"), and B takes raw text. 99999999999 no longer
// fits an Int and becomes Int64. Values or registers before any C are refused.
INSTANTIATE_TEST_SUITE_P(
    Grammar, TerminalLine,
    ::testing::Values(
        LineCase{"", {}}, LineCase{"    ", {}}, LineCase{"A00", {}},
        LineCase{"C5 'hello world'", {{5, {TorxValue::Str("hello world")}}}},
        LineCase{"C5 hello", {}, "Некорректный формат запроса"},
        LineCase{"C5 1,5 2,25", {{5, {TorxValue::Double(1.5), TorxValue::Double(2.25)}}}},
        // Once "," is the separator, "." no longer is.
        LineCase{"C5 1,5 2.5", {}, "Некорректный формат запроса"},
        LineCase{"C5 2.5", {{5, {TorxValue::Double(2.5)}}}},
        LineCase{"C5 01.02.21", {{5, {Date(2021, 2, 1)}}}},
        LineCase{"C5 01.02.21_10:20:30", {{5, {Date(2021, 2, 1, 10, 20, 30, 1)}}}},
        LineCase{"C5 01.02.21_00:00:00", {{5, {Date(2021, 2, 1, 0, 0, 0, 1)}}}},
        LineCase{"C5 31.02.21", {}, "Некорректный формат запроса"},
        LineCase{"A01234+2 C30", {{30, {}}}},
        LineCase{"C2 R52.1 10 m2 20",
                 {{2, {orxRegFromStr("52.1"), TorxValue::Int(10), orxSkip(2), TorxValue::Int(20)}}}},
        LineCase{"C2 R52 m", {{2, {orxRegFromStr("52"), orxSkip(1)}}}},
        LineCase{"C2 m0", {}, "Некорректный формат запроса"},
        LineCase{"C2 m256", {}, "Некорректный формат запроса"},
        LineCase{"C2 Rabc", {}, "Некорректный адрес регистра: abc"},
        LineCase{"10", {}, "Не указана команда"}, LineCase{"R52", {}, "Не указана команда"},
        // An unclosed quote takes the rest of the line; an odd last digit is dropped.
        LineCase{"C7 $FF 0x10 \"414243\" Bxyz \"414",
                 {{7, {TorxValue::Int(255), TorxValue::Int(16), TorxValue::Str("ABC"), TorxValue::Str("xyz"),
                       TorxValue::Str("A")}}}},
        LineCase{"C7 \"41 42\"", {}, "Некорректный формат запроса"},
        LineCase{"C1 99999999999 -5 C2", {{1, {TorxValue::Int64(99999999999), TorxValue::Int(-5)}}, {2, {}}}},
        LineCase{"Cx", {}, "Некорректный формат запроса"}));

// A0 is broadcast without answer and A00 broadcast with answer. A short number is a simple address
// with index 0, and a zero-led number is an ID, with +n giving the index (1 by default).
TEST(TerminalLine, AddressForms) {
  struct Case {
    const char* line;
    TorxAddress addr;
  };
  const Case cases[] = {
      {"A0 C1", TorxAddress::Create(0, 1, addrBroadcastNoAnswer)},
      {"A00 C1", TorxAddress::Create(0, 1, addrBroadcastAnswer)},
      {"A17 C1", TorxAddress::Create(17, 0, addrSimple)},
      {"A01234+2 C1", TorxAddress::Create(1234, 2, addrID)},
      {"A5 A01638 C1", TorxAddress::Create(1638, 1, addrID)},  // the last one wins
  };
  for (const Case& c : cases) {
    const TTerminalLine got = ParseTerminalLine(c.line);
    ASSERT_TRUE(got.addr) << c.line;
    EXPECT_EQ(*got.addr, c.addr) << c.line;
  }
  EXPECT_FALSE(ParseTerminalLine("C1").addr);
  EXPECT_THROW(ParseTerminalLine("A0x C1"), EUserError);
}

// Each current/next state pair gives a name and a background colour. The font starts as {1,2,3},
// so the check shows that GetColor always overwrites it: white only for 4→1, black otherwise. An
// unknown pair gets no background and a name quoting both numbers.
TEST(FuelStatus, TextsAndColoursOfTheStatePairs) {
  struct Case {
    int cur, next;
    const char* text;
    std::optional<TRgb> back;
    bool white;
  };
  const Case cases[] = {
      {1, 2, "Задание дозы", TRgb{255, 255, 0}, false},
      {1, 0, "Свободное состояние", TRgb{128, 255, 128}, false},
      {2, 3, "Запуск налива", TRgb{153, 217, 234}, false},
      {2, 4, "Отмена налива", TRgb{255, 128, 0}, false},
      {2, 2, "Готовность к запуску", TRgb{255, 201, 14}, false},
      {3, 4, "Останов налива", TRgb{128, 128, 255}, false},
      {3, 3, "Налив", TRgb{0, 162, 232}, false},
      {4, 1, "Завершение налива", TRgb{0, 128, 64}, true},
      {4, 2, "Долив", TRgb{106, 181, 181}, false},
      {4, 4, "Налив остановлен", TRgb{176, 196, 222}, false},
      {7, 1, "Неизвестный статус (7/1)", std::nullopt, false},
  };
  for (const Case& c : cases) {
    TFuelStatus s;
    s.curState = static_cast<TFuelState>(c.cur);
    s.nextState = static_cast<TFuelState>(c.next);
    EXPECT_EQ(s.StatusName(), c.text);
    TRgb font{1, 2, 3};
    EXPECT_EQ(s.GetColor(font), c.back) << c.text;
    EXPECT_EQ(font, c.white ? (TRgb{255, 255, 255}) : (TRgb{0, 0, 0})) << c.text;
  }
  // A full reset needs the reset state alone; once a next state is set, it no longer counts.
  TFuelStatus s;
  s.curState = fsReset;
  EXPECT_TRUE(s.IsFullReset());
  s.nextState = fsReady;
  EXPECT_FALSE(s.IsFullReset());
}

}  // namespace
}  // namespace kelmar
