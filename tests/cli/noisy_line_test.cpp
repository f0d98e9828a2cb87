// kelmar740-cli on a line that loses 10 % of the replies and damages 10 %
// (seeds fixed): backups and restores get through, each success is true and
// nothing ends unclean. The long version with more operations and fault mixes
// is the soak benchmark (bench/noisy_line_soak_bench).
#include <gtest/gtest.h>

#include <string>

#include "support/noisy_soak.h"
#include "support/temp_dir.h"

namespace kelmar {
namespace {

std::string Listed(const testing::TSoakTally& t) {
  std::string out;
  for (const auto& [text, n] : t.failures) out += std::to_string(n) + " x " + text + "\n";
  for (const std::string& w : t.wrong) out += "WRONG " + w + "\n";
  return out;
}

TEST(CliNoisyLine, BackupsAndRestoresGetThrough) {
  // The restores' snapshots and journal go where the suite's environment
  // points XDG_DATA_HOME, never to the user's.
  testing::TempDir dir;
  {
    testing::TNoisySoak soak(dir.Path());
    ASSERT_TRUE(soak.SetupErrors().empty()) << soak.SetupErrors()[0];
    const testing::TSoakMix mix{"10 %/10 %", 10, 10, 0, false};
    testing::TSoakTally t;
    soak.Backups(mix, 3, 11, t);
    soak.Restores(mix, 2, 1011, t);
    EXPECT_TRUE(t.wrong.empty()) << Listed(t);
    EXPECT_EQ(t.backupsOk, 3) << Listed(t);
    EXPECT_EQ(t.restoresOk, 2) << Listed(t);
  }
}

// Test fills and password changes on the same line: each success true, no
// side left dispensing.
TEST(CliNoisyLine, FillsAndPasswordChangesGetThrough) {
  testing::TempDir dir;
  testing::TNoisySoak soak(dir.Path(), testing::FillAndPasswordDevice());
  ASSERT_TRUE(soak.SetupErrors().empty()) << soak.SetupErrors()[0];
  const testing::TSoakMix mix{"10 %/10 %", 10, 10, 0, false};
  testing::TSoakTally t;
  soak.Fills(mix, 3, 21, t);
  soak.PasswordChanges(mix, 2, 2021, t);
  EXPECT_TRUE(t.wrong.empty()) << Listed(t);
  EXPECT_EQ(t.sidesLeftRunning, 0) << Listed(t);
  EXPECT_EQ(t.fillsOk, 3) << Listed(t);
  EXPECT_EQ(t.passwordsOk, 2) << Listed(t);
}

// Through a two-wire converter that returns every request, the restore's
// apply (the device restarts without a word) is met with silence, not taken
// for a lost reply and sent again.
TEST(CliNoisyLine, RestoreThroughAnEchoingConverter) {
  testing::TempDir dir;
  testing::TNoisySoak soak(dir.Path());
  ASSERT_TRUE(soak.SetupErrors().empty()) << soak.SetupErrors()[0];
  testing::TSoakTally t;
  soak.Restores({"эхо", 0, 0, 0, true}, 1, 1, t);
  EXPECT_EQ(t.restoresOk, 1) << Listed(t);
}

}  // namespace
}  // namespace kelmar
