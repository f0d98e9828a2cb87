// The configuration table's geometry and colours, which the view keeps
// beside the table's rules: rows and cells laid out to the area, the hit
// test, the re-sort motion, and the cell colours.
#include <QTest>

#include <string>
#include <utility>
#include <vector>

#include "image/xml_tree.h"
#include "model/config_table.h"
#include "tests/ui/contrast.h"
#include "ui/pages/config_table_view.h"

namespace kelmar::ui {

class ConfigTableLayoutTest : public QObject {
  Q_OBJECT

  // A "740" table with the sides given as XML, laid out to 700 x 300.
  struct Table {
    explicit Table(const std::string& sides, const std::string& common = R"(scheme="0")") : layout(table) {
      const std::string xml = R"(<?xml version="1.0"?><DEVICE><par code="-7"><value>740</value></par>)"
                              R"(<Common )" + common + R"(><Proto name="A" allow="0"/><Proto name="B" allow="1"/>)"
                              R"(<Proto name="7P" allow="1"/></Common>)" + sides + "</DEVICE>";
      loaded = doc.Xml().load_string(xml.c_str()) && table.LoadFromXmlTree(doc, error);
      layout.Layout(700, 300);
    }
    TDrawSide& Row(int num) {
      for (auto& s : table.Sides())
        if (s->Num() == num) return *s;
      throw std::runtime_error("no row");
    }
    TXmlTree doc;
    TConfigTable table;
    TConfigTableLayout layout;
    std::string error;
    bool loaded = false;
  };
  static std::string Side(int num, int addr, int channel, std::vector<std::pair<int, int>> nozzles) {
    std::string s = "<SIDE num=\"" + std::to_string(num) + "\" addr=\"" + std::to_string(addr) + "\"";
    if (channel != -1) s += " channel=\"" + std::to_string(channel) + "\"";
    s += " proto=\"1\">";
    for (auto [a, m] : nozzles) s += "<Nozzle addr=\"" + std::to_string(a) + "\" mode=\"" + std::to_string(m) + "\"/>";
    return s + "</SIDE>";
  }

 private slots:
  // A row padded under the template's nozzle columns ends where the template row ends.
  void paddedRowsKeepToTheColumns() {
    Table t(Side(2, 6, 1, {{3, 1}}) + Side(1, 5, 1, {{1, 1}, {2, 0}}));
    QVERIFY(t.loaded);
    const TRectF padded = t.layout.Rect(*t.Row(2).Items().back());
    const TRectF full = t.layout.Rect(*t.Row(1).Items().back());
    QCOMPARE(padded.X + padded.Width, full.X + full.Width);
    QVERIFY(full.Width > 0);
  }

  // The unit follows the height within 1…10; the hit test finds cells, never
  // the margin or the title row.
  void unitAndHits() {
    std::string sides;
    for (int i = 1; i <= 20; ++i) sides += Side(i, i, 1, {{i, 1}});
    Table t(sides);
    QVERIFY(t.loaded);
    t.layout.Layout(700, 50);
    QCOMPARE(t.layout.Unit(), 1.0f);  // small, never 0
    t.layout.Layout(700, 100000);
    QCOMPARE(t.layout.Unit(), 10.0f);
    const TDrawSide& first = *t.table.Sides()[0];
    const TRectF r = t.layout.Rect(*first.Items()[2]);
    QCOMPARE(t.layout.ItemAt(r.X + 1, r.Y + 1), first.Items()[2].get());
    QCOMPARE(t.layout.ItemAt(1, 1), nullptr);
    QCOMPARE(t.layout.Rect(first).Y, 6.0f * 10 + 5);
  }

  // A new channel order: the rows are sorted, and halfway through the motion
  // a moving row is halfway between where it was and where it goes.
  void resortMotion() {
    Table t(Side(1, 1, 1, {{1, 1}}) + Side(2, 2, 2, {{2, 1}}) + Side(3, 3, 3, {{3, 1}}),
            R"(scheme="0" protoInfoChannelType="1")");
    QVERIFY(t.loaded);
    t.table.SetChannel(t.Row(3), 1);
    const TResortMotion m = t.layout.Resort();
    QVERIFY(m.Moves());
    std::vector<int> order;
    for (const auto& s : t.table.Sides()) order.push_back(s->Num());
    QCOMPARE(order, (std::vector<int>{1, 3, 2}));
    t.layout.ApplyMotion(m, 10, 20);
    QCOMPARE(t.layout.Rect(*t.table.Sides()[1]).Y, (m.from[1] + m.to[1]) / 2);
    QCOMPARE(t.layout.Rect(*t.table.Sides()[1]->Items()[0]).Y, t.layout.Rect(*t.table.Sides()[1]).Y);
  }

  // The colours by kind and state: a switched-off nozzle is grey, a cell in
  // conflict red, the side number chocolate whatever its state.
  void cellColours() {
    Table t(Side(1, 5, 1, {{1, 1}, {2, 0}}) + Side(2, 5, 1, {{3, 1}}));
    QVERIFY(t.loaded);
    struct Case {
      const TDrawItem* item;
      std::uint32_t background, text;
    };
    const std::vector<Case> cases = {
        {t.Row(1).GetNozzle(0), argb::BurlyWood, argb::Chocolate},
        {t.Row(1).GetNozzle(1), argb::Gray, argb::DarkSlateGray},
        {t.Row(1).Find("TDrawAddr"), argb::Red, argb::Black},  // both sides have address 5
        {t.Row(1).Find("TDrawChan"), argb::BurlyWood, argb::Brown},
        {t.Row(1).Items().front().get(), argb::Chocolate, argb::Brown},
        {t.Row(2).Items().back().get(), argb::Gray, argb::DarkSlateGray},  // padding
    };
    for (const Case& c : cases) {
      QCOMPARE(CellBackground(*c.item), c.background);
      QCOMPARE(CellTextColor(*c.item), c.text);
    }
  }

  // Red says which cells conflict; their text stays readable on it, on the
  // kinds of cell that can conflict (addresses, nozzles, protocols).
  void errorCellsAreReadable() {
    Table t(Side(1, 5, 1, {{1, 1}, {3, 0}}) + Side(2, 5, 1, {{1, 1}, {3, 0}}));
    QVERIFY(t.loaded);
    int inError = 0;
    for (const auto& row : t.table.Sides())
      for (const auto& cell : row->Items()) {
        if (!cell->Has(isError)) continue;
        ++inError;
        const double ratio =
            testing::ContrastRatio(QColor::fromRgba(CellTextColor(*cell)), QColor::fromRgba(CellBackground(*cell)));
        QVERIFY2(ratio >= 4.5, qPrintable(QString("%1: %2 : 1").arg(QString::fromStdString(cell->ClassName())).arg(ratio)));
      }
    QVERIFY(inError >= 2);  // at least both side addresses
  }
};

}  // namespace kelmar::ui

QTEST_MAIN(kelmar::ui::ConfigTableLayoutTest)
#include "config_table_layout_test.moc"
