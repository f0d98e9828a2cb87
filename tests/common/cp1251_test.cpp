#include "common/cp1251.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <string>

namespace kelmar {
namespace {

// Our table against the system's converter, byte by byte.
TEST(Cp1251, EveryAssignedByteMatchesIconv) {
  iconv_t cd = iconv_open("UTF-8", "CP1251");
  ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
  for (int b = 1; b < 256; ++b) {
    if (b == 0x98) continue;  // unassigned in the code page
    char in[1] = {static_cast<char>(b)};
    char out[8] = {};
    char* pin = in;
    char* pout = out;
    size_t inLeft = 1, outLeft = sizeof out;
    ASSERT_NE(iconv(cd, &pin, &inLeft, &pout, &outLeft), static_cast<size_t>(-1)) << b;
    const std::string expected(out, sizeof out - outLeft);
    EXPECT_EQ(Cp1251ToUtf8(std::string(1, static_cast<char>(b))), expected) << "byte " << b;
  }
  iconv_close(cd);
}

TEST(Cp1251, AllBytesRoundTrip) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(Utf8ToCp1251(Cp1251ToUtf8(all)), all);
}

TEST(Cp1251, RussianTextAndUnmappable) {
  EXPECT_EQ(Utf8ToCp1251("Порт Ёё №"), "\xCF\xEE\xF0\xF2 \xA8\xB8 \xB9");
  EXPECT_EQ(Utf8ToCp1251("a\xE4\xB8\xAD" "b"), "a?b");  // a CJK character has no byte
  EXPECT_EQ(Utf8ToCp1251("\xFF"), "?");                 // not UTF-8 at all
}

}  // namespace
}  // namespace kelmar
