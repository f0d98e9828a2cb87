/*
 * Converts between UTF-8 and code points, and lowers Latin and basic Cyrillic capitals so that
 * texts can be compared without case. Both no-case helpers lower each whole text and then compare
 * or search the results. The file also trims blanks, shortens values for messages at a character
 * boundary, and picks Russian plural forms.
 */
#include "common/text_case.h"

namespace kelmar {

std::u32string Utf8ToCodePoints(std::string_view s) {
  std::u32string out;
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char c = s[i++];
    if (c < 0x80) {
      out += c;
      continue;
    }
    // The lead byte sets how many continuation bytes follow. A stray continuation byte, or a lead
    // byte of 0xF8 and above, gives -1.
    int extra = (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
    char32_t cp = extra == 1 ? c & 0x1F : extra == 2 ? c & 0x0F : c & 0x07;
    bool ok = extra > 0;
    for (int k = 0; ok && k < extra; ++k) {
      // A missing or malformed continuation byte turns the sequence into one U+FFFD. That byte is
      // not consumed and is read again as the start of the next character.
      if (i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) ok = false;
      else cp = (cp << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
    }
    out += ok ? cp : U'\uFFFD';
  }
  return out;
}

void AppendUtf8(std::string& out, char32_t cp) {
  // The length is chosen by range. For example, U+0410 is below 0x800 and becomes the bytes 0xD0
  // 0x90.
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string CodePointsToUtf8(std::u32string_view text) {
  std::string out;
  for (char32_t cp : text) AppendUtf8(out, cp);
  return out;
}

std::string LowerUtf8(std::string_view text) {
  std::u32string cps = Utf8ToCodePoints(text);
  for (char32_t& c : cps) {
    // Capital А..Я sit 0x20 below their small forms and Ѐ..Џ sit 0x50 below theirs, so Ё U+0401
    // becomes U+0451. Every other code point is left unchanged.
    if (c >= U'A' && c <= U'Z') c += 0x20;
    else if (c >= 0x0410 && c <= 0x042F) c += 0x20;  // А..Я
    else if (c >= 0x0400 && c <= 0x040F) c += 0x50;  // Ѐ..Џ, Ё among them
  }
  return CodePointsToUtf8(cps);
}

bool EqualsNoCase(std::string_view a, std::string_view b) { return LowerUtf8(a) == LowerUtf8(b); }

bool ContainsNoCase(std::string_view haystack, std::string_view needle) {
  return LowerUtf8(haystack).find(LowerUtf8(needle)) != std::string::npos;
}

std::string Trim(std::string_view text, std::string_view blanks) {
  const auto b = text.find_first_not_of(blanks);
  if (b == std::string_view::npos) return std::string();
  // find_last_not_of cannot fail here, because a non-blank character exists at b.
  return std::string(text.substr(b, text.find_last_not_of(blanks) - b + 1));
}

std::string ShortValueText(std::string_view value) {
  constexpr std::size_t kShown = 40;
  if (value.size() <= kShown) return std::string(value);
  // Backing off over continuation bytes leaves cut on a lead byte, so only whole characters are
  // kept. If byte 40 is the second byte of a two-byte letter, 40 bytes are kept and that letter is
  // dropped.
  std::size_t cut = kShown;
  while (cut > 0 && (static_cast<unsigned char>(value[cut]) & 0xC0) == 0x80) --cut;  // not inside a character
  return std::string(value.substr(0, cut)) + "...";
}

const char* PluralWord(std::int64_t n, const char* one, const char* few, const char* many) {
  // Only the last two digits decide the form: 111 gives tens 11 and so the many form, while 122
  // gives ones 2 and so the few form.
  const std::int64_t tens = (n < 0 ? -n : n) % 100, ones = tens % 10;
  if (tens >= 11 && tens <= 14) return many;
  if (ones == 1) return one;
  if (ones >= 2 && ones <= 4) return few;
  return many;
}

const char* ValuesWord(std::size_t n) {
  // Reducing modulo 100 first keeps the cast within int64 range for any size_t.
  return PluralWord(static_cast<std::int64_t>(n % 100), "значение", "значения", "значений");
}

}  // namespace kelmar
