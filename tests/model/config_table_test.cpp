// The configuration table over small image documents: loading, the editing
// and menu rules, every validation message, saving, and untrusted images.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "image/xml_tree.h"
#include "model/config_table.h"

namespace kelmar {
namespace {

// A "740" document: sides given as XML, protocols A (one side per channel),
// B (two allowed) and the channel-7 protocol "7P".
class ConfigTable : public ::testing::Test {
 protected:
  // Builds a 740 device document from a device parameter with code "-7", a Common element carrying
  // the given attributes, the three Proto entries and the given SIDE elements. It then loads this
  // into doc_ and returns whether the table accepted it. error_ is cleared first, so a test only
  // sees the message from this load.
  bool Load(const std::string& sides, const std::string& common = R"(scheme="0")") {
    const std::string xml = R"(<?xml version="1.0"?><DEVICE><par code="-7"><value>740</value></par>)"
                            R"(<Common )" + common + R"(><Proto name="A" allow="0"/><Proto name="B" allow="1"/>)"
                            R"(<Proto name="7P" allow="1"/></Common>)" + sides + "</DEVICE>";
    EXPECT_TRUE(doc_.Xml().load_string(xml.c_str()));
    error_.clear();
    return table_.LoadFromXmlTree(doc_, error_);
  }
  // Passing -1 for addr, channel or proto leaves that attribute out, which lets tests build sides
  // without them. Each nozzle pair is (addr, mode).
  static std::string Side(int num, int addr, int channel, int proto, std::vector<std::pair<int, int>> nozzles) {
    std::string s = "<SIDE num=\"" + std::to_string(num) + "\"";
    if (addr != -1) s += " addr=\"" + std::to_string(addr) + "\"";
    if (channel != -1) s += " channel=\"" + std::to_string(channel) + "\"";
    if (proto != -1) s += " proto=\"" + std::to_string(proto) + "\"";
    s += ">";
    for (auto [a, m] : nozzles) s += "<Nozzle addr=\"" + std::to_string(a) + "\" mode=\"" + std::to_string(m) + "\"/>";
    return s + "</SIDE>";
  }
  // Rows are found by side number rather than by position because loading and SortRows reorder
  // them.
  TDrawSide& Row(int num) {
    for (auto& s : table_.Sides())
      if (s->Num() == num) return *s;
    // Throwing makes a missing side fail the test instead of returning a bad reference.
    throw std::runtime_error("no row");
  }
  // With no first argument and a list pointer, ShowErrors fills the list with messages. Its return
  // value, the cells whose error state changed, is checked at the duplicate-address test.
  std::vector<std::string> Errors() {
    std::vector<std::string> list;
    table_.ShowErrors(nullptr, &list);
    return list;
  }
  // The cell class names in row order show which columns a row has.
  static std::vector<std::string> Classes(const TDrawSide& row) {
    std::vector<std::string> c;
    for (const auto& it : row.Items()) c.push_back(it->ClassName());
    return c;
  }

  TXmlTree doc_;
  TConfigTable table_;
  std::string error_;
};

TEST_F(ConfigTable, LoadsRowsSortedWithTitleAndPadding) {
  // Side 3 has no channel and no nozzles. The expected order is 3 first (no channel), then sides 1
  // and 2, which share channel 1 and so go by number.
  ASSERT_TRUE(Load(Side(2, 6, 1, 1, {{3, 1}}) + Side(1, 5, 1, 1, {{1, 1}, {2, 0}}) + Side(3, 7, -1, 1, {})));
  const TCommonInfo& info = table_.Info();
  EXPECT_EQ(info.CurDev, dv740);
  EXPECT_EQ(info.Scheme, 0);
  // Side 1's two nozzles set the widest row, which gives the title two nozzle captions and pads
  // side 2.
  EXPECT_EQ(info.MaxNozzleCountPerSide, 2);
  EXPECT_TRUE(info.AllowSideAddr);
  ASSERT_EQ(info.ProtosInfo.size(), 3u);
  // ProtosInfo follows the Proto elements in order, so index 1 is "B", whose allow is "1".
  EXPECT_TRUE(info.ProtosInfo[1].AllowTwo);
  // Without a channel first, then by channel and side number.
  std::vector<int> order;
  for (const auto& s : table_.Sides()) order.push_back(s->Num());
  EXPECT_EQ(order, (std::vector<int>{3, 1, 2}));
  EXPECT_EQ(Classes(Row(1)),
            (std::vector<std::string>{"TDrawNum", "TDrawChan", "TDrawAddr", "TDrawProto", "TDrawNozzle", "TDrawNozzle"}));
  EXPECT_EQ(Row(2).Items().back()->ClassName(), "TDrawSpace");  // padded under "Рукав 2"
  EXPECT_EQ(Row(1).Items().front()->DrawPos(), dpFirst);
  EXPECT_EQ(Row(1).Items()[1]->DrawPos(), dpMiddle);
  EXPECT_EQ(Row(1).Items().back()->DrawPos(), dpLast);
  std::vector<std::string> captions;
  for (const auto& it : table_.Title().Items()) captions.push_back(it->Text());
  EXPECT_EQ(captions, (std::vector<std::string>{"Номер стороны", "Номер канала", "Адрес стороны", "Протокол",
                                                "Рукав 1", "Рукав 2"}));
  // Nozzle mode 1 loads as on and mode 0 as off.
  EXPECT_TRUE(Row(1).GetNozzle(0)->On());
  EXPECT_FALSE(Row(1).GetNozzle(1)->On());
  EXPECT_EQ(Row(1).DrawProto()->Text(), "B");
}

TEST_F(ConfigTable, DefaultsOfAnEmptyCommonSection) {
  // With no attributes on Common, the row keeps only the number and nozzle cells even though the
  // side omits addr, channel and proto.
  ASSERT_TRUE(Load(Side(1, -1, -1, -1, {{1, 1}}), ""));
  EXPECT_EQ(table_.Info().Scheme, -1);
  EXPECT_EQ(table_.Info().ChannelType, -1);
  EXPECT_FALSE(table_.Info().AllowSideAddr);
  EXPECT_EQ(Classes(Row(1)), (std::vector<std::string>{"TDrawNum", "TDrawNozzle"}));
}

TEST_F(ConfigTable, SetTextRules) {
  // An IFSFAddr attribute on the side adds a TDrawIFSFAddr cell to the row.
  ASSERT_TRUE(Load("<SIDE num=\"1\" addr=\"5\" IFSFAddr=\"1.1\"><Nozzle addr=\"1\" mode=\"1\"/></SIDE>"));
  TDrawItem* addr = Row(1).Find("TDrawAddr");
  TDrawItem* ifsf = Row(1).Find("TDrawIFSFAddr");
  TDrawItem* nozzle = Row(1).GetNozzle(0);
  struct Case {
    TDrawItem* cell;
    const char* text;
    bool ok;
    const char* error;
  };
  // Ranges checked at both ends: the side address must be 1..99 and the nozzle address 1..225. For
  // the IFSF address, "12.3" is accepted but "1234.5" and "12.34" are not.
  const Case cases[] = {
      {addr, "1", true, ""},      {addr, "99", true, ""},
      {addr, "0", false, "Адрес должен быть целым числом [1..99]"},
      {addr, "100", false, "Адрес должен быть целым числом [1..99]"},
      {addr, "abc", false, "Адрес должен быть целым числом [1..99]"},
      {nozzle, "225", true, ""},  {nozzle, "226", false, "Адрес должен быть целым числом [1..225]"},
      {ifsf, "12.3", true, ""},   {ifsf, "1234.5", false, "Некорректный формат адреса IFSF"},
      {ifsf, "12.34", false, "Некорректный формат адреса IFSF"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(c.cell->SetText(c.text, error), c.ok) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
  // A rejected SetText keeps the last accepted text, so each cell ends on its last valid value.
  EXPECT_EQ(addr->Text(), "99");
  EXPECT_EQ(ifsf->Text(), "12.3");
  EXPECT_EQ(nozzle->Text(), "225");
}

TEST_F(ConfigTable, DuplicateSideAddressesAndDisabledSides) {
  ASSERT_TRUE(Load(Side(1, 5, 1, 1, {{1, 1}}) + Side(2, 5, 1, 1, {{2, 1}})));
  // Both sides use address 5, so there is one message naming both and both address cells are
  // flagged.
  EXPECT_EQ(Errors(), (std::vector<std::string>{"Совпадающие адреса сторон 1 и 2"}));
  EXPECT_TRUE(Row(1).Find("TDrawAddr")->Has(isError));
  EXPECT_TRUE(Row(2).Find("TDrawAddr")->Has(isError));
  // Turning off all of side 2's nozzles takes it out of the address check.
  table_.SetAllNozzles(Row(2), false);
  const std::vector<TDrawItem*> changed = table_.ShowErrors(nullptr, nullptr);
  EXPECT_FALSE(Row(1).Find("TDrawAddr")->Has(isError));
  // Two cells are counted because both address cells changed from error to no error.
  EXPECT_EQ(changed.size(), 2u);  // both address cells need a redraw
}

TEST_F(ConfigTable, DuplicateNozzleAddressesOverTheWholeDevice) {
  ASSERT_TRUE(Load(Side(1, 1, 1, 1, {{3, 1}, {4, 1}}) + Side(2, 2, 4, 1, {{5, 1}, {3, 1}})));
  // Nozzle address 3 is nozzle 1 of side 1 and nozzle 2 of side 2. The clash is reported once from
  // each side, as side-nozzle pairs.
  EXPECT_EQ(Errors(), (std::vector<std::string>{"Совпадающие адреса рукавов 1-1 2-2", "Совпадающие адреса рукавов 2-2 1-1"}));
  EXPECT_TRUE(Row(1).GetNozzle(0)->Has(isError));
  EXPECT_TRUE(Row(2).GetNozzle(1)->Has(isError));
  // Switching off one of the two clashing nozzles removes the clash.
  Row(2).GetNozzle(1)->SetOn(false);
  EXPECT_TRUE(Errors().empty());
}

TEST_F(ConfigTable, ProtocolThatServesOneSidePerChannel) {
  // Both sides are on channel 2, and side 1 uses protocol A (allow "0"). Only side 1 is named in
  // the message, but both protocol cells are flagged.
  ASSERT_TRUE(Load(Side(1, 1, 2, 0, {{1, 1}}) + Side(2, 2, 2, 1, {{2, 1}})));
  EXPECT_EQ(Errors(), (std::vector<std::string>{"Протокол стороны 1 не позволяет назначать более 1 стороны на канал"}));
  EXPECT_TRUE(Row(1).DrawProto()->Has(isError));
  EXPECT_TRUE(Row(2).DrawProto()->Has(isError));
  // Switching side 1 to B, which allows two sides per channel, clears the error.
  table_.SetProto(Row(1), 1);
  EXPECT_TRUE(Errors().empty());
}

TEST_F(ConfigTable, ChannelOrderAndChannel7) {
  // Side 2 on channel 1 follows side 1 on channel 4. Side 3 on channel 7 has scheme 1 and protocol
  // B instead of "7P", so three separate errors are expected.
  ASSERT_TRUE(Load(Side(1, 1, 4, 1, {{1, 1}}) + Side(2, 2, 1, 1, {{2, 1}}) + Side(3, -1, 7, 1, {{3, 1}}),
                   R"(scheme="1")"));
  const std::vector<std::string> e = Errors();
  EXPECT_NE(std::find(e.begin(), e.end(), "Номер канала стороны 2 должен быть не меньше номера канала стороны 1"), e.end());
  EXPECT_NE(std::find(e.begin(), e.end(), "Канал 7 доступен только для схем \"Искра-232\" и \"Орвекс-232\""), e.end());
  EXPECT_NE(std::find(e.begin(), e.end(), "Канал 7 может иметь только протокол \"7P\""), e.end());
  EXPECT_TRUE(Row(3).Find("TDrawChan")->Has(isError));
  EXPECT_FALSE(table_.Channel7Offered());
  // After scheme 3 is set, channel 7 becomes available, while scheme 1 above did not offer it.
  table_.SetScheme(3);
  EXPECT_TRUE(table_.Channel7Offered());
}

TEST_F(ConfigTable, Channel7WithChannelType1AsksToDisableTheSide) {
  // Under this channel type the channel-7 message also asks for such sides to be disabled. Turning
  // off the side's nozzles satisfies it.
  ASSERT_TRUE(Load(Side(1, -1, 7, 2, {{1, 1}}), R"(scheme="2" protoInfoChannelType="1")"));
  EXPECT_EQ(Errors(), (std::vector<std::string>{
                          "Канал 7 доступен только для схем \"Искра-232\" и \"Орвекс-232\". Отключите стороны с каналом 7"}));
  table_.SetAllNozzles(Row(1), false);
  EXPECT_TRUE(Errors().empty());
}

TEST_F(ConfigTable, MovingToAndFromChannel7) {
  ASSERT_TRUE(Load(Side(1, 11, 1, 1, {{1, 1}}) + Side(2, 12, 2, 1, {{2, 1}})));
  // Moving to channel 7 forces protocol index 2 ("7P") and clears the address to -1, shown as "-".
  // Both of those cells then become read-only.
  table_.SetChannel(Row(1), 7);
  EXPECT_EQ(Row(1).Proto(), 2);
  EXPECT_EQ(Row(1).Addr(), -1);
  EXPECT_EQ(Row(1).Find("TDrawAddr")->Text(), "-");
  EXPECT_FALSE(Row(1).Find("TDrawAddr")->CanEdit());
  EXPECT_FALSE(Row(1).DrawProto()->CanEdit());
  // Leaving channel 7 resets the protocol to index 0 and the address to the side number. The menu
  // then offers two protocols, one fewer than the three loaded.
  table_.SetChannel(Row(1), 3);
  EXPECT_EQ(Row(1).Proto(), 0);
  EXPECT_EQ(Row(1).Addr(), 1);  // the side number
  EXPECT_EQ(table_.MenuProtoCount(), 2);
}

// Channel type 1 renumbers every side below channel 7; ties go by side number.
TEST_F(ConfigTable, ChannelType1RenumbersDeterministically) {
  // Moving side 3 to channel 1 ties it with side 1. Side 1 keeps channel 1 by its lower number,
  // side 3 gets 2 and side 2 moves to 3. The rows are reordered only when SortRows is called.
  ASSERT_TRUE(Load(Side(1, 1, 1, 1, {{1, 1}}) + Side(2, 2, 2, 1, {{2, 1}}) + Side(3, 3, 3, 1, {{3, 1}}),
                   R"(scheme="0" protoInfoChannelType="1")"));
  table_.SetChannel(Row(3), 1);
  EXPECT_EQ(Row(1).Channel(), 1);
  EXPECT_EQ(Row(3).Channel(), 2);
  EXPECT_EQ(Row(2).Channel(), 3);
  table_.SortRows();
  std::vector<int> order;
  for (const auto& s : table_.Sides()) order.push_back(s->Num());
  EXPECT_EQ(order, (std::vector<int>{1, 3, 2}));
}

TEST_F(ConfigTable, ProtocolOfAChannelGroup) {
  // With this group setting, changing side 1's protocol also changes side 2 on channel 3 but not
  // side 3 on channel 4.
  ASSERT_TRUE(Load(Side(1, 1, 1, 1, {{1, 1}}) + Side(2, 2, 3, 1, {{2, 1}}) + Side(3, 3, 4, 1, {{3, 1}}),
                   R"(scheme="0" protoInfoGroup="10")"));
  table_.SetProto(Row(1), 0);
  EXPECT_EQ(Row(2).Proto(), 0);  // channels 1-3 share it
  EXPECT_EQ(Row(3).Proto(), 1);
}

TEST_F(ConfigTable, SavesWhatTheRowsHold) {
  // sideCount13 starts at "9", which checks that saving recomputes it from the rows. Side 1 is on
  // channel 1 and side 2 on channel 4, giving 1 and 1. Side 3, on channel 7, counts in neither.
  ASSERT_TRUE(Load(Side(1, 5, 1, 1, {{1, 1}, {2, 1}}) + Side(2, 6, 4, 1, {{3, 0}}) + Side(3, -1, 7, 2, {{4, 1}}),
                   R"(scheme="3" sideCount13="9")"));
  std::string error;
  ASSERT_TRUE(Row(1).GetNozzle(1)->SetText("9", error));
  Row(1).GetNozzle(1)->SetOn(false);
  // Only the scheme changes here; it has no cell and is checked in Common after the save.
  table_.SetScheme(0);
  table_.SaveToXmlTree(doc_);
  const pugi::xml_node s1 = doc_.Side(1);
  EXPECT_EQ(std::string(TXmlTree::Nozzles(s1)[1].attribute("addr").value()), "9");
  EXPECT_EQ(std::string(TXmlTree::Nozzles(s1)[1].attribute("mode").value()), "0");
  // A channel-7 side is saved without an addr attribute.
  EXPECT_FALSE(doc_.Side(3).attribute("addr"));
  const pugi::xml_node common = doc_.Root().child("Common");
  EXPECT_EQ(common.attribute("scheme").as_int(), 0);
  EXPECT_EQ(common.attribute("sideCount13").as_int(), 1);
  EXPECT_EQ(common.attribute("sideCount46").as_int(), 1);
  // Loading what was saved gives the same rows.
  TConfigTable again;
  // Loading the saved document again must accept it. Side 1 sorts first on channel 1, and its
  // switched-off second nozzle survives the round trip.
  ASSERT_TRUE(again.LoadFromXmlTree(doc_, error)) << error;
  EXPECT_EQ(again.Sides().size(), 3u);
  EXPECT_FALSE(again.Sides()[0]->GetNozzle(1)->On());
}

// What the technician changed and has not written: the cells that differ
// from what was loaded (a channel change marks what follows from it too),
// the scheme; a change undone leaves nothing; loading again clears all.
TEST_F(ConfigTable, EditsNotYetWritten) {
  ASSERT_TRUE(Load(Side(1, 5, 1, 1, {{1, 1}, {2, 1}}) + Side(2, 6, 2, 1, {{3, 1}})));
  // Lists each edited cell as "side:class", so a test can see which rows a change reached.
  const auto edited = [&] {
    std::vector<std::string> cells;
    for (const auto& row : table_.Sides())
      for (const auto& it : row->Items())
        if (it->Edited()) cells.push_back(std::to_string(row->Num()) + ":" + it->ClassName());
    return cells;
  };
  EXPECT_FALSE(table_.HasUnwrittenEdits());
  EXPECT_TRUE(edited().empty());

  Row(1).GetNozzle(1)->SetOn(false);
  EXPECT_TRUE(table_.HasUnwrittenEdits());
  EXPECT_EQ(edited(), (std::vector<std::string>{"1:TDrawNozzle"}));
  // Putting back the loaded value clears the edit, so edits are judged against what was loaded
  // rather than by a sticky flag.
  Row(1).GetNozzle(1)->SetOn(true);
  EXPECT_FALSE(table_.HasUnwrittenEdits());

  std::string error;
  ASSERT_TRUE(Row(2).GetNozzle(0)->SetText("4", error)) << error;
  EXPECT_EQ(edited(), (std::vector<std::string>{"2:TDrawNozzle"}));
  // The same holds for text: restoring "3" leaves nothing unwritten.
  ASSERT_TRUE(Row(2).GetNozzle(0)->SetText("3", error)) << error;
  EXPECT_FALSE(table_.HasUnwrittenEdits());

  // Moving to channel 7 also changes the address and protocol, so several cells of side 1 are
  // marked, but none of side 2.
  table_.SetChannel(Row(1), 7);
  EXPECT_TRUE(table_.HasUnwrittenEdits());
  const std::vector<std::string> cells = edited();
  EXPECT_NE(std::find(cells.begin(), cells.end(), "1:TDrawChan"), cells.end());
  EXPECT_NE(std::find(cells.begin(), cells.end(), "1:TDrawAddr"), cells.end());
  for (const std::string& c : cells) EXPECT_EQ(c.substr(0, 2), "1:") << c;

  // Written and read back: the new values are what the device holds.
  table_.SaveToXmlTree(doc_);
  // Reloading after the save makes the written values the new baseline.
  ASSERT_TRUE(table_.LoadFromXmlTree(doc_, error_)) << error_;
  EXPECT_FALSE(table_.HasUnwrittenEdits());

  // A scheme change counts as unwritten although no cell is marked, and Clear drops it.
  table_.SetScheme(3);
  EXPECT_TRUE(table_.HasUnwrittenEdits());
  EXPECT_TRUE(edited().empty());
  table_.Clear();
  EXPECT_FALSE(table_.HasUnwrittenEdits());
}

TEST_F(ConfigTable, ChannelType1KeepsChannelsOutOfTheDocument) {
  // Under channel type 1, the save leaves out the channel attribute but still counts the side in
  // sideCount13.
  ASSERT_TRUE(Load(Side(1, 5, 1, 1, {{1, 1}}), R"(scheme="0" protoInfoChannelType="1")"));
  table_.SaveToXmlTree(doc_);
  EXPECT_FALSE(doc_.Side(1).attribute("channel"));
  EXPECT_EQ(doc_.Root().child("Common").attribute("sideCount13").as_int(), 1);
}

// Untrusted images: refused with a reason, never read out of bounds.
TEST_F(ConfigTable, UntrustedImages) {
  // Each image must be refused with exactly this reason and leave no rows. The side without a
  // number is named by its position, 1.
  const std::pair<std::string, std::string> refused[] = {
      {Side(1, 1, 1, 1, {{1, 1}}) + Side(1, 2, 2, 1, {{2, 1}}), "В образе повторяется номер стороны 1"},
      {"<SIDE addr=\"1\"><Nozzle addr=\"1\" mode=\"1\"/></SIDE>", "В образе у стороны 1 нет номера"},
      {"<SIDE num=\"1\" channel=\"x\"/>", "Некорректное значение \"x\" атрибута channel в образе"},
  };
  for (const auto& [sides, why] : refused) {
    EXPECT_FALSE(Load(sides)) << sides;
    EXPECT_EQ(error_, why);
    EXPECT_TRUE(table_.Sides().empty());
  }
  // A protocol index beyond the list shows "?" and blocks the write.
  ASSERT_TRUE(Load(Side(1, 1, 1, 9, {{1, 1}}) + Side(2, 2, 2, -5, {{2, 1}})));
  // Protocol indexes 9 and -5 fall outside the three loaded protocols. The cell shows "?" and an
  // error names the side.
  EXPECT_EQ(Row(1).DrawProto()->Text(), "?");
  const std::vector<std::string> e = Errors();
  EXPECT_NE(std::find(e.begin(), e.end(), "Протокол стороны 1 отсутствует в списке протоколов устройства"), e.end());
}

TEST_F(ConfigTable, UnknownKindIsShownAsA740) {
  // A device value that is not a known kind still loads, and it is treated as a 740.
  const std::string xml = R"(<?xml version="1.0"?><DEVICE><par code="-7"><value>X-99</value></par></DEVICE>)";
  ASSERT_TRUE(doc_.Xml().load_string(xml.c_str()));
  ASSERT_TRUE(table_.LoadFromXmlTree(doc_, error_));
  EXPECT_EQ(table_.Info().CurDev, dv740);
}

// The arrow keys' moves: along a row over the spaces that pad it, to the
// same column of the next row (or the nearest cell it has), and nowhere
// past an edge.
TEST_F(ConfigTable, ArrowKeysMoveBetweenCells) {
  // Side 1 has three nozzles and side 2 only one, so side 2's row ends in padding spaces.
  ASSERT_TRUE(Load(Side(1, 1, 1, 1, {{1, 1}, {2, 1}, {3, 1}}) + Side(2, 2, 2, 1, {{4, 1}})));
  TDrawSide& one = Row(1);
  TDrawSide& two = Row(2);
  const auto cell = [](TDrawSide& row, std::size_t i) { return row.Items()[i].get(); };
  // Index of side 1's third nozzle, the last cell of the widest row.
  const std::size_t last = one.Items().size() - 1;  // the third nozzle of side 1
  struct Case {
    const char* what;
    const TDrawItem* from;
    int rows, cells;
    const TDrawItem* to;
  };
  // Each move is a row step and a cell step. From no cell, the result is the first cell. Moving
  // down from side 1's last cell lands on side 2's only nozzle, because that column is padding in
  // row 2.
  const Case cases[] = {
      {"no cell yet: the first", nullptr, 0, 0, cell(one, 0)},
      {"right along the row", cell(one, 0), 0, 1, cell(one, 1)},
      {"left at the edge stays", cell(one, 0), 0, -1, cell(one, 0)},
      {"right at the edge stays", cell(one, last), 0, 1, cell(one, last)},
      {"down to the same column", cell(one, 1), 1, 0, cell(two, 1)},
      {"down under padding: the nearest cell", cell(one, last), 1, 0, two.GetNozzle(0)},
      {"right over padding stays", two.GetNozzle(0), 0, 1, two.GetNozzle(0)},
      {"up from the first row stays", cell(one, 2), -1, 0, cell(one, 2)},
      {"up to the same column", cell(two, 2), -1, 0, cell(one, 2)},
  };
  // The streamed text names the failing move.
  for (const Case& c : cases) EXPECT_EQ(table_.NeighbourCell(c.from, c.rows, c.cells), c.to) << c.what;
}

}  // namespace
}  // namespace kelmar
