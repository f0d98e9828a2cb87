// The terminal's command history: Up and Down as shells have them.
#include <gtest/gtest.h>

#include "model/command_history.h"

namespace kelmar {
namespace {

TEST(CommandHistory, WalksBackAndForthAndKeepsTheDraft) {
  TCommandHistory h;
  EXPECT_EQ(h.Up("typed"), "typed") << "nothing sent yet";
  h.Add("C1 R52");
  h.Add("C2 R52 5");
  h.Add("C2 R52 5");  // repeated: kept once
  h.Add("");          // an empty line is not kept
  EXPECT_EQ(h.Lines().size(), 2u);
  EXPECT_EQ(h.Up("C3"), "C2 R52 5");
  EXPECT_EQ(h.Up("C2 R52 5"), "C1 R52");
  EXPECT_EQ(h.Up("C1 R52"), "C1 R52") << "stays at the oldest";
  EXPECT_EQ(h.Down("C1 R52"), "C2 R52 5");
  EXPECT_EQ(h.Down("C2 R52 5"), "C3") << "back to the line being typed";
  EXPECT_EQ(h.Down("C3"), "C3");
  h.Add("C3");
  EXPECT_EQ(h.Up(""), "C3") << "a send starts the walk from the newest";
}

TEST(CommandHistory, KeepsTheNewestLines) {
  TCommandHistory h;
  for (std::size_t i = 0; i < TCommandHistory::kMaxLines + 5; ++i) h.Add("C" + std::to_string(i));
  ASSERT_EQ(h.Lines().size(), TCommandHistory::kMaxLines);
  EXPECT_EQ(h.Lines().front(), "C5");
}

}  // namespace
}  // namespace kelmar
