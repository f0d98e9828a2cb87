// Case-insensitive comparison of UTF-8 texts in Latin and Cyrillic, which is
// what user texts and database names here are written in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kelmar {

std::string LowerUtf8(std::string_view text);
bool EqualsNoCase(std::string_view a, std::string_view b);
bool ContainsNoCase(std::string_view haystack, std::string_view needle);

// The text without the blank characters around it.
std::string Trim(std::string_view text, std::string_view blanks = " \t\r\n");

// A value for a message: at most 40 bytes of it, cut between characters,
// and "..." after a cut.
std::string ShortValueText(std::string_view value);

// The Russian word form after the number n: one (1, 21), few (2-4, 22-24),
// many (5-20, 11-14, 25...).
const char* PluralWord(std::int64_t n, const char* one, const char* few, const char* many);
// "значение", "значения", "значений" after n.
const char* ValuesWord(std::size_t n);

// Appends one code point in UTF-8.
void AppendUtf8(std::string& out, char32_t cp);

// Code points of a UTF-8 text, and back; invalid bytes become U+FFFD.
std::u32string Utf8ToCodePoints(std::string_view text);
std::string CodePointsToUtf8(std::u32string_view text);

}  // namespace kelmar
