/*
 * Checks how TParInfoList turns a parameter database document into a list of entries sorted by
 * code. A fixture loads a small document and gathers every warning into one string. The tests then
 * look entries up by code or key and check their text fields, ranges, named values and
 * per-protocol codes. A separate test loads a good document and then a damaged one, showing that
 * the damaged one leaves both a local list and the global list as they were.
 */
#include "parsinfo/par_info.h"

#include <gtest/gtest.h>

namespace kelmar {
namespace {

// A small database covering the rules; the compiled-in one is tested apart.
const char* const kDoc = R"(<?xml version="1.0" encoding="UTF-8"?>
<DATA buildDate="2021-11-03T11:20:03" buildBy="test">
  <PAR_GROUPS><group>Налив</group><group>Клапан</group><group>Устарел</group>
    <group>служебный</group></PAR_GROUPS>
  <BLACKLIST/><SPACES><space/></SPACES>
  <PARS>
    <PAR code="-2"><jscript>var a = 1;</jscript></PAR>
    <PAR code="300" code20="71" key="ORX-1" group="Налив|Клапан" ElemName="Сторона" order="7">
      <name>Цена</name>
      <description> &lt;p&gt;Короткая часть.&lt;/p&gt; &lt;hr /&gt;&lt;p&gt;Внутренняя.&lt;/p&gt; </description>
      <jscript>check();</jscript>
      <range dev="740"><range_parsed><rng min="0" max="99" diskr="1"/><rng min="5" max="6"/>
        <li value="0">Выкл</li><li value="abc">Вкл</li></range_parsed></range>
      <range dev="612"><range_parsed><li value="9">не читается</li></range_parsed></range>
    </PAR>
    <PAR code="0x6E" io="R" key="ORX-2"><name>Старый</name></PAR>
    <PAR code="110" io="W" key="ORX-3"><name>Новый</name>
      <Overloaded><Overload>ORX-2</Overload><Overload>ORX-404</Overload></Overloaded></PAR>
    <PAR code="125"><name>Дата и время</name>
      <range><range_parsed><li value="1">a</li><li value="2">b</li></range_parsed></range></PAR>
    <PAR code="101" isCfg="0"><name>Пароль</name></PAR>
    <PAR code="50" code20="130" service="1" IOPortClass="DI"><name>Порт</name></PAR>
    <PAR code="51" code20="zz"><name>Сломанный</name></PAR>
    <PAR code="52" ElemName="Клапан 01; Клапан 02; Клапан 03; "><name>Клапаны</name></PAR>
  </PARS>
</DATA>)";

// Before each test the fixture loads kDoc afresh, so tests never see one another's state.
class ParInfoList : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(doc_.load_string(kDoc));
    // The warning callback is set before LoadFromXml, so warnings raised during loading are
    // captured.
    list_.OnWarning = [this](const std::string& w) { warnings_ += w; };
    list_.LoadFromXml(&doc_);
  }
  // Looks an entry up by code, and puts the code in the failure message when it is missing.
  const TParInfo& Par(int code) {
    const int i = list_.IndexByCode(code);
    EXPECT_GE(i, 0) << code;
    return list_.Items(i);
  }
  pugi::xml_document doc_;
  TParInfoList list_;
  std::string warnings_;
};

TEST_F(ParInfoList, LoadsSortedSkipsBrokenAndReports) {
  // Of the nine PAR elements, the one with code -2 is the shared script and the one with code 51
  // has a code20 that is not a number, which leaves seven.
  EXPECT_EQ(list_.Count(), 7);  // the script entry is not a parameter; code 51 is broken
  for (int i = 1; i < list_.Count(); ++i)
    EXPECT_LE(list_.Items(i - 1).CodeOrvex(), list_.Items(i).CodeOrvex());
  EXPECT_EQ(list_.IndexByCode(51), -1);
  EXPECT_EQ(list_.IndexByCode(999), -1);
  // The leading 7 is the zero-based position of the broken PAR element among all PAR elements. The
  // warning ends with CRLF.
  EXPECT_EQ(warnings_, "7: code = 51, 'zz' is not a valid integer value\r\n");
  EXPECT_EQ(list_.ActualDate(), (TorxDateTime{2021, 11, 3, 11, 20, 3}));
  // Only the two groups that entry 300 names appear. The other two declared groups are absent.
  EXPECT_EQ(list_.Groups(), (std::vector<std::string>{"Налив", "Клапан"}));
  EXPECT_THROW(list_.Items(99), std::out_of_range);
}

TEST_F(ParInfoList, EntryFields) {
  const TParInfo& p = Par(300);
  EXPECT_EQ(p.Name(), "Цена");
  // The group text is wrapped in pipes at both ends. IsInGroup ignores case but matches only whole
  // group names, so a prefix like "Нал" fails.
  EXPECT_EQ(p.Group(), "|Налив|Клапан|");
  EXPECT_TRUE(p.IsInGroup("налив"));
  EXPECT_FALSE(p.IsInGroup("Нал"));
  // The description's entities are decoded and its outer whitespace is trimmed. The short form
  // stops before the "<hr />" marker, and the long form keeps everything.
  EXPECT_EQ(p.Desc(false), "<p>Короткая часть.</p>");
  EXPECT_EQ(p.Desc(true), "<p>Короткая часть.</p> <hr /><p>Внутренняя.</p>");
  // Only the first rng of the 740 range is kept. The second rng and the 612 range add nothing
  // here.
  ASSERT_EQ(p.Ranges().size(), 1u);  // the first rng of the one range that has one
  EXPECT_EQ(p.Ranges()[0].max, "99");
  EXPECT_EQ(p.Ranges()[0].dev, "740");
  ASSERT_TRUE(p.SpecValues());
  EXPECT_EQ(p.SpecValues()->size(), 2u);  // the second range's names are not read
  std::string name;
  // Values are matched ignoring case, so "ABC" finds "abc". The value "9" exists only in the 612
  // range, so it is not found.
  EXPECT_TRUE(p.GetValueBySpec("ABC", name));
  EXPECT_EQ(name, "Вкл");
  EXPECT_FALSE(p.GetValueBySpec("9", name));
  EXPECT_EQ(p.Order(), 7);
  // A single ElemName gets the element number appended after a space. A semicolon list instead
  // gives its nth item, as code 52 shows.
  EXPECT_EQ(p.ElemNameEx(2), "Сторона 2");
  // The script is the shared script followed by the entry's own script.
  EXPECT_EQ(p.Script(), list_.CommonJS() + "check();");
  // The URL is built by appending the key to a fixed tracker address.
  EXPECT_EQ(p.URL(), "http://tracker.orvex.local/jira/browse/ORX-1");
  EXPECT_EQ(Par(52).ElemNameEx(2), "Клапан 02");
  EXPECT_EQ(list_.Items(list_.IndexByKey("ORX-3")).IOType(), ioWO);
  EXPECT_EQ(list_.Items(list_.IndexByKey("ORX-2")).IOType(), ioRO);
}

TEST_F(ParInfoList, ProtocolCodes) {
  const TParInfo& price = Par(300);
  // The 2.0 code 71 is written in hex, and 71 = 0x47. The Iskra protocol uses the base code 300
  // itself.
  EXPECT_EQ(price.GetProtoCodeStr(pr20), "0x47");
  EXPECT_EQ(price.GetProtoCode(prIskra), 300);
  // AllCodes lists each protocol under its name together with its code.
  EXPECT_EQ(price.AllCodes(), "2.0: 0x47, BG-PDE: 0x47");
  const TParInfo& old = Par(110);
  // Entry 110 has no code20, so protocol 2.0 falls back to the base code: 110 = 0x6E.
  EXPECT_EQ(old.GetProtoCodeStr(pr20), "0x6E");  // the fallback code in 2.0's form
  const TParInfo& port = Par(50);
  EXPECT_EQ(port.GetProtoCode(prPde), 50);  // 130 is outside the BG-PDE range
  // The IOPortClass attribute makes the entry an I/O port. With service="1" the entry is not
  // visible.
  EXPECT_TRUE(port.IsIOPort());
  EXPECT_FALSE(port.Visible());
  // MatchText finds the code20 number written in decimal, and finds name substrings ignoring case.
  EXPECT_TRUE(port.MatchText("130"));
  EXPECT_TRUE(port.MatchText("пор"));
  EXPECT_FALSE(port.MatchText("клапан"));
}

TEST_F(ParInfoList, SpecialEntries) {
  // The shared script starts with a translate function even though the document's script never
  // defines one. The document's script text follows, ending in CRLF.
  EXPECT_EQ(list_.CommonJS().rfind("function _(str) {\r\nreturn val.translate(str)\r\n}", 0), 0u);
  EXPECT_NE(list_.CommonJS().find("var a = 1;\r\n"), std::string::npos);
  const TParInfo& dt = Par(125);
  ASSERT_TRUE(dt.SpecValues());
  ASSERT_EQ(dt.SpecValues()->size(), 1u);
  // Code 125 gets the single named value "now" in place of the document's two li items.
  EXPECT_EQ(dt.SpecValues()->front().value, "now");
  EXPECT_EQ(dt.SpecValues()->front().name, "Текущее время");
  EXPECT_FALSE(Par(101).Visible());
  // isCfg="0" hides the entry through CustomHide.
  EXPECT_TRUE(Par(101).CustomHide());
  // An entry without a range has no named values (a null result), not an empty list.
  EXPECT_FALSE(Par(50).SpecValues());
  // ORX-2 (code 0x6E = 110) is superseded by ORX-3; codes repeat in the data.
  const int first = list_.IndexByCode(110);
  EXPECT_EQ(list_.Items(first).CodeOrvex(), 110);
  // ORX-3 lists ORX-2 among the parameters it overloads, so ORX-2 is marked old. The unknown key
  // ORX-404 adds no warning, as the exact warning check above shows.
  EXPECT_TRUE(list_.Items(list_.IndexByKey("ORX-2")).IsOld());
  EXPECT_FALSE(list_.Items(list_.IndexByKey("ORX-3")).IsOld());
  EXPECT_EQ(list_.GetAllInGroup("клапан").size(), 1u);
  EXPECT_EQ(list_.GetIOPorts().size(), 1u);
}

TEST(ParInfoListLoad, IdentityFunctionIsReplacedInPlaceAndBadCodeKeepsTheLastGoodList) {
  pugi::xml_document good, damaged;
  ASSERT_TRUE(good.load_string(
      "<DATA><PARS><PAR code=\"-2\"><jscript>var x;function _(str){return str}var y;</jscript></PAR>"
      "<PAR code=\"9\"><name>a</name></PAR><PAR code=\"5\"><name>b</name></PAR></PARS></DATA>"));
  ASSERT_TRUE(damaged.load_string(
      "<DATA><PARS><PAR code=\"-2\"><jscript>var z;</jscript></PAR>"
      "<PAR code=\"1\"><name>a</name></PAR><PAR code=\"x\"/><PAR code=\"6\"/></PARS></DATA>"));
  TParInfoList list;
  EXPECT_TRUE(list.LoadFromXml(&good));
  // The identity function "_" in the script is replaced where it stood, between "var x;" and "var
  // y;", and a CRLF is appended after the whole script.
  EXPECT_EQ(list.CommonJS(), "var x;function _(str) {\r\nreturn val.translate(str)\r\n}var y;\r\n");
  // A damaged document changes nothing: no exception, no half list, still sorted.
  EXPECT_FALSE(list.LoadFromXml(&damaged));
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Items(0).CodeOrvex(), 5);
  EXPECT_EQ(list.IndexByCode(9), 1);
  EXPECT_EQ(list.IndexByCode(1), -1);
  EXPECT_EQ(list.CommonJS(), "var x;function _(str) {\r\nreturn val.translate(str)\r\n}var y;\r\n");
  // FirstBadCode gives the text of the first code that is not a number, and an empty result for a
  // good document.
  EXPECT_EQ(TParsInfoWrapper(&damaged).FirstBadCode(), "x");
  EXPECT_FALSE(TParsInfoWrapper(&good).FirstBadCode());
  // The global list, handed a damaged document, keeps what it had.
  SetParsInfo(&good);
  SetParsInfo(&damaged);
  EXPECT_EQ(ParsInfo()->Count(), 2);
  // Freeing the global list leaves later tests without a database.
  FreeParsInfo();
  // A null document gives an empty list with no date.
  TParInfoList empty(nullptr);
  EXPECT_EQ(empty.Count(), 0);
  EXPECT_FALSE(empty.ActualDate());
  // ParseDbInt accepts hex written with "0x" and signed decimal. It rejects hex digits without the
  // prefix.
  EXPECT_EQ(ParseDbInt("0x4F"), 0x4F);
  EXPECT_EQ(ParseDbInt("-2"), -2);
  EXPECT_FALSE(ParseDbInt("4F"));
}

}  // namespace
}  // namespace kelmar
