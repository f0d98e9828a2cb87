// The image summary reads the configuration as the configuration page does
// and leaves the document as it found it.
#include <gtest/gtest.h>

#include <sstream>

#include "image/xml_tree.h"
#include "model/image_summary.h"

namespace kelmar {
namespace {

// Serializes the whole document so a test can compare it before and after a call, text for text.
std::string Text(const TXmlTree& tree) {
  std::ostringstream out;
  tree.Xml().save(out);
  return out.str();
}

TEST(ImageSummary, ReadsAsTheConfigurationPageAndChangesNothing) {
  TXmlTree tree;
  tree.SetDevTypeName("740");
  // Records without their value element: reading them must not add one.
  tree.Root().append_child("par").append_attribute("code") = "-6";
  tree.Root().append_child("par").append_attribute("code") = "-8";
  pugi::xml_node common = tree.Section("Common");
  pugi::xml_node proto = common.append_child("Proto");
  SetAttribute(proto, "name", "2-Н");
  SetAttribute(proto, "allow", "1");
  pugi::xml_node side = tree.Root().append_child("SIDE");  // no address, channel or protocol
  SetAttribute(side, "num", "1");
  SetAttribute(side.append_child("Nozzle"), "mode", "1");
  pugi::xml_node other = tree.Root().append_child("SIDE");
  SetAttribute(other, "num", "2");
  SetAttribute(other, "proto", "5");  // no such protocol
  SetAttribute(other, "channel", "3");
  // Taken after every change, so any node or attribute the summary adds shows up as a text
  // difference.
  const std::string before = Text(tree);

  std::string error;
  // On refusal, the optional is empty and error holds the reason.
  const std::optional<TImageSummary> s = SummarizeImage(tree, error);
  ASSERT_TRUE(s) << error;
  EXPECT_EQ(Text(tree), before) << "the summary changed the document";
  // Common has no scheme attribute, and a missing number reads as -1; side 1's absent address and
  // channel below read the same way.
  EXPECT_EQ(s->scheme, -1);
  ASSERT_EQ(s->protocols.size(), 1u);
  EXPECT_TRUE(s->protocols[0].allowTwo);
  // With allow="1" the text is the bare name; only a protocol allowing one side per channel gets
  // the note added in brackets.
  EXPECT_EQ(ProtoSummaryText(s->protocols[0]), s->protocols[0].name);
  EXPECT_EQ(ProtoSummaryText({"Орвекс", false}), "Орвекс (одна сторона на канал)") << "a meaning, not a ban";
  ASSERT_EQ(s->sides.size(), 2u);
  EXPECT_EQ(s->sides[0].addr, -1);
  EXPECT_EQ(s->sides[0].channel, -1);
  EXPECT_EQ(s->sides[0].protoName, "");
  ASSERT_EQ(s->sides[0].nozzleList.size(), 1u);
  EXPECT_EQ(s->sides[0].nozzleList[0].mode, 1);
  EXPECT_EQ(s->sides[1].channel, 3);
  // Side 2 names protocol index 5, but the list holds a single protocol at index 0.
  EXPECT_EQ(s->sides[1].protoName, "?") << "an index the list lacks, shown as the page shows it";
}

TEST(ImageSummary, RefusedAsThePageRefusesIt) {
  TXmlTree tree;
  // Two sides both numbered 1 are refused, and the message names the repeated number.
  for (int i = 0; i < 2; ++i) SetAttribute(tree.Root().append_child("SIDE"), "num", "1");
  std::string error;
  EXPECT_FALSE(SummarizeImage(tree, error));
  EXPECT_EQ(error, "В образе повторяется номер стороны 1");
}

}  // namespace
}  // namespace kelmar
