/*
 * Checks the resource helpers. InflateZlib unpacks zlib data and rejects truncated, altered or
 * foreign input. LoadXmlResource opens the compiled-in parameter database, which TParInfoList must
 * then load with no warnings and with a name on every entry.
 */
#include "parsinfo/resource.h"

#include <gtest/gtest.h>

#include "parsinfo/par_info.h"
#include "support/zlib_deflate.h"

namespace kelmar {
namespace {

TEST(Resource, InflateRoundTripAndDamage) {
  // A long run of one byte compresses well, so the inflated text is many times the size of the
  // compressed input.
  const std::string text(200000, 'x');
  const std::string z = testing::Deflate(text);
  std::string out;
  ASSERT_TRUE(InflateZlib(z, out));
  EXPECT_EQ(out, text);
  // Cutting the data in half must fail, not yield a partial text.
  EXPECT_FALSE(InflateZlib(z.substr(0, z.size() / 2), out));  // truncated
  std::string flipped = z;
  flipped.back() = static_cast<char>(flipped.back() ^ 0x55);  // the checksum no longer matches
  EXPECT_FALSE(InflateZlib(flipped, out));
  EXPECT_FALSE(InflateZlib("not zlib", out));
}

TEST(Resource, CompiledInDatabaseLoads) {
  pugi::xml_document doc;
  ASSERT_TRUE(LoadXmlResource(kParsInfoResource, doc));
  EXPECT_STREQ(doc.document_element().name(), "DATA");
  std::string warnings;
  TParInfoList list;
  list.OnWarning = [&](const std::string& w) { warnings += w; };
  list.LoadFromXml(&doc);
  EXPECT_EQ(warnings, "");
  EXPECT_TRUE(list.ActualDate().has_value());
  EXPECT_GT(list.Count(), 100);
  // The codes the tool itself reads and writes.
  for (int code : {52, 54, 55, 101, 106, 107, 124, 125, 607, 608, 609, 610, 611, 612, 613, 614, 629,
                   659}) {
    const int i = list.IndexByCode(code);
    ASSERT_GE(i, 0) << code;
    EXPECT_FALSE(list.Items(i).Name().empty()) << code;
  }
  for (int i = 0; i < list.Count(); ++i) EXPECT_FALSE(list.Items(i).Name().empty()) << i;
  // The group name "Устарел" must not be among the listed groups.
  for (const std::string& g : list.Groups()) EXPECT_NE(g, "Устарел");
  EXPECT_NE(list.CommonJS().find("val.translate"), std::string::npos);
  std::string bytes;
  // An unknown resource name fails rather than returning empty bytes.
  EXPECT_FALSE(LoadZLibResource("OTHER", bytes));
}

}  // namespace
}  // namespace kelmar
