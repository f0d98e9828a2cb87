#include "model/blink_field.h"

#include <algorithm>
#include <charconv>

#include "common/cp1251.h"

namespace kelmar {

namespace {

bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t pos = 0;
  for (std::size_t hit; (hit = s.find(from, pos)) != std::string_view::npos; pos = hit + from.size()) {
    out.append(s, pos, hit - pos);
    out.append(to);
  }
  out.append(s, pos);
  return out;
}

// A plain decimal number that fits an int; no sign, no blanks.
bool ToInt(std::string_view s, int& value) {
  if (s.empty()) return false;
  const auto res = std::from_chars(s.data(), s.data() + s.size(), value);
  return res.ec == std::errc() && res.ptr == s.data() + s.size() && s.front() != '-';
}

}  // namespace

int BlinkCharCount(std::string_view text) {
  // Count what goes on the line, so attribute k always belongs to byte k.
  const std::string bytes = Utf8ToCp1251(text);
  return static_cast<int>(std::count_if(bytes.begin(), bytes.end(),
                                        [](char c) { return c != '\r' && c != '\n'; }));
}

TBlinkAttrs ParseBlink(std::string_view field, std::string_view text) {
  TBlinkAttrs r;
  while (!field.empty() && IsBlank(field.front())) field.remove_prefix(1);
  while (!field.empty() && IsBlank(field.back())) field.remove_suffix(1);
  if (field.empty()) return r;

  std::string s = ReplaceAll(field, ",", " ");
  s = ReplaceAll(s, "..", "-");
  while (s.find("  ") != std::string::npos) s = ReplaceAll(s, "  ", " ");
  s = ReplaceAll(s, " - ", "-");

  const int n = BlinkCharCount(text);
  std::vector<std::uint8_t> attrs(static_cast<std::size_t>(n), 0);
  std::size_t pos = 0;
  while (pos <= s.size()) {
    std::size_t end = s.find(' ', pos);
    if (end == std::string::npos) end = s.size();
    const std::string_view part = std::string_view(s).substr(pos, end - pos);
    pos = end + 1;
    // A "," at either end leaves an empty part: nothing to mark.
    if (part.empty()) continue;

    int first = 0, last = 0;
    const std::size_t dash = part.find('-');
    const bool ok = dash == std::string_view::npos
                        ? ToInt(part, first) && ToInt(part, last)
                        : ToInt(part.substr(0, dash), first) && ToInt(part.substr(dash + 1), last);
    if (!ok) {
      r.error = "'" + std::string(part) + "' не является целым числом";
      return r;
    }
    // Clamped to the text: a number past its end must neither write past the
    // attributes nor make a huge range run for ages.
    for (int k = std::max(first, 1); k <= std::min(last, n); ++k) attrs[static_cast<std::size_t>(k - 1)] = 1;
  }

  const auto lastOne = std::find(attrs.rbegin(), attrs.rend(), 1);
  attrs.erase(lastOne.base(), attrs.end());
  r.attrs = std::move(attrs);
  return r;
}

}  // namespace kelmar
