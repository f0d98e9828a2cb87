/*
 * Turns option tables into two kinds of text: plain help rows whose left column is padded by code
 * points, so Cyrillic names line up, and a section-1 roff man page. RoffManPage writes the header,
 * name, synopsis and description, hands option groups to Groups, which writes a subsection per
 * titled group and passes its rows to Entries, and uses Paragraphs for free text. Every piece of
 * caller text goes through Roff before it reaches the page.
 */
#include "apps/program_help.h"

#include "common/text_case.h"

namespace kelmar {

// Each Cyrillic letter is two bytes in UTF-8, so "Устройство" is 20 bytes but 10 columns.
std::size_t TextColumns(const std::string& text) { return Utf8ToCodePoints(text).size(); }

std::string HelpColumns(const std::vector<TOptionHelp>& rows, std::size_t width) {
  std::string out;
  for (const TOptionHelp& r : rows) {
    const std::string left = "  " + r.Shown();
    const std::size_t used = TextColumns(left);
    out += left;
    // The text column starts at width + 2 and needs at least one space before it: with width 20 a
    // 21-character left part pads 1, while a 22-character one moves the text to the next line,
    // indented 22 spaces.
    if (used + 1 > width + 2) out += "\n" + std::string(width + 2, ' ');
    else out += std::string(width + 2 - used, ' ');
    out += r.text + "\n";
  }
  return out;
}

namespace {

// Text as roff prints it: backslashes and hyphens escaped, no line starting
// with a control character.
std::string Roff(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') out += "\\e";
    else if (c == '-') out += "\\-";
    else out += c;
  }
  // \& is roff's zero-width escape, so a leading dot or quote is no longer read as a request.
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
  return out;
}

std::string Paragraphs(const std::vector<std::string>& paragraphs) {
  std::string out;
  for (const std::string& p : paragraphs) {
    // A paragraph of several lines keeps them: examples are commands.
    if (p.find('\n') != std::string::npos) {
      out += ".PP\n.nf\n";
      std::size_t i = 0;
      // Splits at each newline; the <= makes a final newline give one empty output line, since the
      // last find fails and end is clamped to p.size().
      while (i <= p.size()) {
        const std::size_t end = std::min(p.find('\n', i), p.size());
        out += Roff(p.substr(i, end - i)) + "\n";
        i = end + 1;
      }
      out += ".fi\n";
    } else {
      out += ".PP\n" + Roff(p) + "\n";
    }
  }
  return out;
}

std::string Entries(const std::vector<TOptionHelp>& options) {
  std::string out;
  for (const TOptionHelp& o : options) {
    out += ".TP\n\\fB" + Roff(o.names) + "\\fR";
    if (!o.value.empty()) out += " \\fI" + Roff(o.value) + "\\fR";
    out += "\n" + Roff(o.text) + "\n";
  }
  return out;
}

std::string Groups(const std::vector<TOptionGroup>& groups) {
  std::string out;
  for (const TOptionGroup& g : groups) {
    if (!g.title.empty()) out += ".SS " + Roff(g.title) + "\n";
    if (!g.text.empty()) out += ".PP\n" + Roff(g.text) + "\n";
    out += Entries(g.options);
  }
  return out;
}

}  // namespace

std::string RoffManPage(const TManPage& page) {
  std::string upper;
  // Only ASCII letters are raised; other bytes, Cyrillic included, pass through unchanged.
  for (char c : page.program) upper += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  std::string out = ".TH " + upper + " 1 \"\" \"" + Roff(page.program + " " + page.version) +
                    "\" \"Команды пользователя\"\n";
  out += ".SH ИМЯ\n" + Roff(page.program) + " \\- " + Roff(page.summary) + "\n";
  out += ".SH ОБЗОР\n";
  for (std::size_t i = 0; i < page.synopsis.size(); ++i)
    out += std::string(i ? ".br\n" : "") + "\\fB" + Roff(page.program) + "\\fR " + Roff(page.synopsis[i]) + "\n";
  out += ".SH ОПИСАНИЕ\n" + Paragraphs(page.description);
  if (!page.options.empty()) out += ".SH ПАРАМЕТРЫ\n" + Groups(page.options);
  for (const TManPage::TSection& s : page.sections)
    out += ".SH " + Roff(s.title) + "\n" + Paragraphs(s.paragraphs) + Groups(s.groups);
  if (!page.seeAlso.empty()) {
    out += ".SH СМОТРИТЕ ТАКЖЕ\n";
    for (std::size_t i = 0; i < page.seeAlso.size(); ++i)
      out += "\\fB" + Roff(page.seeAlso[i]) + "\\fR(1)" + (i + 1 < page.seeAlso.size() ? ",\n" : "\n");
  }
  return out;
}

}  // namespace kelmar
