/*
 * Loads the parameter database from its XML document into TParInfo entries sorted by Orvex code,
 * and answers lookups on them. TParsInfoWrapper reads the raw sections. TParInfoList::LoadFromXml
 * checks every code with it, empties the list, builds one entry per PAR through LoadEntry, marks
 * overloaded entries old and sorts by code, which the binary search of IndexByCode depends on.
 * Each entry points back to its list for the common script. The global list is made by the first
 * SetParsInfo and reloaded in place afterwards, so the address ParsInfo() returns stays the same
 * until FreeParsInfo.
 */
#include "parsinfo/par_info.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <stdexcept>

#include "common/platform.h"
#include "common/text_case.h"

namespace kelmar {

namespace {

// Starts as the build's tracker address; SetTrackerBase replaces it, and URL() reads it at each
// call.
std::string gTrackerBase = KELMAR_TRACKER_URL;

// SetCommonJS swaps this identity translation function in the database's common script for
// kTranslateJs, which passes each text through val.translate.
constexpr std::string_view kIdentityJs = "function _(str){return str}";
constexpr std::string_view kTranslateJs = "function _(str) {\r\nreturn val.translate(str)\r\n}";
// Groups never offered to the user.
constexpr std::string_view kHiddenGroups = "Скрытый;Служебный;Устарел;";

// Only "1" and "true" (compared by EqualsNoCase) count; a missing attribute reads as an empty
// string and gives false.
bool AttrBool(const pugi::xml_node& n, const char* name) {
  const std::string v = n.attribute(name).as_string();
  return v == "1" || EqualsNoCase(v, "true");
}

// An integer attribute with its default; a value that is not an integer throws.
int AttrInt(const pugi::xml_node& n, const char* name, int def) {
  const pugi::xml_attribute a = n.attribute(name);
  // A missing attribute gives the default, but one that is present and empty fails ParseDbInt and
  // throws.
  if (!a) return def;
  const auto v = ParseDbInt(a.value());
  if (!v) throw std::invalid_argument("'" + std::string(a.value()) + "' is not a valid integer value");
  return *v;
}

// Follows the first child of every step but the last, which selects all.
pugi::xml_node First(const pugi::xml_node& n, std::initializer_list<const char*> path) {
  pugi::xml_node cur = n;
  for (const char* step : path) cur = cur.child(step);
  return cur;
}

}  // namespace

// An optional sign, then "0x"/"0X" with hex digits or plain decimal digits, the whole text
// consumed: "-0x1F" gives -31, while "12a", "0x" and "" give nothing.
std::optional<int> ParseDbInt(std::string_view text) {
  text = std::string_view(text.data(), text.size());
  int base = 10;
  bool neg = false;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    neg = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  long long v = 0;
  const auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v, base);
  if (text.empty() || ec != std::errc() || p != text.data() + text.size()) return std::nullopt;
  if (neg) v = -v;
  // The range check runs after negation, so "-0x80000000" still fits as INT32_MIN.
  if (v < INT32_MIN || v > INT32_MAX) return std::nullopt;
  return static_cast<int>(v);
}

std::string TranslatePars(const std::string& text) { return text; }

void SetTrackerBase(std::string base) { gTrackerBase = std::move(base); }

// ---- TParInfo -----------------------------------------------------------------------

int TParInfo::GetProtoCode(TProtoType proto) const {
  // BG-PDE has no code column of its own: it reuses the "2.0" code, but only within 48..125, so
  // code20 = 200 falls back to the Orvex code, as does any protocol without a code or not listed
  // here.
  int code = kNoCode;
  switch (proto) {
    case pr20: code = fCode20; break;
    case pr2H: code = fCode2N; break;
    case prIskra: code = fCodeIskra; break;
    case prPde: code = fCode20 >= 48 && fCode20 <= 125 ? fCode20 : kNoCode; break;
    default: break;
  }
  return code == kNoCode ? fCode : code;
}

std::string TParInfo::GetProtoCodeStr(TProtoType proto) const {
  const int code = GetProtoCode(proto);
  // Hex is used only for codes in the short ranges, 48..139 for pr20 and pr2H and 48..125 for
  // BG-PDE: 79 gives "0x4F", 140 gives "140".
  const bool shortForm = ((proto == pr20 || proto == pr2H) && code >= 48 && code <= 139) ||
                         (proto == prPde && code >= 48 && code <= 125);
  if (!shortForm) return std::to_string(code);
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%02X", code);
  return buf;
}

std::string TParInfo::AllCodes() const {
  std::string out;
  const std::string orvex = std::to_string(fCode);
  // A protocol is left out only when its text equals the decimal Orvex code; Orvex 79 with no pr20
  // code still lists pr20 as "0x4F", because the hex text differs.
  for (int p = pr20; p < kProtoTypeCount; ++p) {
    const std::string text = GetProtoCodeStr(static_cast<TProtoType>(p));
    if (text == orvex) continue;
    if (!out.empty()) out += ", ";
    out += ProtoTypeName(static_cast<TProtoType>(p)) + ": " + text;
  }
  return out;
}

std::string TParInfo::Desc(bool needFull) const {
  if (needFull) return fDesc;
  const auto hr = fDesc.find("<hr />");
  if (hr == std::string::npos) return fDesc;
  // The short part ends at the first "<hr />" with trailing whitespace trimmed; without the marker
  // the whole description is returned.
  std::string shortPart = fDesc.substr(0, hr);
  while (!shortPart.empty() && std::isspace(static_cast<unsigned char>(shortPart.back())))
    shortPart.pop_back();
  return shortPart;
}

std::string TParInfo::URL() const {
  // No key gives no link; otherwise the address is the tracker base, "/jira/browse/" and the key.
  return fKey.empty() ? std::string() : gTrackerBase + "/jira/browse/" + fKey;
}

bool TParInfo::IsInGroup(std::string_view groupName) const {
  // fGroup holds every group between bars, so wrapping the name in bars lets "a" match only a
  // whole group and not part of "ab".
  return ContainsNoCase(fGroup, "|" + std::string(groupName) + "|");
}

bool TParInfo::MatchText(std::string_view text) const {
  // Text that parses as an integer matches any protocol's code (the Orvex code standing in where a
  // protocol has none); failing that, it is searched in the name, the description and the group
  // string.
  if (const auto n = ParseDbInt(text)) {
    for (int p = 0; p < kProtoTypeCount; ++p)
      if (GetProtoCode(static_cast<TProtoType>(p)) == *n) return true;
  }
  return ContainsNoCase(fName, text) || ContainsNoCase(fDesc, text) || ContainsNoCase(fGroup, text);
}

std::string TParInfo::ElemNameEx(int index) const {
  // Without ';' the element name is numbered, e.g. "Port" with 3 gives "Port 3".
  if (fElemName.find(';') == std::string::npos) return fElemName + " " + std::to_string(index);
  // Fixed slots of 11 characters: a 9-character name and "; ".
  const std::u32string cps = Utf8ToCodePoints(fElemName);
  // Slots count code points, not bytes: index 1 takes code points 0..8 and index 2 takes 11..19;
  // index 0 or one past the last slot gives an empty string.
  const long start = static_cast<long>(index) * 11 - 11;
  if (start < 0 || start >= static_cast<long>(cps.size())) return std::string();
  return CodePointsToUtf8(std::u32string_view(cps).substr(static_cast<std::size_t>(start), 9));
}

bool TParInfo::GetValueBySpec(std::string_view specValue, std::string& name) const {
  // Parameters without named values answer false; `name` is left untouched when no raw value
  // matches by EqualsNoCase.
  if (!fSpecValues) return false;
  for (const TSpecValue& v : *fSpecValues) {
    if (EqualsNoCase(v.value, specValue)) {
      name = v.name;
      return true;
    }
  }
  return false;
}

std::string TParInfo::Script() const {
  // A parameter without its own script gets none; otherwise the list's common script comes first,
  // so its functions, the translation function among them, are defined before the entry's code.
  if (fJScript.empty()) return std::string();
  return (fOwner ? fOwner->CommonJS() : std::string()) + fJScript;
}

// ---- TParsInfoWrapper ---------------------------------------------------------------

std::optional<TorxDateTime> TParsInfoWrapper::BuildDate() const {
  if (!fXml) return std::nullopt;
  const std::string s = fXml->document_element().attribute("buildDate").as_string();
  TorxDateTime d;
  // Reads "Y-M-DTh:m:s"; the three date fields are enough, and time fields that were not read keep
  // the values a new TorxDateTime holds.
  if (std::sscanf(s.c_str(), "%d-%d-%dT%d:%d:%d", &d.year, &d.month, &d.day, &d.hour, &d.minute,
                  &d.second) < 3)
    return std::nullopt;
  return d;
}

std::vector<pugi::xml_node> TParsInfoWrapper::Children(const char* section, const char* name) const {
  std::vector<pugi::xml_node> out;
  if (!fXml) return out;
  pugi::xml_node root = fXml->document_element();
  pugi::xml_node sec = root.child(section);
  // A missing section is appended to the document, so after the call it exists and the list comes
  // back empty.
  if (!sec) sec = root.append_child(section);
  for (const pugi::xml_node& n : sec.children(name)) out.push_back(n);
  return out;
}

std::vector<pugi::xml_node> TParsInfoWrapper::GetPars() const { return Children("PARS", "PAR"); }
std::vector<pugi::xml_node> TParsInfoWrapper::GetErrors() const { return Children("ERRORS", "error"); }
std::vector<pugi::xml_node> TParsInfoWrapper::GetEvents() const { return Children("EVENTS", "event"); }
std::vector<pugi::xml_node> TParsInfoWrapper::GetSpaces() const { return Children("SPACES", "space"); }

pugi::xml_node TParsInfoWrapper::FindParamByCode(int code) const {
  for (const pugi::xml_node& par : GetPars()) {
    // A PAR without "code" reads as "-1", so FindParamByCode(-1) returns the first such entry; a
    // code that is not an integer never matches.
    const auto c = ParseDbInt(par.attribute("code").as_string("-1"));
    if (c && *c == code) return par;
  }
  return pugi::xml_node();
}

std::vector<std::string> TParsInfoWrapper::GetGroupsList(
    const std::function<std::string(const std::string&)>& translate) const {
  std::vector<std::string> out;
  if (!fXml) return out;
  for (const pugi::xml_node& g : fXml->document_element().child("PAR_GROUPS").children("group")) {
    std::string text = g.text().as_string();
    if (translate) text = translate(text);
    // Each group is checked after translation, by ContainsNoCase, against the list
    // "Скрытый;Служебный;Устарел;".
    if (ContainsNoCase(kHiddenGroups, text)) continue;
    out.push_back(text);
  }
  return out;
}

std::vector<int> TParsInfoWrapper::GetParCodes() const {
  std::vector<int> out;
  // A missing code gives -1; a code that is not an integer throws std::invalid_argument from
  // AttrInt.
  for (const pugi::xml_node& par : GetPars()) out.push_back(AttrInt(par, "code", -1));
  return out;
}

std::optional<std::string> TParsInfoWrapper::FirstBadCode() const {
  for (const pugi::xml_node& par : GetPars()) {
    const pugi::xml_attribute a = par.attribute("code");
    // Only an attribute that is present and refused by ParseDbInt counts; a missing one does not.
    if (a && !ParseDbInt(a.value())) return std::string(a.value());
  }
  return std::nullopt;
}

// ---- TParInfoList ---------------------------------------------------------------------

TParInfo& TParInfoList::Items(int index) const {
  if (index < 0 || index >= Count())
    throw std::out_of_range("Индекс " + std::to_string(index) + " вне списка параметров");
  return *fList[static_cast<std::size_t>(index)];
}

void TParInfoList::SetCommonJS(std::string script) {
  // The first copy of the identity function is replaced with the one calling val.translate, and a
  // script without it gets that function put in front, so the common script defines it either way.
  const auto at = script.find(kIdentityJs);
  if (at != std::string::npos) {
    script.replace(at, kIdentityJs.size(), kTranslateJs);
  } else {
    script.insert(0, std::string(kTranslateJs) + "\r\n");
  }
  fCommonJS = std::move(script);
}

IParInfo TParInfoList::LoadEntry(const pugi::xml_node& par, int code) const {
  // fOwner lets Script() reach CommonJS; an exception that AttrInt throws here is caught for this
  // entry alone by LoadFromXml.
  auto p = std::make_shared<TParInfo>();
  p->fOwner = this;
  p->fCode = code;
  p->fCode20 = AttrInt(par, "code20", TParInfo::kNoCode);
  p->fCode2N = AttrInt(par, "code2N", TParInfo::kNoCode);
  p->fCodeIskra = AttrInt(par, "codeIskra", TParInfo::kNoCode);
  p->fKey = par.attribute("key").as_string();
  p->fName = TranslatePars(par.child("name").text().as_string());
  p->fDesc = Trim(par.child("description").text().as_string());
  p->fJScript = par.child("jscript").text().as_string();
  p->fIsHidden = AttrBool(par, "isHidden");
  p->fIsUst = AttrBool(par, "isUst");
  p->fIOClass = par.attribute("IOPortClass").as_string();
  p->fIsService = AttrBool(par, "service");
  p->fIsCfg = AttrBool(par, "isCfg");
  p->fIsCustomHide = code == 101;  // the administrator password is never listed
  // Groups "a|b" become "|a|b|" after each part is translated; an empty attribute gives "||", so
  // IsInGroup still finds the bars it searches for.
  std::string group = "|";
  const std::string groups = par.attribute("group").as_string();
  for (std::size_t start = 0;;) {
    const auto bar = groups.find('|', start);
    if (!groups.empty()) group += TranslatePars(groups.substr(start, bar - start)) + "|";
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  p->fGroup = groups.empty() ? "||" : group;
  p->fElemName = TranslatePars(par.attribute("ElemName").as_string());
  p->fOrder = AttrInt(par, "order", 50);
  const std::string io = par.attribute("io").as_string();
  p->fIOType = io == "R" ? ioRO : io == "W" ? ioWO : ioRW;

  // A "range" child counts only if it has range_parsed/rng; the bounds and diskr come from rng,
  // and dev comes from the outer range element.
  for (const pugi::xml_node& range : par.children("range")) {
    const pugi::xml_node rng = First(range, {"range_parsed", "rng"});
    if (!rng) continue;
    p->fRanges.push_back({rng.attribute("min").as_string(), rng.attribute("max").as_string(),
                          range.attribute("dev").as_string(), rng.attribute("diskr").as_string()});
  }

  // Named values come only from the first range's range_parsed; a date-time parameter (IsDT)
  // ignores them and offers only "now".
  const pugi::xml_node parsed = First(par, {"range", "range_parsed"});
  const bool hasNamed = static_cast<bool>(parsed.child("li"));
  if (p->IsDT()) {
    p->fSpecValues = std::vector<TSpecValue>{{"now", "Текущее время"}};
  } else if (hasNamed) {
    p->fSpecValues.emplace();
    for (const pugi::xml_node& li : parsed.children("li"))
      p->fSpecValues->push_back({li.attribute("value").as_string(), TranslatePars(li.text().as_string())});
  }

  // Keys listed under Overloaded name the entries this one replaces; LoadFromXml marks those old
  // once every entry is in.
  for (const pugi::xml_node& o : par.child("Overloaded").children("Overload"))
    p->fOverloadList.push_back(o.text().as_string());
  return p;
}

bool TParInfoList::LoadFromXml(pugi::xml_document* xml) {
  // Checked before anything is cleared: a list is never left half-filled.
  if (xml && xml->document_element() && TParsInfoWrapper(xml).FirstBadCode()) return false;
  fList.clear();
  fGroups.clear();
  fCommonJS.clear();
  fActualDate.reset();
  fReport.clear();
  // A null document, or one without a root, leaves the list empty and counts as a good load.
  if (!xml || !xml->document_element()) return true;

  const TParsInfoWrapper w(xml);
  fActualDate = w.BuildDate();
  fGroups = w.GetGroupsList(TranslatePars);
  // i counts every PAR in document order, the common-script entry included, and is the position
  // the report shows.
  int i = 0;
  for (const pugi::xml_node& par : w.GetPars()) {
    const int code = AttrInt(par, "code", -1);  // readable: checked above
    // Code -2 carries the script shared by all entries, not a parameter; a later one replaces an
    // earlier one.
    if (code == -2) {
      SetCommonJS(std::string(par.child("jscript").text().as_string()) + "\r\n");
    } else {
      try {
        fList.push_back(LoadEntry(par, code));
      } catch (const std::exception& e) {
        // A failing entry is left out, and its position, code and message go to the report, one
        // line per entry.
        fReport += std::to_string(i) + ": code = " + std::to_string(code) + ", " + e.what() + "\r\n";
      }
    }
    ++i;
  }
  // This runs after every entry is in, so an entry may name one that comes later in the document;
  // keys naming no entry are ignored.
  for (const IParInfo& p : fList)
    for (const std::string& key : p->fOverloadList)
      if (const int at = IndexByKey(key); at >= 0) fList[static_cast<std::size_t>(at)]->fIsOld = true;
  // The report is sent once per load, before sorting.
  if (!fReport.empty() && OnWarning) OnWarning(fReport);
  // stable_sort keeps document order among equal codes, so the lower_bound in IndexByCode finds
  // the first loaded of them.
  std::stable_sort(fList.begin(), fList.end(),
                   [](const IParInfo& a, const IParInfo& b) { return a->fCode < b->fCode; });
  return true;
}

int TParInfoList::IndexByCode(int orvexCode) const {
  const auto it = std::lower_bound(fList.begin(), fList.end(), orvexCode,
                                   [](const IParInfo& p, int code) { return p->fCode < code; });
  // Binary search: it holds only because LoadFromXml leaves fList sorted by fCode.
  return it != fList.end() && (*it)->fCode == orvexCode ? static_cast<int>(it - fList.begin()) : -1;
}

bool TParInfoList::FindByCode(int orvexCode, IParInfo& par) const {
  const int i = IndexByCode(orvexCode);
  if (i < 0) return false;
  par = fList[static_cast<std::size_t>(i)];
  return true;
}

int TParInfoList::IndexByKey(std::string_view key) const {
  // Linear search with exact comparison; the first match wins.
  for (std::size_t i = 0; i < fList.size(); ++i)
    if (fList[i]->fKey == key) return static_cast<int>(i);
  return -1;
}

std::vector<int> TParInfoList::GetAllInGroup(std::string_view groupName) const {
  std::vector<int> out;
  for (int i = 0; i < Count(); ++i)
    if (fList[static_cast<std::size_t>(i)]->IsInGroup(groupName)) out.push_back(i);
  return out;
}

std::vector<int> TParInfoList::GetIOPorts() const {
  std::vector<int> out;
  for (int i = 0; i < Count(); ++i)
    if (fList[static_cast<std::size_t>(i)]->IsIOPort()) out.push_back(i);
  return out;
}

std::vector<int> TParInfoList::GetLinkPorts() const {
  std::vector<int> out;
  for (int i = 0; i < Count(); ++i)
    if (fList[static_cast<std::size_t>(i)]->fGroup.find("CAN_сопряжение") != std::string::npos)
      out.push_back(i);
  return out;
}

// ---- global ----------------------------------------------------------------------------

namespace {
std::unique_ptr<TParInfoList> gParsInfo;
}

TParInfoList* ParsInfo() { return gParsInfo.get(); }

void SetParsInfo(pugi::xml_document* xml) {
  // Later hand-overs reload the existing list, so pointers taken from ParsInfo() stay valid; a
  // damaged document leaves the list as it was.
  if (gParsInfo) gParsInfo->LoadFromXml(xml);
  else gParsInfo = std::make_unique<TParInfoList>(xml);
}

// After this ParsInfo() returns null until the next SetParsInfo creates a list again.
void FreeParsInfo() { gParsInfo.reset(); }

bool IsOrvex() {
  // The static keeps the first answer for the rest of the run.
  static const bool internal = platform::LanGroup() == "ORVEX";
  return internal;
}

}  // namespace kelmar
