/*
 * Writes a pugixml document as device image text and reads such text back. DevText puts the fixed
 * declaration first and writes each top-level element through an iterative walk. That walk starts
 * every open tag on a new CRLF line indented by tabs, escapes text and attribute values with
 * DevEscape, and drops comments and empty texts. ParseDevText parses with kParseOptions, refuses
 * documents nested deeper than kMaxDevDepth, and resets the document on any failure. Helpers find
 * the UTF-16LE form of the declaration, convert UTF-16LE bytes to UTF-8, and give MD5 and SHA-256
 * digests as lowercase hex.
 */
#include "image/dev_text.h"

#include <algorithm>

#include "common/text_case.h"

#include <openssl/evp.h>

#include <cstdint>
#include <stdexcept>

namespace kelmar {
namespace {

// No line-end or attribute whitespace conversion: a value holding CR LF or
// TAB must read back unchanged, or a saved image would fail its own check.
// A whitespace-only text that is an element's only child is a value, not
// indentation, so it is kept.
constexpr unsigned kParseOptions =
    pugi::parse_cdata | pugi::parse_escapes | pugi::parse_ws_pcdata_single;

// Empty text nodes count as absent, so an element whose only child is an empty text is written as
// self-closing.
bool IsText(const pugi::xml_node& n) {
  const auto t = n.type();
  return (t == pugi::node_pcdata || t == pugi::node_cdata) && *n.value() != '\0';
}

bool IsWritten(const pugi::xml_node& n) { return n.type() == pugi::node_element || IsText(n); }

// Skips every sibling that is neither an element nor a non-empty text, such as a comment, and
// returns a null node at the end.
pugi::xml_node NextWritten(pugi::xml_node n) {
  do n = n.next_sibling();
  while (n && !IsWritten(n));
  return n;
}

pugi::xml_node FirstWritten(const pugi::xml_node& parent) {
  pugi::xml_node n = parent.first_child();
  return !n || IsWritten(n) ? n : NextWritten(n);
}

// Depth 2 gives "\r\n\t\t". Because every open tag begins with this, even the first element starts
// on the line after the declaration.
void AppendNewLine(std::string& out, int depth) {
  out += "\r\n";
  out.append(static_cast<std::size_t>(depth), '\t');
}

// The tag is left open; the caller adds '>' or '/>'.
void AppendOpenTag(std::string& out, const pugi::xml_node& el, int depth) {
  AppendNewLine(out, depth);
  out += '<';
  out += el.name();
  for (const pugi::xml_attribute& a : el.attributes()) {
    out += ' ';
    out += a.name();
    out += "=\"";
    out += DevEscape(a.value());
    out += '"';
  }
}

// The closing tag goes on its own line after several children or after an
// element child; a single text stays on the tag's line.
void AppendCloseTag(std::string& out, const pugi::xml_node& el, int depth) {
  const pugi::xml_node first = FirstWritten(el);
  // This is called only for elements that have a written child, so first is never null. <a>x</a>
  // stays on one line, while <a><b/></a> and <a>x<b/></a> close on a new line.
  if (first.type() == pugi::node_element || NextWritten(first)) AppendNewLine(out, depth);
  out += "</";
  out += el.name();
  out += '>';
}

// Iterative, so a deeply nested document cannot exhaust the stack.
void AppendTree(std::string& out, const pugi::xml_node& top) {
  pugi::xml_node cur = top;
  int depth = 0;
  while (true) {
    if (cur.type() != pugi::node_element) {
      // Text is written where it stands, with no line break or indentation added around it.
      out += DevEscape(cur.value());
    } else {
      AppendOpenTag(out, cur, depth);
      if (const pugi::xml_node first = FirstWritten(cur)) {
        out += '>';
        cur = first;
        ++depth;
        continue;
      }
      out += "/>";
    }
    while (true) {
      // The walk stops at top so that its siblings are not written; DevText walks the top level
      // itself.
      if (cur == top) return;
      if (const pugi::xml_node next = NextWritten(cur)) {
        cur = next;
        break;
      }
      // Climbing out of the last child closes its parent at the parent's depth.
      cur = cur.parent();
      --depth;
      AppendCloseTag(out, cur, depth);
    }
  }
}

// The deepest nesting of the document, walked without recursion.
int Depth(const pugi::xml_document& doc) {
  int depth = 0, deepest = 0;
  pugi::xml_node cur = doc.first_child();
  while (cur) {
    if (cur.first_child()) {
      cur = cur.first_child();
      // Every node counts as a level, text included: in <a><b>x</b></a>, a is at 0, b at 1 and x
      // at 2.
      deepest = std::max(deepest, ++depth);
      continue;
    }
    while (cur && !cur.next_sibling()) {
      cur = cur.parent();
      --depth;
      // Climbing back to the document node means the walk is finished.
      if (cur == doc) return deepest;
    }
    if (cur) cur = cur.next_sibling();
  }
  return deepest;
}

// An ASCII character followed by a zero byte is its little-endian UTF-16 form: "<?" becomes
// '<',0,'?',0.
std::string Utf16LeBytes(std::string_view ascii) {
  std::string out;
  for (char c : ascii) {
    out += c;
    out += '\0';
  }
  return out;
}

}  // namespace

// Only the four listed characters are escaped. An apostrophe passes as it is, which values inside
// double quotes allow.
std::string DevEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '"': out += "&quot;"; break;
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string DevText(const pugi::xml_document& doc) {
  // Only the document's element children are written, and the declaration is always
  // kDevDeclaration whatever the document held.
  std::string out(kDevDeclaration);
  for (const pugi::xml_node& n : doc.children())
    if (n.type() == pugi::node_element) AppendTree(out, n);
  return out;
}

bool ParseDevText(std::string_view bytes, pugi::xml_encoding encoding, pugi::xml_document& out,
                  std::string& err) {
  const pugi::xml_parse_result r = out.load_buffer(bytes.data(), bytes.size(), kParseOptions,
                                                   encoding);
  if (r) {
    // Depth is checked only after a successful parse. On either failure out is reset, so a caller
    // never receives a partial document.
    if (Depth(out) <= kMaxDevDepth) return true;
    err = "Слишком глубокая вложенность элементов (больше " + std::to_string(kMaxDevDepth) + ")";
    out.reset();
    return false;
  }
  // The reader's own English message is for developers, not for the user.
  err = "Файл не является документом XML: ошибка в позиции " + std::to_string(r.offset);
  out.reset();
  return false;
}

bool HasUtf16Declaration(std::string_view bytes) {
  // The pattern is built once, and the declaration may stand anywhere in bytes, not only at the
  // start.
  static const std::string pattern = Utf16LeBytes(kDevDeclarationUtf16);
  return bytes.find(pattern) != std::string_view::npos;
}

std::string Utf16LeToUtf8(std::string_view bytes) {
  constexpr std::uint32_t kReplacement = 0xFFFD;
  std::string out;
  out.reserve(bytes.size());
  const auto unit = [&](std::size_t i) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
  };
  std::size_t i = 0;
  for (; i + 1 < bytes.size(); i += 2) {
    const std::uint32_t u = unit(i);
    if (u < 0xD800 || u > 0xDFFF) {
      AppendUtf8(out, u);
      continue;
    }
    const bool high = u < 0xDC00;
    // i + 3 < size checks that both bytes of the next unit exist; otherwise next is 0 and the
    // surrogate is replaced.
    const std::uint32_t next = i + 3 < bytes.size() ? unit(i + 2) : 0;
    if (high && next >= 0xDC00 && next <= 0xDFFF) {
      // A high surrogate followed by a low one forms one code point: D83D DE00 gives 0x10000 +
      // (0x3D << 10) + 0x200 = 0x1F600. The extra i += 2, together with the loop's step, consumes
      // both units.
      AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (next - 0xDC00));
      i += 2;
    } else {
      // A low surrogate that comes first, or a high one with no low after it, becomes U+FFFD.
      AppendUtf8(out, kReplacement);
    }
  }
  // An odd trailing byte becomes one U+FFFD.
  if (i < bytes.size()) AppendUtf8(out, kReplacement);
  return out;
}

namespace {

// Each digest byte becomes two lowercase hex digits, so MD5 gives 32 characters and SHA-256 gives
// 64; a failing EVP_Digest throws std::runtime_error.
std::string DigestHex(std::string_view bytes, const EVP_MD* md) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &len, md, nullptr) != 1)
    throw std::runtime_error("digest failed");
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < len; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 0x0F];
  }
  return out;
}

}  // namespace

std::string Md5Hex(std::string_view bytes) { return DigestHex(bytes, EVP_md5()); }

std::string Sha256Hex(std::string_view bytes) { return DigestHex(bytes, EVP_sha256()); }

}  // namespace kelmar
