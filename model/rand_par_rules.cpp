#include "model/rand_par_rules.h"

#include <stdexcept>

#include "common/cp1251.h"
#include "common/text_case.h"

namespace kelmar {

namespace {

bool IsBlank(std::string_view s) { return Trim(s).empty(); }

// A quoted string ends at the next quote and loses its trailing blanks on the
// way back; such a string goes as the hex of its single-byte text instead.
std::string StringLine(const std::string& text) {
  const bool quotable = text.find('\'') == std::string::npos && (text.empty() || text.back() != ' ');
  if (quotable) return "'" + text + "'";
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string line = "\"";
  for (unsigned char b : Utf8ToCp1251(text)) {
    line += kHex[b >> 4];
    line += kHex[b & 0x0F];
  }
  return line + "\"";
}

std::string ValueLine(const TorxValue& v) {
  switch (orxValueKind(v)) {
    case TorxValueKind::String: return StringLine(v.AsString());
    case TorxValueKind::Number:
      // The grammar reads "True" as no number: a Boolean goes as 1 or 0.
      if (v.Type() == varBoolean) return v.AsInt() ? "1" : "0";
      return orxNumberOrStringText(v);
    default: return orxValueToStr(v);
  }
}

// n of a line "m<n>", or 0 when the line is no skip of several fields.
int SkipRun(std::string_view line) {
  const std::string t = Trim(line);
  if (t.size() < 2 || t[0] != 'm') return 0;
  std::int32_t n = 0;
  return orxTryParseInt32(std::string_view(t).substr(1), n) && n >= 1 ? n : 0;
}

}  // namespace

std::optional<TorxValue> RandParAddress(std::string_view text) {
  try {
    return orxRegFromStr(text);
  } catch (const std::invalid_argument&) {
    return std::nullopt;
  }
}

std::vector<std::string> RandParLines(const std::vector<TorxValue>& values) {
  std::vector<std::string> lines;
  int skipped = 0;
  for (const TorxValue& v : values) {
    if (orxValueKind(v) == TorxValueKind::Skip) {
      skipped += orxSkipCount(v);
      continue;
    }
    if (skipped == 1) lines.emplace_back();
    else if (skipped >= 2) lines.push_back("m" + std::to_string(skipped));
    skipped = 0;
    lines.push_back(ValueLine(v));
  }
  return lines;
}

std::vector<int> RandParTags(const std::vector<std::string>& lines) {
  std::vector<int> tags;
  int tag = 1;
  for (const std::string& line : lines) {
    tags.push_back(tag);
    const int run = SkipRun(line);
    tag += run > 0 ? run : 1;
  }
  return tags;
}

std::string RandParGutterLabel(const std::vector<int>& tags, std::size_t i) {
  const std::string own = std::to_string(tags.at(i));
  if (i + 1 < tags.size() && tags[i + 1] - tags[i] >= 2) return own + "-" + std::to_string(tags[i + 1] - 1);
  return own;
}

std::optional<std::string> RandParWriteLine(const TorxValue& reg, const std::vector<std::string>& lines) {
  std::size_t end = lines.size();
  while (end > 0 && IsBlank(lines[end - 1])) --end;
  if (end == 0) return std::nullopt;
  std::string cmd = "C2 R" + orxRegToStr(reg);
  for (std::size_t i = 0; i < end; ++i) cmd += " " + (IsBlank(lines[i]) ? std::string("m") : lines[i]);
  return cmd;
}

}  // namespace kelmar
