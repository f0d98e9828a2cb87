/*
 * Tests the serial-line settings object: its defaults, how it reads "baud-bits-parity-stop" texts
 * and writes them back in one canonical form, and how it refuses bad texts.
 */
#include "transport/my_dcb.h"

#include <gtest/gtest.h>

namespace kelmar {
namespace {

TEST(Dcb, FreshSettings) {
  const TMyDCB d;
  EXPECT_EQ(d.ParamsAsString(), "9600-8-N-1");
  EXPECT_EQ(d.DtrControl, lineDisabled);
  EXPECT_EQ(d.RtsControl, lineDisabled);
  EXPECT_FALSE(d.OutxCtsFlow || d.InX || d.OutX);
  EXPECT_EQ(d.XonChar, 0);
}

TEST(Dcb, AcceptedTexts) {
  const std::pair<const char*, const char*> table[] = {
      {"19200-8-N-1", "19200-8-N-1"}, {"4800-7-E-2", "4800-7-E-2"}, {"9600-8-N-1", "9600-8-N-1"},
      {"19200-8-n-2", "19200-8-N-2"}, {"9600-8-None-1", "9600-8-N-1"}, {"1200-5-o-1", "1200-5-O-1"},
      {"300-6-M-1", "300-6-M-1"},     {"300-6-space-2", "300-6-S-2"},
      {"19200-8-N-1-extra", "19200-8-N-1"}, {"0-8-N-1", "0-8-N-1"}};
  // Each text is read into a fresh object, so no case depends on an earlier one. Parity may be
  // given in either case or as a word and comes back as one capital letter ("None" gives "N"), and
  // a fifth field is dropped.
  for (const auto& [text, rendered] : table) {
    TMyDCB d;
    EXPECT_TRUE(d.SetParams(text)) << text;
    EXPECT_EQ(d.ParamsAsString(), rendered) << text;
  }
}

TEST(Dcb, RejectedTextsChangeNothing) {
  for (const char* text : {"19200-9-N-1", "19200-8-X-1", "19200-8-N-1.5", "19200-8-N", "-8-N-1",
                           "19200-4-N-1", "19200-8--1", "19200-8-N-3", "abc-8-N-1", "", "-1-8-N-1",
                           "99999999999-8-N-1"}) {
    TMyDCB d;
    // A known non-default state first, so a refused text that still changed something would show
    // up.
    d.SetParams("4800-7-E-2");
    EXPECT_FALSE(d.SetParams(text)) << text;
    EXPECT_EQ(d.ParamsAsString(), "4800-7-E-2") << text;
  }
}

}  // namespace
}  // namespace kelmar
