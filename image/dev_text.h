// The text form of a device image (.dev). Its bytes are signed, so the writer
// is our own and fixed to the byte: the declaration, CR LF and TABs before
// every element, attributes in the order they were first set, four escapes.
#pragma once

#include <pugixml.hpp>

#include <string>
#include <string_view>

namespace kelmar {

// Always the first bytes of a written image.
inline constexpr std::string_view kDevDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
// The declaration of UTF-16 images; their signature covers the text with it.
inline constexpr std::string_view kDevDeclarationUtf16 =
    "<?xml version=\"1.0\" encoding=\"utf16\"?>";

// The document's .dev text (UTF-8). Declaration, comment and processing
// instruction nodes are not written; empty text nodes count as absent.
std::string DevText(const pugi::xml_document& doc);

// The four escapes of attribute values and texts: " & < >.
std::string DevEscape(std::string_view text);

// An image nests DEVICE, PARAMETERS, PAR, value, sub: deeper text is no image.
inline constexpr int kMaxDevDepth = 16;

// Parses .dev text into `out` (replacing it). Elements nested deeper than
// kMaxDevDepth are refused. Whitespace-only text between
// elements is dropped; line ends and whitespace inside values are kept as
// they are, so a read document writes the same text again. On failure
// returns false with the user's text in `err` and leaves `out` empty.
bool ParseDevText(std::string_view bytes, pugi::xml_encoding encoding, pugi::xml_document& out,
                  std::string& err);

// True when the bytes contain, anywhere, the UTF-16 little-endian form of
// kDevDeclarationUtf16.
bool HasUtf16Declaration(std::string_view bytes);

// UTF-16 little-endian bytes as UTF-8. Unpaired surrogates and an odd last
// byte become U+FFFD.
std::string Utf16LeToUtf8(std::string_view bytes);

// MD5 digest as 32 lower-case hexadecimal digits.
std::string Md5Hex(std::string_view bytes);
// SHA-256 digest as 64 lower-case hexadecimal digits.
std::string Sha256Hex(std::string_view bytes);

}  // namespace kelmar
