/*
 * Checks the text form of device images: the hex MD5 digest, the writer DevText, the reader
 * ParseDevText and the UTF-16 helpers. Reading and writing are tested together through
 * Reserialised, which parses a text and writes the document back. Text already in the written form
 * must come back byte for byte, while layout between elements is rebuilt after kDevDeclaration
 * with CRLF line ends and one TAB per level. Documents built directly in the DOM cover node shapes
 * the parser never gives, and the UTF-16 tests fix declaration detection and decoding with
 * replacement characters.
 */
#include "image/dev_text.h"

#include <gtest/gtest.h>

#include <string>

namespace kelmar {
namespace {

// The declaration DevText writes first; every expected output begins with it.
const std::string kDecl(kDevDeclaration);

// Parses with encoding detection, then writes the document back; a parse failure reports the
// reader's message together with the input.
std::string Reserialised(const std::string& text) {
  pugi::xml_document doc;
  std::string err;
  EXPECT_TRUE(ParseDevText(text, pugi::encoding_auto, doc, err)) << err << "\n" << text;
  return DevText(doc);
}

TEST(Md5Hex, Rfc1321Vectors) {
  const std::pair<std::string, const char*> cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  // Digests are 32 lowercase hex characters; the empty input is included.
  for (const auto& [text, digest] : cases) EXPECT_EQ(Md5Hex(text), digest) << text;
}

// Texts already in the written form: reading and writing them again must give
// the same bytes, or a saved image would not verify.
TEST(DevText, WrittenFormReadsBackUnchanged) {
  const char* const cases[] = {
      "\r\n<A/>",
      "\r\n<A>text</A>",
      "\r\n<A>\r\n\t<B/>\r\n</A>",
      "\r\n<A>\r\n\t<B x=\"1\">v</B>\r\n\t<C/>\r\n</A>",
      "\r\n<A z=\"1\" a=\"2\" m=\"3\"/>",
      // escapes both ways; "'" and non-ASCII stay literal
      "\r\n<A q=\"&quot;&amp;&lt;&gt;'\">&quot;&amp;&lt;&gt;' Колонка №1</A>",
      // line ends, TABs and blanks inside values are data, not layout
      "\r\n<A v=\"x\r\ny\tz\">line1\r\nline2\t</A>",
      "\r\n<A v=\"  \"> </A>",
      "\r\n<A>\r\n\t<B>\r\n\t\t<C>\r\n\t\t\t<D/>\r\n\t\t</C>\r\n\t</B>\r\n</A>",
  };
  for (const char* body : cases) EXPECT_EQ(Reserialised(kDecl + body), kDecl + body) << body;
}

TEST(DevText, LayoutBetweenElementsIsNotKept) {
  const std::string text =
      "<?xml version=\"1.0\"?>\n<A>\n  <B>t</B>\n  <C>\n    <D/>\n  </C>\n</A>\n";
  // The input's own declaration, its LF line ends and its two-space indents are all dropped in
  // favour of kDecl, CRLF and TABs.
  EXPECT_EQ(Reserialised(text),
            kDecl + "\r\n<A>\r\n\t<B>t</B>\r\n\t<C>\r\n\t\t<D/>\r\n\t</C>\r\n</A>");
}

// Built directly in the DOM, where shapes arise that parsing never gives.
TEST(DevText, ClosingTagRule) {
  pugi::xml_document doc;
  pugi::xml_node root = doc.append_child("R");
  pugi::xml_node text_then_el = root.append_child("M");
  text_then_el.append_child(pugi::node_pcdata).set_value("t");
  // Text followed by an element: the text stays on the opening tag's line, the element goes one
  // level deeper on the next line, and the closing tag gets a line of its own.
  text_then_el.append_child("E");
  pugi::xml_node two_texts = root.append_child("T");
  two_texts.append_child(pugi::node_pcdata).set_value("a");
  // Plain text and CDATA are written as one escaped text, ab&lt;, with the closing tag on its own
  // line.
  two_texts.append_child(pugi::node_cdata).set_value("b<");
  pugi::xml_node empty_text = root.append_child("N");
  // An element whose only text is empty is written self-closing.
  empty_text.append_child(pugi::node_pcdata).set_value("");
  // Comments are dropped on writing.
  root.append_child(pugi::node_comment).set_value("not written");
  EXPECT_EQ(DevText(doc), kDecl +
                              "\r\n<R>"
                              "\r\n\t<M>t\r\n\t\t<E/>\r\n\t</M>"
                              "\r\n\t<T>ab&lt;\r\n\t</T>"
                              "\r\n\t<N/>"
                              "\r\n</R>");
}

TEST(ParseDevText, MalformedGivesReaderMessageAndEmptyDocument) {
  for (const std::string text : {"", "<A>", "<A></B>", "not xml at all", "<A x=1/>"}) {
    pugi::xml_document doc;
    // A child is planted first so the test can see a failed parse empty the document instead of
    // leaving it as it was.
    doc.append_child("old");
    std::string err;
    EXPECT_FALSE(ParseDevText(text, pugi::encoding_auto, doc, err)) << text;
    EXPECT_FALSE(err.empty()) << text;
    EXPECT_FALSE(doc.first_child()) << text;
  }
}

TEST(Utf16, DeclarationFoundAnywhereOnlyInUtf16Form) {
  // Widens ASCII to UTF-16LE by following each byte with a zero byte.
  auto utf16 = [](std::string_view ascii) {
    std::string out;
    for (char c : ascii) out += {c, '\0'};
    return out;
  };
  const std::string decl(kDevDeclarationUtf16);
  EXPECT_TRUE(HasUtf16Declaration(utf16(decl)));
  // A BOM and leading blanks before the declaration still count.
  EXPECT_TRUE(HasUtf16Declaration("\xFF\xFE" + utf16("  " + decl + "<A/>")));
  EXPECT_FALSE(HasUtf16Declaration(decl));  // the same text in UTF-8
  // The UTF-16 form of the UTF-8 declaration does not count either.
  EXPECT_FALSE(HasUtf16Declaration(utf16(std::string(kDevDeclaration))));
}

TEST(Utf16, DecodesToUtf8) {
  using namespace std::string_literals;
  // Input is little-endian; each broken unit becomes U+FFFD, EF BF BD in UTF-8, while a following
  // good unit, such as the A after the lone high surrogate, still decodes normally.
  const std::pair<std::string, std::string> cases[] = {
      {"A\0"s, "A"},
      {"\x1A\x04"s, "\xD0\x9A"},                  // К
      {"\x16\x21"s, "\xE2\x84\x96"},              // №
      {"\x3D\xD8\x00\xDE"s, "\xF0\x9F\x98\x80"},  // U+1F600 by a surrogate pair
      {"\x00\xDE"s, "\xEF\xBF\xBD"},              // lone low surrogate
      {"\x3D\xD8" "A\0"s, "\xEF\xBF\xBD" "A"},     // high surrogate without low
      {"A\0B"s, "A\xEF\xBF\xBD"},                 // odd last byte
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(Utf16LeToUtf8(in), out);
}

}  // namespace
}  // namespace kelmar
