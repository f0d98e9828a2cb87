// A journal entry's values as a person reads them: what changed first, what
// was written unchanged counted and shown on asking, a password's write never
// taken for "unchanged", the place of a side or nozzle register in words.
#include "session/journal_view.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelmar {
namespace {

std::vector<std::string> Texts(const TNamedValues& n) {
  std::vector<std::string> out;
  for (const TNamedValue& v : n.shown) out.push_back(NamedValueText(v));
  return out;
}

TEST(JournalView, ChangesFirstTheRestCounted) {
  std::vector<TChangeValue> written{
      {"608", "608", "1", "1"},
      {"102", "102.-7.1", "1", "9"},
      {"109", "109.2.-6.2", "1", "1"},
      {"108", "108.1.-6.2", "", "7"},  // not known before: told as a change
      {"", "Сторона 1: протокол", "2-Н", "Орвекс"},
  };
  written[2].refused = "Параметр не поддерживается";  // refused: always told

  const TNamedValues changed = NameValues(written, nullptr, false);
  EXPECT_EQ(Texts(changed), (std::vector<std::string>{
                                "Параметр 102 (сторона 1): 1 → 9",
                                "Параметр 109 (сторона 2, рукав 2): 1 → 1 (отклонено: Параметр не поддерживается)",
                                "Параметр 108 (сторона 2, рукав 1): 7",
                                "Сторона 1: протокол: 2-Н → Орвекс",
                            }));
  EXPECT_EQ(changed.unchanged, 1u);
  EXPECT_EQ(UnchangedText(changed.unchanged), "ещё 1 значение без изменений");

  const TNamedValues all = NameValues(written, nullptr, true);
  ASSERT_EQ(all.shown.size(), written.size());
  EXPECT_EQ(NamedValueText(all.shown.back()), "Параметр 608: 1 → 1");
  EXPECT_FALSE(all.shown.back().changed);
  EXPECT_EQ(all.unchanged, 0u);
}

TEST(JournalView, APasswordWriteIsNeverHiddenAsUnchanged) {
  const TNamedValues n = NameValues({{"101", "101", "******", "******"}}, nullptr, false);
  ASSERT_EQ(n.shown.size(), 1u);
  EXPECT_TRUE(n.shown[0].changed);
  EXPECT_EQ(n.unchanged, 0u);
}

TEST(JournalView, CountedInWords) {
  const std::vector<std::pair<std::size_t, std::string>> cases{
      {0, ""},
      {2, "ещё 2 значения без изменений"},
      {11, "ещё 11 значений без изменений"},
      {21, "ещё 21 значение без изменений"},
      {256, "ещё 256 значений без изменений"},
  };
  for (const auto& [count, text] : cases) EXPECT_EQ(UnchangedText(count), text) << count;
}

}  // namespace
}  // namespace kelmar
