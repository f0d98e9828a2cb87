/*
 * Lays the service report out as a list of blocks, each a height and a closure that paints it at a
 * given y, then breaks that list into pages and paints them. The Add* sections run in a fixed
 * order into one TReportLayout. The layout's current table head carries from Table through each
 * TableRow until EndTable. Paginate places each block, keeps headings with what follows, and
 * repeats a table's head on any page that table continues onto. PaintServiceReport scales the
 * device to tenths of a millimetre and paints each page's blocks and a footer;
 * WriteServiceReportPdf paints into an in-memory PDF and then writes the file.
 */
#include "report/report_painter.h"

#include <QBuffer>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <algorithm>
#include <functional>
#include <system_error>
#include <vector>

#include "common/file_checks.h"
#include "common/path_text.h"
#include "model/config_table.h"
#include "report/config_drawing.h"

namespace kelmar {

namespace fs = std::filesystem;

namespace {

// The page is laid out in tenths of a millimetre; fonts are sized in them
// too, so every device (a PDF, a printer, the preview) gets one layout.
constexpr double kUnitsPerMm = 10;
// Height kept free under the content on every page: the rule sits a third of the way down it (20
// units), and the footer text starts 4 units below that rule.
constexpr double kFooter = 60;  // below the content: page number and date
// The base vertical gap: a heading takes twice it above and half of it below, and the signatures
// take four times it.
constexpr double kGap = 20;

QString Q(const std::string& s) { return QString::fromStdString(s); }

// The pixel size is given in tenths of a millimetre because the painter is scaled to those units
// before any text is drawn; e.g. 32 gives 3.2 mm text on every device.
QFont Font(int tenthsMm, bool bold = false, bool mono = false) {
  QFont f(mono ? "DejaVu Sans Mono" : "DejaVu Sans");
  f.setStyleHint(mono ? QFont::Monospace : QFont::SansSerif);
  f.setPixelSize(tenthsMm);
  f.setBold(bold);
  // One set of metrics for laying out and painting, whatever the device.
  f.setHintingPreference(QFont::PreferNoHinting);
  return f;
}

QFont Body() { return Font(32); }
QFont BodyBold() { return Font(32, true); }
QFont Small() { return Font(27); }
// Hashes and file names as typed to check them: no ligatures, one width per character.
QFont Mono() { return Font(27, false, true); }
QFont Heading() { return Font(42, true); }
QFont Title() { return Font(60, true); }

double TextHeight(const QFont& font, double width, const QString& text) {
  const QFontMetricsF m(font);
  // Empty text still takes one line's height, so a row of empty cells keeps a line's height
  // instead of collapsing.
  if (text.isEmpty()) return m.height();
  // The 1e6-tall box lets the text wrap downward as far as it needs, so only the width limits it.
  return m.boundingRect(QRectF(0, 0, width, 1e6), Qt::TextWordWrap, text).height();
}

// One row of a table: its cells' texts and fonts over the column widths.
struct TCell {
  QString text;
  QFont font = Body();
};

// Something that goes on a page as a whole: its height and how it is painted at (0, y).
struct TBlock {
  // Height in report units; Paginate adds it to y to place whatever follows.
  double height = 0;
  std::function<void(QPainter&, double y)> paint;
  bool keepWithNext = false;  // a heading stays with what it heads
  // A table's column heads, painted again at the top of a page the table continues on.
  std::shared_ptr<TBlock> repeatHead;
  bool pageBreakBefore = false;
};

// Collects the report's blocks in order over a content area of width by height units (the caller
// has already taken the footer off the height) and breaks them into pages.
class TReportLayout {
 public:
  TReportLayout(double width, double height) : width_(width), height_(height) {}

  double Width() const { return width_; }

  void Add(TBlock b) { blocks_.push_back(std::move(b)); }
  // A gap is an empty block that keeps its height even at a page's top; only zero-height blocks
  // are dropped there.
  void Space(double h) {
    Add({h, [](QPainter&, double) {}, false, nullptr, false});
  }

  void Paragraph(const QString& text, const QFont& font, bool keepWithNext = false) {
    const double w = width_;
    const double h = TextHeight(font, w, text);
    // The closure holds its own text, font and sizes, so it can paint after the caller's values
    // are gone.
    Add({h, [text, font = QFont(font), w, h](QPainter& p, double y) {
           p.setFont(font);
           p.drawText(QRectF(0, y, w, h), Qt::TextWordWrap, text);
         },
         keepWithNext, nullptr, false});
  }

  // A heading is three blocks: a 40-unit gap, the text and a 10-unit gap. The text and the gap
  // below it are kept with the next block, so a heading never ends a page alone; the gap above is
  // not kept.
  void Heading(const QString& text) {
    Space(kGap * 2);
    Paragraph(text, kelmar::Heading(), true);
    Space(kGap / 2);
    blocks_.back().keepWithNext = true;
  }

  // A row of cells over the column fractions; ruled below, heads shaded.
  TBlock Row(const std::vector<double>& fractions, std::vector<TCell> cells, bool head = false) const {
    // Each cell takes the column of the same index, so cells must not outnumber fractions; e.g.
    // {0.3, 0.7} on a 1830-unit line gives widths of 549 and 1281.
    std::vector<double> widths;
    for (double f : fractions) widths.push_back(f * width_);
    double h = 0;
    for (std::size_t i = 0; i < cells.size(); ++i)
      h = std::max(h, TextHeight(cells[i].font, widths[i] - 2 * kPad, cells[i].text));
    // The row is as tall as its tallest wrapped cell, plus kPad above and below it.
    h += 2 * kPad;
    const double total = width_;
    return {h,
            [widths, cells = std::move(cells), h, head, total](QPainter& p, double y) {
              // Only head rows get the light grey fill.
              if (head) p.fillRect(QRectF(0, y, total, h), QColor(225, 225, 225));
              double x = 0;
              for (std::size_t i = 0; i < cells.size(); ++i) {
                p.setFont(cells[i].font);
                p.drawText(QRectF(x + kPad, y + kPad, widths[i] - 2 * kPad, h - 2 * kPad), Qt::TextWordWrap,
                           cells[i].text);
                x += widths[i];
              }
              // The rule under the row is 3 units thick under a head and 1 unit under a body row.
              p.setPen(QPen(Qt::black, head ? 3 : 1));
              p.drawLine(QPointF(0, y + h), QPointF(total, y + h));
            },
            false, nullptr, false};
  }

  // Adds the head row once and remembers it; every TableRow until EndTable points back to it, so
  // Paginate can repeat it above a continued table. The head is kept with the table's first row.
  void Table(const std::vector<double>& fractions, const std::vector<QString>& heads) {
    std::vector<TCell> cells;
    for (const QString& h : heads) cells.push_back({h, Small()});
    auto head = std::make_shared<TBlock>(Row(fractions, cells, true));
    head->keepWithNext = true;
    // The head placed now is a copy; the shared one is painted again only on later pages.
    TBlock first = *head;
    Add(first);
    tableHead_ = head;
  }
  void TableRow(const std::vector<double>& fractions, std::vector<TCell> cells, bool keepWithNext = false) {
    TBlock b = Row(fractions, std::move(cells));
    // Rows added while no table is open, such as the header's label/value rows, carry an empty
    // head and repeat nothing.
    b.repeatHead = tableHead_;
    b.keepWithNext = keepWithNext;
    Add(std::move(b));
  }
  // Closes the table, so rows added later carry no head from it.
  void EndTable() { tableHead_.reset(); }

  // Pages as lists of (block, y); a block taller than a page gets a page of its own.
  struct TPlaced {
    const TBlock* block;
    double y;
  };
  std::vector<std::vector<TPlaced>> Paginate() const {
    std::vector<std::vector<TPlaced>> pages(1);
    double y = 0;
    for (std::size_t i = 0; i < blocks_.size(); ++i) {
      const TBlock& b = blocks_[i];
      // What must stay together: this block and the ones it keeps with.
      double group = b.height;
      // Adds following blocks while the block before each one keeps with next and the group stays
      // under a third of a page. E.g. a heading's text, its gap, a table head and the first row
      // move as one; on a 2670-unit page a long chain stops growing at 890 units.
      for (std::size_t k = i; k + 1 < blocks_.size() && blocks_[k].keepWithNext && group < height_ / 3; ++k)
        group += blocks_[k + 1].height;
      // A group that does not fit starts a new page, but never when y is already at a page's top;
      // a block taller than a page is therefore placed anyway and runs past the page's foot.
      if ((y > 0 && y + group > height_) || (b.pageBreakBefore && y > 0)) {
        pages.emplace_back();
        y = 0;
        // A table row that opens a page gets its table's head painted above it.
        if (b.repeatHead) {
          pages.back().push_back({b.repeatHead.get(), y});
          y += b.repeatHead->height;
        }
      }
      // Zero-height blocks add nothing at a page's top and are dropped there.
      if (y == 0 && b.height == 0) continue;
      pages.back().push_back({&b, y});
      y += b.height;
    }
    return pages;
  }

 private:
  static constexpr double kPad = 8;
  double width_, height_;
  std::vector<TBlock> blocks_;
  std::shared_ptr<TBlock> tableHead_;
};

QString Period(const TServiceReport& r) {
  // Without a start date, only the end date is shown.
  if (r.since.empty()) return "по " + Q(r.until);
  return "с " + Q(r.since) + " по " + Q(r.until);
}

QString Amount(const std::optional<double>& v, const char* unit) {
  // A missing measurement prints as a dash.
  if (!v) return "—";
  return Q(AmountText(*v)) + " " + unit;
}

// The title, then label/value rows in which an empty value prints as a dash. The release, project,
// variant and data-source rows appear only with a device; without one, noDeviceText follows as a
// paragraph.
void AddHeader(TReportLayout& L, const TServiceReport& r) {
  L.Paragraph("Сервисный отчёт", Title());
  L.Space(kGap);
  const std::vector<double> cols{0.3, 0.7};
  const auto line = [&](const char* label, const std::string& value) {
    L.TableRow(cols, {{label, Small()}, {value.empty() ? "—" : Q(value), BodyBold()}});
  };
  line("АЗС", r.station);
  line("Техник", r.technician);
  L.TableRow(cols, {{"Период", Small()}, {Period(r), BodyBold()}});
  line("Устройство", r.kind.empty() ? std::string() : "Орвекс-" + r.kind);
  line("ID-номер", std::to_string(r.deviceId) + (r.demo ? " (демонстрационное устройство)" : ""));
  if (r.haveDevice) {
    line("Номер релиза", r.release);
    line("Проект", r.project);
    line("Вариант проекта", r.variant);
    line("Данные устройства", r.deviceSource);
  }
  line("Программа", r.programVersion);
  if (!r.haveDevice) {
    L.Space(kGap);
    L.Paragraph(Q(r.noDeviceText), Body());
  }
}

// Adds nothing without a device. Otherwise it shows noConfigText or the configuration picture, and
// the summary table only when no picture was drawn.
void AddConfiguration(TReportLayout& L, const TServiceReport& r) {
  if (!r.haveDevice) return;
  L.Heading("Конфигурация");
  if (!r.noConfigText.empty()) {
    L.Paragraph(Q(r.noConfigText), Body());
  } else if (r.config && !r.config->Sides().empty()) {
    // The page's own picture, at the size of a window that shows every row
    // at full height, scaled to the page's width.
    auto table = r.config;
    // Shared, so the paint closure owns the layout after this function returns.
    auto layout = std::make_shared<TConfigTableLayout>(*table);
    const float rows = static_cast<float>(table->Sides().size());
    // E.g. 2 rows give h = 5 + (10 + 6) * 10 = 165. Scaled to the A4 PDF's 1830-unit width, that
    // is about 2.41 times, so the block is about 397 units tall.
    const float w = 760, h = 5 + (5 * rows + 6) * 10;
    layout->Layout(w, h);
    const double scale = L.Width() / w;
    L.Add({h * scale,
           [table, layout, w, h, scale](QPainter& p, double y) {
             p.save();
             p.translate(0, y);
             // The picture is painted in its own units; the scale maps its 760 onto the page's
             // width, so its 12 and 16 fonts and its frame grow with it.
             p.scale(scale, scale);
             TConfigPaint how;
             how.title = Font(12);
             how.cell = Font(16);
             how.shadows = false;
             // The printed picture is white where the page is grey.
             PaintConfigTable(p, *table, *layout, QRectF(0, 0, w, h), how);
             p.setPen(QPen(Qt::black, 1));
             p.setBrush(Qt::NoBrush);
             p.drawRect(QRectF(0, 0, w, h));
             p.restore();
           },
           false, nullptr, false});
  }
  if (!r.summary) return;
  // The same condition the picture branch above was taken under.
  const bool drawn = r.noConfigText.empty() && r.config && !r.config->Sides().empty();
  // The picture shows every side's channel, addresses (IFSF too), protocol
  // and nozzles: the table is only for a configuration without a picture.
  if (drawn) return;
  L.Space(kGap);
  const std::vector<double> cols{0.1, 0.1, 0.1, 0.25, 0.1, 0.35};
  L.Table(cols, {"Сторона", "Канал", "Адрес", "Протокол", "IFSF", "Рукава: адреса (выкл. — отключён)"});
  for (const TSideSummary& s : r.summary->sides) {
    QString nozzles;
    for (const TNozzleSummary& n : s.nozzleList) {
      if (!nozzles.isEmpty()) nozzles += ", ";
      // Mode 1 is shown as a bare address; any other mode gets the off mark after its address.
      nozzles += QString::number(n.addr) + (n.mode == 1 ? "" : " выкл.");
    }
    // A negative number prints as a dash.
    const auto num = [](int v) { return v < 0 ? QString("—") : QString::number(v); };
    L.TableRow(cols, {{num(s.num)}, {num(s.channel)}, {num(s.addr)}, {s.protoName.empty() ? "—" : Q(s.protoName)},
                      {s.ifsfAddr.empty() ? "—" : Q(s.ifsfAddr)}, {nozzles.isEmpty() ? "—" : nozzles}});
  }
  L.EndTable();
}

void AddChanges(TReportLayout& L, const TServiceReport& r) {
  L.Heading("Изменения");
  if (r.changes.empty()) {
    L.Paragraph("За период изменений нет", Body());
    return;
  }
  const std::vector<double> head{0.24, 0.41, 0.35};
  // Value rows sit under their change, with an empty first column as a 6% indent.
  const std::vector<double> value{0.06, 0.4, 0.34, 0.2};
  L.Table(head, {"Время", "Операция", "Результат"});
  for (const TReportChange& c : r.changes) {
    L.TableRow(head, {{Q(c.time), BodyBold()}, {Q(c.operation), BodyBold()},
                      {Q(c.result), BodyBold()}},
               !c.values.empty());
    for (std::size_t i = 0; i < c.values.size(); ++i) {
      const TReportValue& v = c.values[i];
      QString change = (v.oldValue.empty() ? QString("—") : Q(v.oldValue)) + " → " + Q(v.newValue);
      if (!v.units.empty()) change += " " + Q(v.units);
      QString mark;
      if (!v.refused.empty()) mark = "отклонено: " + Q(v.refused);
      // The refusal mark and the adjustment mark are joined with "; " when both apply.
      if (v.adjusted) mark += QString(mark.isEmpty() ? "" : "; ") + "под паролем юстировки";
      L.TableRow(value, {{""}, {Q(v.name), Small()}, {change}, {mark, Small()}}, false);
    }
    // One closing row gives the count of values the change left unchanged.
    if (c.unchanged > 0) L.TableRow(value, {{""}, {Q(UnchangedText(c.unchanged)), Small()}, {""}, {""}}, false);
  }
  L.EndTable();
}

void AddFills(TReportLayout& L, const TServiceReport& r) {
  L.Heading("Пробные наливы");
  if (r.fills.empty()) {
    L.Paragraph("За период пробных наливов нет", Body());
    return;
  }
  const std::vector<double> cols{0.2, 0.08, 0.07, 0.12, 0.11, 0.11, 0.12, 0.19};
  L.Table(cols, {"Время", "Сторона", "Рукав", "Доза", "Объём", "Масса", "Сумма", "Окончание"});
  for (const TReportFill& f : r.fills) {
    // A full-tank dose has no amount to show; any other dose is its amount followed by its unit.
    const QString dose = f.doseKind == "полный бак" ? QString("полный бак")
                                                   : Q(AmountText(f.dose)) + " " + Q(f.doseKind);
    L.TableRow(cols, {{Q(f.time), Small()}, {QString::number(f.side)}, {QString::number(f.nozzle)}, {dose},
                      {Amount(f.volume, "л")}, {Amount(f.mass, "кг")}, {Amount(f.sum, "руб.")},
                      {Q(f.ended), Small()}});
  }
  L.EndTable();
}

void AddSnapshots(TReportLayout& L, const TServiceReport& r) {
  L.Heading("Снимки устройства");
  if (r.snapshots.empty()) {
    L.Paragraph("За период снимков нет", Body());
    return;
  }
  const std::vector<double> cols{0.22, 0.33, 0.45};
  L.Table(cols, {"Время", "Файл", "MD5"});
  for (const TReportSnapshot& s : r.snapshots)
    L.TableRow(cols, {{Q(s.time), Small()}, {Q(s.file), Mono()},
                      {s.md5.empty() ? QString("файл не найден") : Q(s.md5), s.md5.empty() ? Small() : Mono()}});
  L.EndTable();
}

void AddSignatures(TReportLayout& L, const TServiceReport& r) {
  const double w = L.Width();
  const QString technician = Q(r.technician);
  const QString station = Q(r.station);
  L.Space(kGap * 4);
  // A fixed 260-unit block after a 160-unit gap, so both signature places move to a new page
  // together. Each place is a label in the left 30%, a signature line from 30% to 65% and a name
  // line from 70% to the edge, with captions 4 units below. The second place starts 140 units
  // below the first.
  L.Add({260,
         [w, technician](QPainter& p, double y) {
           const auto sign = [&](double top, const QString& who, const QString& name) {
             p.setFont(Body());
             p.drawText(QRectF(0, top, 0.3 * w, 60), Qt::AlignLeft | Qt::AlignBottom, who);
             p.setPen(QPen(Qt::black, 2));
             p.drawLine(QPointF(0.3 * w, top + 60), QPointF(0.65 * w, top + 60));
             p.drawLine(QPointF(0.7 * w, top + 60), QPointF(w, top + 60));
             p.setFont(Small());
             p.drawText(QRectF(0.3 * w, top + 64, 0.35 * w, 40), Qt::AlignHCenter | Qt::AlignTop, "подпись");
             p.drawText(QRectF(0.7 * w, top + 64, 0.3 * w, 40), Qt::AlignHCenter | Qt::AlignTop,
                        name.isEmpty() ? QString("фамилия, инициалы") : name);
           };
           sign(y, "Техник", technician);
           sign(y + 140, "Представитель АЗС", QString());
         },
         false, nullptr, false});
}

}  // namespace

int PaintServiceReport(const TServiceReport& r, QPagedPaintDevice& device) {
  QPainter p(&device);
  // A device the painter cannot open gives zero pages, which WriteServiceReportPdf treats as a
  // failure.
  if (!p.isActive()) return 0;
  const QRect full = device.pageLayout().paintRectPixels(device.logicalDpiX());
  // E.g. at 300 dpi, 300 / 25.4 / 10 ≈ 1.18 device pixels per unit. The A4 PDF's 183 by 273 mm
  // paint area becomes 1830 by 2730 units, 2670 of them for content.
  const double scale = device.logicalDpiX() / 25.4 / kUnitsPerMm;  // device pixels per unit
  const double width = full.width() / scale;
  const double height = full.height() / scale - kFooter;

  TReportLayout L(width, height);
  AddHeader(L, r);
  AddConfiguration(L, r);
  AddChanges(L, r);
  AddFills(L, r);
  AddSnapshots(L, r);
  AddSignatures(L, r);
  const auto pages = L.Paginate();

  const QString footerLeft = "Сервисный отчёт · ID " + QString::number(r.deviceId) +
                             (r.station.empty() ? QString() : " · " + Q(r.station)) + " · напечатано " + Q(r.printed);
  for (std::size_t n = 0; n < pages.size(); ++n) {
    // Every page but the first needs newPage; the painter starts on the first page already.
    if (n > 0) device.newPage();
    // The transform is set afresh for each page, so nothing a block left on it carries over.
    p.resetTransform();
    p.scale(scale, scale);
    p.setPen(Qt::black);
    for (const auto& placed : pages[n]) {
      // Pen and brush are reset before each block because a block can leave its own, as a row does
      // with its rule's pen.
      p.setPen(Qt::black);
      p.setBrush(Qt::NoBrush);
      placed.block->paint(p, placed.y);
    }
    p.setPen(QPen(Qt::black, 1));
    p.drawLine(QPointF(0, height + kFooter / 3), QPointF(width, height + kFooter / 3));
    p.setFont(Small());
    const QRectF foot(0, height + kFooter / 3 + 4, width, kFooter);
    const QString pageText = QString("Страница %1 из %2").arg(n + 1).arg(pages.size());
    // A long station name wraps in its own part, never under the page number.
    const double pageWidth = QFontMetricsF(p.font()).horizontalAdvance(pageText);
    p.drawText(QRectF(foot.left(), foot.top(), foot.width() - pageWidth - 40, foot.height()),
               Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, footerLeft);
    p.drawText(foot, Qt::AlignRight | Qt::AlignTop, pageText);
  }
  p.end();
  // Paginate always returns at least one page, so an active painter reports one or more.
  return static_cast<int>(pages.size());
}

bool WriteServiceReportPdf(const TServiceReport& r, const fs::path& file, std::string& error) {
  const auto fail = [&](const std::string& why) {
    error = "Не удалось записать отчёт: " + why;
    return false;
  };
  // Refused before the pages are painted: nothing to wait for.
  if (!IsStandardOutput(file)) {
    // Links are followed so the checks judge the file that will really be written; the first
    // non-empty problem is the one reported.
    const fs::path target = FollowLinks(file);
    for (const std::string& why : {OutputTargetProblem(target), OutputFolderProblem(target)})
      if (!why.empty()) return fail(why);
  }
  QByteArray bytes;
  {
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    QPdfWriter pdf(&out);
    pdf.setTitle("Сервисный отчёт");
    pdf.setCreator(QString::fromStdString(r.programVersion));
    // 300 dpi, with a 15 mm left margin and 12 mm on the other sides: the page geometry worked
    // through in PaintServiceReport.
    pdf.setResolution(300);
    pdf.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(15, 12, 12, 12),
                                  QPageLayout::Millimeter));
    // Zero pages means the painter never became active on the writer.
    if (PaintServiceReport(r, pdf) == 0) return fail("не удалось нарисовать страницы");
  }
  std::string why;
  // The file is not touched until the whole PDF is in memory.
  if (!WriteFileAtomically(file, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), why))
    return fail(why);
  return true;
}

}  // namespace kelmar
