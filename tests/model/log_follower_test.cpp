// Following the exchange log: only appended whole lines, code page 1251,
// the 350-character cut, a restart after the log was emptied; the colours.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "model/log_follower.h"
#include "support/temp_dir.h"

namespace kelmar {
namespace {

class LogFollowerTest : public ::testing::Test {
 protected:
  void SetUp() override { follower_.SetFile(file_.string()); }
  void Append(const std::string& bytes) {
    std::ofstream f(file_, std::ios::binary | std::ios::app);
    f << bytes;
  }
  std::vector<std::string> Lines() { return follower_.Poll().lines; }

  testing::TempDir dir_;
  std::filesystem::path file_ = dir_ / "log.txt";
  TLogFollower follower_;
};

TEST_F(LogFollowerTest, ReadsOnlyWhatWasAppendedAndOnlyWholeLines) {
  EXPECT_TRUE(Lines().empty()) << "no file yet";
  Append("one\r\ntwo\r\nthr");
  EXPECT_EQ(Lines(), (std::vector<std::string>{"one", "two"}));
  EXPECT_TRUE(Lines().empty()) << "nothing new";
  Append("ee\r\n");
  EXPECT_EQ(Lines(), (std::vector<std::string>{"three"}));
  EXPECT_EQ(follower_.Offset(), std::filesystem::file_size(file_));
}

TEST_F(LogFollowerTest, DecodesCp1251AndCutsLongLines) {
  Append("\xCE\xF2\xEF\xF0\xE0\xE2\xEA\xE0\n" + std::string(400, 'x') + "\n");
  const auto lines = Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "Отправка");
  EXPECT_EQ(lines[1], std::string(350, 'x'));
}

// A line that ends past the read block still arrives whole.
TEST_F(LogFollowerTest, LineAcrossTheReadBlock) {
  const std::string big((1 << 20) - 3, 'a');
  Append(big + "bcdef\nz\n");
  const auto lines = Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], std::string(350, 'a'));
  EXPECT_EQ(lines[1], "z");
}

// A long log is read from its tail, from the first whole line there.
TEST_F(LogFollowerTest, TailOfALongLog) {
  Append("first line\nsecond line\nthird\n");
  follower_.SetFile(file_.string(), 10);
  EXPECT_EQ(Lines(), (std::vector<std::string>{"third"}));
  Append("fourth\n");
  EXPECT_EQ(Lines(), (std::vector<std::string>{"fourth"}));
  follower_.SetFile(file_.string(), 1000);  // shorter than the tail: all of it
  EXPECT_EQ(Lines().size(), 4u);
}

TEST_F(LogFollowerTest, StartsAgainWhenTheLogWasEmptied) {
  Append("old line one\nold line two\n");
  ASSERT_EQ(Lines().size(), 2u);
  std::filesystem::resize_file(file_, 0);
  Append("new\n");
  const TLogFollower::TChunk c = follower_.Poll();
  EXPECT_TRUE(c.restarted);
  EXPECT_EQ(c.lines, (std::vector<std::string>{"new"}));

  // Emptied and written past the old length before the next poll: the
  // viewer says so itself.
  Append("more\n");
  ASSERT_EQ(Lines().size(), 1u);
  follower_.Restart();
  const TLogFollower::TChunk again = follower_.Poll();
  EXPECT_TRUE(again.restarted);
  EXPECT_EQ(again.lines, (std::vector<std::string>{"new", "more"}));
}

// A copy replaces an existing file; a folder that is not there is a
// failure with a reason and leaves nothing behind.
TEST_F(LogFollowerTest, SaveCopyReplacesAndReportsFailures) {
  Append("line\n");
  const auto target = dir_ / "copy.log";
  { std::ofstream(target) << "older and longer content"; }
  std::string error;
  ASSERT_TRUE(SaveLogCopy(file_.string(), target.string(), error)) << error;
  std::ifstream in(target);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "line\n");
  EXPECT_FALSE(SaveLogCopy(file_.string(), (dir_ / "no" / "copy.log").string(), error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(std::filesystem::exists(dir_ / "no"));
}

TEST(LogColours, MarkerPositionAndRedMarks) {
  struct Case {
    std::u16string line;
    TLogLineColour colour;
  };
  const Case cases[] = {
      {u"** Чтение конфигурации", TLogLineColour::Blue},
      {u" ** Чтение конфигурации", TLogLineColour::Blue},
      {u"12:00:00.000 ** Порт открыт", TLogLineColour::Gray},
      {u"12:00:00.000 >> C0 01 02", TLogLineColour::Normal},
      // Hidden bytes (a password) are no delimiter: still a request or a reply.
      {u"12:00:00.000 >> 01 30 30 41 02 30 30 30 35 30 30 ****** 30 30 30 30 03 ******", TLogLineColour::Normal},
      {u"12:00:00.000 ## [23]  01 30 30 41 ******", TLogLineColour::Normal},
      {u"12:00:00.000 ** ****** записан", TLogLineColour::Gray},
      {u"", TLogLineColour::Normal},
  };
  for (const Case& c : cases) EXPECT_EQ(LogLineColour(c.line), c.colour);
}

// Red marks stand only on a reply's own command separators.
TEST(LogColours, RedMarksOnlyOnAReplysSeparators) {
  using Marks = std::vector<std::pair<std::size_t, std::size_t>>;
  struct Case {
    const char* name;
    std::u16string line;
    Marks marks;
  };
  const Case cases[] = {
      {"separator within a byte", u"12:00:00.000 << D0 15 01 63 81 A2 AE 51 7E A0 C0 98 DD 02 D7", {{46, 2}}},
      {"separator across two bytes", u"12:00:00.000 << D0 15 01 63 8A 2A E5 17 EA 0C 09 8D 02 D7", {{44, 3}}},
      {"two separators", u"12:00:00.000 << D0 12 00 A1 C0 2C 03 DD 12 34", {{28, 2}, {32, 3}}},
      {"with the byte count", u"12:00:00.000 << [9]  D0 09 00 A1 C0 2D 12 34", {{33, 2}}},
      {"C0 in the check value only", u"12:00:00.000 << D0 09 00 A1 AE 52 ED C0 64", {}},
      {"EC 01 of a request", u"12:00:00.000 >> D0 12 00 A1 AE 52 EC 01 AE 54 ED 12 34", {}},
      {"event line", u"12:00:00.000 ** C0 ответ << C0", {}},
      {"noise line", u"12:00:00.000 ## C0 C0", {}},
      {"empty reply", u"12:00:00.000 << ", {}},
      {"reply with hidden bytes", u"12:00:00.000 << D0 12 00 A1 ****** C0 2C 03 ******", {}},
      {"reply cut before its sync letter", u"12:00:00.000 << D0 09 00", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(LogRedMarks(c.line), c.marks) << c.name;
}

// "Скрывать опрос" leaves out a poll's exchange and nothing else.
TEST(PollLineFilter, HidesThePollsExchangeOnly) {
  struct Line {
    const char* text;
    bool shownWhileHiding;
  };
  const Line log[] = {
      {"12:00:00.000 ** Порт открыт (19200-8-N-1)", true},
      {" ** Чтение данных отпуска", false},
      {"12:00:00.010 >> D0 12 00 A1 AE 8E C0 1A E9 ED 12 34", false},
      {"12:00:00.020 << ", false},
      {"12:00:00.420 ## 7E", false},
      {"12:00:00.430 ** Порт закрыт", true},
      {"12:00:00.440 << D0 09 00 A1 A2 DD 12 34", false},
      {"", false},
      {"12:00:00.450 >> D0 12 00 A2 AE 10 1E ****** DD ******", false},  // hidden bytes: still the poll's
      {" ** Команда с терминала", true},
      {"12:00:01.000 >> D0 09 00 A1 AE 52 ED 75 64", true},
      {"12:00:01.010 << D0 09 00 A1 A7 DD 12 34", true},
      {" ** Чтение данных отпуска\r", false},
      {"12:00:01.100 >> D0 12 00 A1 AE 8E C0 1A E9 ED 12 34", false},
  };
  TPollLineFilter filter;
  for (const Line& l : log) EXPECT_TRUE(filter.Keep(l.text)) << l.text;
  filter.SetHide(true);
  EXPECT_TRUE(filter.Hiding());
  for (const Line& l : log) EXPECT_EQ(filter.Keep(l.text), l.shownWhileHiding) << l.text;
}

}  // namespace
}  // namespace kelmar
