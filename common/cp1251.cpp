/*
 * Converts text between UTF-8 and Windows-1251 through a fixed table, with no locale involved.
 * ByteToCodePoint maps each byte to exactly one code point: ASCII to itself, 0xC0..0xFF by
 * arithmetic, and 0x80..0xBF through kHigh. For the reverse direction, a map from code point back
 * to byte is built once for the 128 high bytes, and each decoded code point is looked up in it,
 * with '?' written where none matches.
 */
#include "common/cp1251.h"

#include "common/text_case.h"

#include <array>
#include <cstdint>
#include <unordered_map>

namespace kelmar {
namespace {

// Code points of the bytes 0x80..0xBF; 0xC0..0xFF are U+0410..U+044F.
constexpr std::array<char16_t, 64> kHigh = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  // B8
};

// Three ranges. Below 0x80 the byte is its own code point. 0xC0..0xFF is a run of 64 consecutive
// code points, e.g. 0xC5 gives 0x0410 + 5 = 0x0415. The 64 bytes between index kHigh from 0, so
// 0x85 reads kHigh[5].
char32_t ByteToCodePoint(unsigned char b) {
  if (b < 0x80) return b;
  if (b >= 0xC0) return 0x0410 + (b - 0xC0);
  return kHigh[b - 0x80];
}

const std::unordered_map<char32_t, char>& ReverseTable() {
  // A function-local static, so it is built once, on the first call, even with several threads.
  // Only bytes 0x80..0xFF are entered, because ASCII is handled before the lookup. emplace keeps
  // the first byte if two bytes share a code point.
  static const auto table = [] {
    std::unordered_map<char32_t, char> m;
    for (int b = 0x80; b <= 0xFF; ++b) m.emplace(ByteToCodePoint(static_cast<unsigned char>(b)), static_cast<char>(b));
    return m;
  }();
  return table;
}

}  // namespace

std::string Utf8ToCp1251(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  const auto& rev = ReverseTable();
  for (const char32_t cp : Utf8ToCodePoints(utf8)) {
    // ASCII skips the map, which holds only the high bytes.
    if (cp < 0x80) {
      out += static_cast<char>(cp);
      continue;
    }
    const auto it = rev.find(cp);
    out += it == rev.end() ? '?' : it->second;
  }
  return out;
}

std::string Cp1251ToUtf8(std::string_view bytes) {
  std::string out;
  // Each high byte becomes a code point of at least 0x80 and at most 0xFFFF, so two or three UTF-8
  // bytes. Doubling is a starting reservation, not a bound.
  out.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) AppendUtf8(out, ByteToCodePoint(b));
  return out;
}

}  // namespace kelmar
