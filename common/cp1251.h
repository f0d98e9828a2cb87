// Windows-1251 text, the code page of single-byte strings on the serial line
// and of the exchange log. Our own table, so the bytes never depend on the
// system's locale or iconv build.
#pragma once

#include <string>
#include <string_view>

namespace kelmar {

// UTF-8 to code page 1251. A character the code page lacks becomes "?"; an
// invalid UTF-8 byte becomes "?" too.
std::string Utf8ToCp1251(std::string_view utf8);

// Code page 1251 to UTF-8. Every byte maps to a character (the one unassigned
// byte, 0x98, to U+0098), so the conversion back gives the same bytes.
std::string Cp1251ToUtf8(std::string_view bytes);

}  // namespace kelmar
