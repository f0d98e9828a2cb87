/*
 * Holds a device image as one pugixml document and converts it to and from the signed .dev file.
 * The helpers find or create sections, sides, "PAR" records under PARAMETERS and "par" code
 * records under the root. Several getters append missing elements, so a read can change the
 * document. SaveToFile round-trips the tree through its own text, hashes that text without "Sign",
 * stores the hash on the live root and writes a re-read of the signed copy. LoadFromFile converts
 * UTF-16 images, checks side and nozzle counts, adopts the document, strips "Sign" and compares
 * the MD5 of the rewritten text with it.
 */
#include "image/xml_tree.h"

#include <charconv>
#include <stdexcept>
#include <system_error>

#include "common/device_counts.h"
#include "common/file_checks.h"
#include "common/user_error_text.h"
#include "image/dev_text.h"

namespace kelmar {
namespace {

// Clear appends this root; a loaded document keeps whatever root its file had.
constexpr const char* kRootName = "DEVICE";
// Both SaveToFile and LoadFromFile remove this attribute before hashing, so the signature never
// covers itself.
constexpr const char* kSignAttr = "Sign";

// Codes of the "par" records directly under the root that hold the identity fields, looked up
// through GetValueByCode and SetValueByCode.
constexpr std::string_view kCodeID = "-1";
constexpr std::string_view kCodeProto = "-6";
constexpr std::string_view kCodeDevType = "-7";
constexpr std::string_view kCodeAllowFueling = "-8";


// DevText does not write declaration nodes, so this node never enters the signed text; it is
// prepended so that it precedes the root.
void AddStandardDeclaration(pugi::xml_document& doc) {
  pugi::xml_node decl = doc.prepend_child(pugi::node_declaration);
  decl.append_attribute("version") = "1.0";
  decl.append_attribute("encoding") = "UTF-8";
}

// Copies the matches into a vector so callers can index them and remove nodes from the document
// while still holding the list.
std::vector<pugi::xml_node> ChildrenNamed(const pugi::xml_node& parent, const char* name) {
  std::vector<pugi::xml_node> out;
  for (const pugi::xml_node& n : parent.children(name)) out.push_back(n);
  return out;
}

// Only the first match is used, and a miss appends an empty element, so reads through this helper
// can grow the document.
pugi::xml_node FirstOrAppend(pugi::xml_node parent, const std::string& name) {
  pugi::xml_node n = parent.child(name.c_str());
  return n ? n : parent.append_child(name.c_str());
}

pugi::xml_node FindCodeRecord(const pugi::xml_node& parent, const char* element,
                              std::string_view code) {
  // pugixml compares names and values case-sensitively, so "PAR" and "par" records are separate;
  // the std::string supplies the terminating zero that string_view lacks.
  return parent.find_child_by_attribute(element, "code", std::string(code).c_str());
}

// A variant as text: nothing for empty and null, the ordinary text otherwise.
std::string ValueText(const TorxValue& v) {
  if (v.IsEmpty() || v.IsNull()) return std::string();
  return orxValueToStr(v);
}

// Base-10 from_chars accepts a leading '-' but not '+' or blanks. Range is checked first, so
// "99999999999999999999" gives out_of_range and not invalid_argument, while "" or "12x" give
// invalid_argument.
std::int64_t ParseInt64(const std::string& text) {
  std::int64_t v = 0;
  const char* end = text.data() + text.size();
  const auto [p, ec] = std::from_chars(text.data(), end, v);
  if (ec == std::errc::result_out_of_range)
    throw std::out_of_range("'" + text + "' is out of the 64-bit integer range");
  if (text.empty() || ec != std::errc() || p != end)
    throw std::invalid_argument("'" + text + "' is not a valid integer value");
  return v;
}

// Only ASCII A–Z are folded; every other byte must match exactly.
bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// "True"/"False" in any case, or a number (non-zero is true); else dflt.
bool ParseBool(std::string_view text, bool dflt) {
  if (EqualsNoCase(text, "true")) return true;
  if (EqualsNoCase(text, "false")) return false;
  // A leading '-' and exponents are accepted, so "-1" is true and "0.0" false; blanks or a '+'
  // fall back to dflt.
  double v = 0;
  const char* end = text.data() + text.size();
  const auto [p, ec] = std::from_chars(text.data(), end, v);
  if (text.empty() || ec != std::errc() || p != end) return dflt;
  return v != 0;
}

// Only the first hit is replaced. The declaration heads the text, so value text holding the same
// bytes stays untouched.
std::string ReplaceFirst(std::string text, std::string_view from, std::string_view to) {
  const auto pos = text.find(from);
  if (pos != std::string::npos) text.replace(pos, from.size(), to);
  return text;
}

bool EnsureDirectory(const std::filesystem::path& dir) {
  // A bare file name has an empty parent, which means the current directory and needs nothing
  // created.
  if (dir.empty()) return true;
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  // False when creation failed or the path exists but is not a directory.
  return !ec && std::filesystem::is_directory(dir, ec);
}

// No kind has more sides, or more nozzles on a side, than the device counts.
bool WithinDeviceCounts(const pugi::xml_document& doc, std::string& err) {
  int sides = 0;
  // Counting stops at the first overflow, so an oversized image is refused without walking the
  // rest of it; sides are named by 1-based position.
  for (const pugi::xml_node side : doc.document_element().children("SIDE")) {
    if (++sides > kMaxSides) {
      err = "В образе больше " + std::to_string(kMaxSides) + " сторон";
      return false;
    }
    int nozzles = 0;
    for ([[maybe_unused]] const pugi::xml_node n : side.children("Nozzle"))
      if (++nozzles > kMaxNozzlesPerSide) {
        err = "В образе у стороны " + std::to_string(sides) + " больше " + std::to_string(kMaxNozzlesPerSide) +
              " рукавов";
        return false;
      }
  }
  return true;
}

// The root's "Sign" (empty when absent), removed from the root.
std::string TakeSign(pugi::xml_node root) {
  // A missing attribute is a null attribute: value() gives "" and removing it changes nothing.
  const pugi::xml_attribute a = root.attribute(kSignAttr);
  std::string sign = a.value();
  root.remove_attribute(a);
  return sign;
}

}  // namespace

void SetElementText(pugi::xml_node el, std::string_view text) {
  // Child elements go as well, so the element never ends up holding text and elements together.
  el.remove_children();
  if (!text.empty()) el.append_child(pugi::node_pcdata).set_value(std::string(text).c_str());
}

void SetAttribute(pugi::xml_node el, std::string_view name, std::string_view value) {
  const std::string n(name);
  pugi::xml_attribute a = el.attribute(n.c_str());
  if (!a) a = el.append_attribute(n.c_str());
  // The std::string copy supplies the terminating zero that string_view does not guarantee.
  a.set_value(std::string(value).c_str());
}

TXmlTree::TXmlTree() { Clear(); }

// After reset the document is empty and Root() is null until DEVICE is appended.
void TXmlTree::Clear() {
  fXml.reset();
  AddStandardDeclaration(fXml);
  fXml.append_child(kRootName);
}

pugi::xml_node TXmlTree::Section(std::string_view name) {
  return FirstOrAppend(Root(), std::string(name));
}

std::vector<pugi::xml_node> TXmlTree::Sides() const { return ChildrenNamed(Root(), "SIDE"); }

pugi::xml_node TXmlTree::Side(int sideNo) const {
  for (const pugi::xml_node& side : Root().children("SIDE")) {
    std::int32_t num = 0;
    // A side whose "num" does not parse is passed over.
    if (orxTryParseInt32(side.attribute("num").value(), num) && num == sideNo) return side;
  }
  return pugi::xml_node();
}

std::vector<pugi::xml_node> TXmlTree::Nozzles(pugi::xml_node side) {
  return ChildrenNamed(side, "Nozzle");
}

// Section creates PARAMETERS when it is missing, so even listing can add it.
std::vector<pugi::xml_node> TXmlTree::Params() {
  return ChildrenNamed(Section("PARAMETERS"), "PAR");
}

pugi::xml_node TXmlTree::ParByCode(std::string_view code) {
  pugi::xml_node params = Section("PARAMETERS");
  if (pugi::xml_node par = FindCodeRecord(params, "PAR", code)) return par;
  // The new record goes last and carries only its "code".
  pugi::xml_node par = params.append_child("PAR");
  SetAttribute(par, "code", code);
  return par;
}

std::vector<pugi::xml_node> TXmlTree::ParValues(pugi::xml_node par) {
  return ChildrenNamed(par, "value");
}

void TXmlTree::AddEmptyValue(pugi::xml_node par, const TorxValue& addr) {
  SetAttribute(par.append_child("value"), "addr", orxRegToStr(addr));
}

std::string TXmlTree::GetValueByCode(pugi::xml_node rootNode, std::string_view code,
                                     std::string_view valueSfx) {
  // The lookup is on lower-case "par", so "PAR" records under PARAMETERS never match.
  const pugi::xml_node par = FindCodeRecord(RootOr(rootNode), "par", code);
  if (!par) return std::string();
  // Even a pure read appends an empty "value"+valueSfx (for example "value2") when the record
  // lacks one, and that element then enters the next signed text.
  return FirstOrAppend(par, "value" + std::string(valueSfx)).text().get();
}

void TXmlTree::SetValueByCode(pugi::xml_node rootNode, std::string_view code,
                              const TorxValue& value, std::string_view desc,
                              std::string_view valueSfx) {
  pugi::xml_node parent = RootOr(rootNode);
  pugi::xml_node par = FindCodeRecord(parent, "par", code);
  if (!par) {
    par = parent.append_child("par");
    SetAttribute(par, "code", code);
  }
  // An empty desc keeps any description that is already there.
  if (!desc.empty()) SetAttribute(par, "desc", desc);
  // An empty or null variant leaves the value element present but without text.
  SetElementText(FirstOrAppend(par, "value" + std::string(valueSfx)), ValueText(value));
}

std::int64_t TXmlTree::ID() { return ParseInt64(GetValueByCode({}, kCodeID)); }

void TXmlTree::SetID(std::int64_t id) {
  SetValueByCode({}, kCodeID, TorxValue::Int64(id), "DevID");
}

std::string TXmlTree::ProtoName() { return GetValueByCode({}, kCodeProto); }

void TXmlTree::SetProtoName(std::string_view name) {
  SetValueByCode({}, kCodeProto, TorxValue::Str(std::string(name)), "Proto");
}

std::string TXmlTree::DevTypeName() { return GetValueByCode({}, kCodeDevType); }

void TXmlTree::SetDevTypeName(std::string_view name) {
  SetValueByCode({}, kCodeDevType, TorxValue::Str(std::string(name)), "DevType");
}

bool TXmlTree::AllowFueling() { return ParseBool(GetValueByCode({}, kCodeAllowFueling), true); }

void TXmlTree::SetAllowFueling(bool allow) {
  // True is written as -1; ParseBool reads any non-zero number back as true.
  SetValueByCode({}, kCodeAllowFueling, TorxValue::Int(allow ? -1 : 0), "AllowFuelling");
}

bool TXmlTree::SaveToFile(const std::filesystem::path& fn, std::string& err) {
  err.clear();
  try {
    // A device node or a folder must never be replaced by the file.
    if (err = OutputTargetProblem(fn); !err.empty()) return false;
    if (!EnsureDirectory(fn.parent_path())) {
      err = kMsgCantCreateDir;
      return false;
    }
    // The live tree is passed through its own text, so the hash covers exactly what ParseDevText
    // makes of DevText's output.
    pugi::xml_document copy;
    if (!ParseDevText(DevText(fXml), pugi::encoding_utf8, copy, err)) return false;
    // An old signature must not enter the new hash.
    copy.document_element().remove_attribute(kSignAttr);
    const std::string sign = Md5Hex(DevText(copy));
    // The live root gets the signature before the write, so it keeps it even when writing fails.
    SetAttribute(Root(), kSignAttr, sign);
    SetAttribute(copy.document_element(), kSignAttr, sign);
    // Written from a re-read copy, so the file holds exactly what reads back.
    pugi::xml_document reread;
    if (!ParseDevText(DevText(copy), pugi::encoding_utf8, reread, err)) return false;
    return WriteFileAtomically(fn, DevText(reread), err);
  } catch (const std::exception& e) {
    err = UserErrorText(e);
    return false;
  }
}

bool TXmlTree::LoadFromFile(const std::filesystem::path& fn, std::string& err) {
  err.clear();
  try {
    std::string bytes;
    if (!ReadRegularFile(fn, kMaxImageFileSize, bytes, err)) return false;
    // Detection looks for the UTF-16 declaration anywhere in the bytes and does not require a byte
    // order mark.
    const bool utf16 = HasUtf16Declaration(bytes);
    // The converted text carries the UTF-8 declaration, so the parser, told encoding_utf8, reads
    // UTF-8 throughout.
    if (utf16) bytes = ReplaceFirst(Utf16LeToUtf8(bytes), kDevDeclarationUtf16, kDevDeclaration);
    pugi::xml_document loaded;
    // Other images let pugixml detect the encoding itself.
    if (!ParseDevText(bytes, utf16 ? pugi::encoding_utf8 : pugi::encoding_auto, loaded, err))
      return false;
    // Before any work that grows faster than the image.
    if (!WithinDeviceCounts(loaded, err)) return false;
    // The document is adopted before the signature check, so after a failed check it already holds
    // the file's content.
    AdoptLoaded(loaded);
    const std::string sign = TakeSign(Root());
    std::string text = DevText(fXml);
    // UTF-16 images are hashed as UTF-8 text carrying the UTF-16 declaration, which DevText's
    // leading declaration is swapped for.
    if (utf16) text = ReplaceFirst(std::move(text), kDevDeclaration, kDevDeclarationUtf16);
    // A missing signature counts as damage just like a wrong one.
    if (sign.empty() || Md5Hex(text) != sign) {
      err = kMsgImageDamaged;
      return false;
    }
    return true;
  } catch (const std::exception& e) {
    err = UserErrorText(e);
    return false;
  }
}

void TXmlTree::AdoptLoaded(pugi::xml_document& loaded) {
  fXml = std::move(loaded);
  // A fresh declaration node for the adopted document; DevText skips it, so the signed text is
  // unaffected.
  AddStandardDeclaration(fXml);
}

}  // namespace kelmar
