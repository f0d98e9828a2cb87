/*
 * Parameter values as the editor handles them: each TParam holds numbered elements from 1, each
 * with an edited (Cur) and a device (Dev) version and an error, and converts between the raw form
 * sent to the device and the text the user sees. The constructor takes the name, units,
 * description and link from the global parameter database when the database has the code. Text
 * goes in through StrToValue, CheckStrValue, SetStrValue and SetCurValue, and comes out through
 * StrValue, RawToText and RawToStr, with named values tried first in both directions. TMaskParam,
 * TDateParam and TListParam override these conversions for masked text, dates and item lists.
 */
#include "parsinfo/param.h"

#include <cstdio>
#include <typeinfo>

#include "common/num_format.h"
#include "common/text_case.h"
#include "parsinfo/par_info.h"
#include "codec/orx_codes.h"

namespace kelmar {

namespace {

// Splits on spaces only and drops empty parts: "  2.5  3 " gives {"2.5","3"}.
std::vector<std::string> SplitBlanks(const std::string& text) {
  std::vector<std::string> parts;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    const std::size_t start = i;
    while (i < text.size() && text[i] != ' ') ++i;
    if (i > start) parts.push_back(text.substr(start, i - start));
  }
  return parts;
}

// On failure `out` is left untouched.
bool ParseInt(const std::string& s, int& out) {
  std::int32_t v = 0;
  if (!orxTryParseInt32(s, v)) return false;
  out = v;
  return true;
}

}  // namespace

// ---- TParam --------------------------------------------------------------------------

TParam::TParam(int code, int group, std::string name, std::string units, TIOType io)
    : fName(std::move(name)), fCode(code), fGroup(group), fIOType(io), fUnits(std::move(units)) {
  IParInfo info;
  // Without a database, or without an entry for the code, the given name and units stay.
  if (!ParsInfo() || !ParsInfo()->FindByCode(code, info)) return;
  if (!info->Name().empty() && info->Name() != fName)
    fName = (info->IsHidden() ? "*** " : "") + info->Name();
  if (!info->Units().empty() && info->Units() != fUnits) fUnits = info->Units();
  // The full description, including the part after "<hr />", is taken only on computers of the
  // ORVEX LAN group.
  fDesc = info->Desc(IsOrvex());
  fURL = info->URL();
}

void TParam::SetIOType(TIOType io) {
  // Switching to write-only empties both versions of every element; staying write-only, or leaving
  // it, keeps them.
  if (io == ioWO && fIOType != ioWO)
    for (auto& v : fValues) v.CurValue.clear(), v.DevValue.clear();
  fIOType = io;
}

TParam& TParam::AddSpecValue(std::string name, std::string raw) {
  fSpecValues.emplace_back(std::move(name), std::move(raw));
  return *this;
}

bool TParam::SpecValueName(const std::string& raw, std::string& name) const {
  for (const auto& [n, r] : fSpecValues) {
    if (r == raw) {
      name = n;
      return true;
    }
  }
  return false;
}

TParamValue* TParam::GetValues(int num) {
  // Elements are numbered from 1: 0 or a number past ValuesCount() gives null, which callers treat
  // as no element.
  return num >= 1 && num <= ValuesCount() ? &fValues[static_cast<std::size_t>(num - 1)] : nullptr;
}

const TParamValue* TParam::GetValues(int num) const {
  return num >= 1 && num <= ValuesCount() ? &fValues[static_cast<std::size_t>(num - 1)] : nullptr;
}

bool TParam::SetCurValue(const std::string& text, int num) {
  TParamValue* v = GetValues(num);
  if (!v) return false;
  v->CurValue = text;
  return true;
}

bool TParam::SetStrValue(const std::string& text, int num) { return SetCurValue(text, num); }

std::string TParam::StrValue(int num, TValueType vt) const {
  // An unsupported parameter shows kNotSupportedText for every element and every version.
  if (!fSupported) return kNotSupportedText;
  const TParamValue* v = GetValues(num);
  // Emptiness is judged on the edited version, whichever is asked for.
  if (!v || (v->CurValue.empty() && ParType() != ptMask)) return DefaultStrValue();
  // Only the edited and device versions have text; any other value type gives an empty string.
  if (vt != vtCur && vt != vtDev) return std::string();
  return RawToText(v->Value(vt));
}

std::string TParam::RawToText(const std::string& raw) const {
  std::string name;
  // A raw value that has a name shows the name; otherwise the type's RawToStr forms the text.
  if (SpecValueName(raw, name)) return name;
  return RawToStr(raw);
}

bool TParam::StrToValue(const std::string& text, int num) {
  // Empty text clears the element; a named value's name, matched by EqualsNoCase, stores its raw
  // value without the type's check.
  if (text.empty()) return SetCurValue(std::string(), num);
  for (const auto& [name, raw] : fSpecValues)
    if (EqualsNoCase(name, text)) return SetCurValue(raw, num);
  return CheckStrValue(text) && SetStrValue(text, num);
}

bool TParam::SameValue(const std::string& a, const std::string& b) const {
  if (a == b) return true;
  // A number is the same number however it was written ("2.5", "2.50").
  if (ParType() != ptNum && ParType() != ptFloat) return false;
  // The values are compared part by part after splitting on blanks: "2.5 1" and "2.50 1.0" match,
  // "2.5" and "2.5 0" do not, and unreadable parts never match.
  const std::vector<std::string> x = SplitBlanks(a), y = SplitBlanks(b);
  if (x.size() != y.size() || x.empty()) return false;
  for (std::size_t i = 0; i < x.size(); ++i) {
    double dx = 0, dy = 0;
    if (!TryTextToFloat(x[i], dx) || !TryTextToFloat(y[i], dy) || dx != dy) return false;
  }
  return true;
}

bool TParam::CommonStrValue(TValueType vt, std::string& value) const {
  value.clear();
  if (!fSupported) {
    value = kNotSupportedText;
    return true;
  }
  if (fValues.empty()) return true;
  // With fCommonIndex set, that one element speaks for all: its text, or its error in brackets,
  // with ErrCode preferred over Err.
  if (fCommonIndex >= 1 && fCommonIndex <= ValuesCount()) {
    const TParamValue& v = fValues[static_cast<std::size_t>(fCommonIndex - 1)];
    value = v.Err.empty() ? StrValue(fCommonIndex, vt)
                          : "[" + ErrToStr(v.ErrCode.empty() ? v.Err : v.ErrCode) + "]";
    return true;
  }
  int first = 0;
  // Otherwise elements with errors are skipped and the others must hold the same value by
  // SameValue; a differing one gives false with `value` empty.
  for (int i = 1; i <= ValuesCount(); ++i) {
    const TParamValue& v = fValues[static_cast<std::size_t>(i - 1)];
    if (!v.Err.empty()) continue;
    if (!first) {
      first = i;
    } else if (!SameValue(v.Value(vt), fValues[static_cast<std::size_t>(first - 1)].Value(vt))) {
      return false;
    }
  }
  value = StrValue(first, vt);  // element 0 when every element has an error
  return true;
}

bool TParam::HasErrors(std::string* commonErr, std::string* commonErrCode) const {
  // An unsupported parameter reports kNotSupportedText and code "5", but returns false.
  if (!fSupported) {
    if (commonErr) *commonErr = kNotSupportedText;
    if (commonErrCode) *commonErrCode = "5";
    return false;
  }
  auto clear = [&] {
    if (commonErr) commonErr->clear();
    if (commonErrCode) commonErrCode->clear();
  };
  clear();
  if (fValues.empty()) return false;
  if (commonErr) *commonErr = fValues[0].Err;
  if (commonErrCode) *commonErrCode = fValues[0].ErrCode;
  // With neither output asked for there is nothing to compare, and false comes back even when
  // elements have errors.
  if (!commonErr && !commonErrCode) return false;
  // Err is compared when commonErr is asked for; otherwise ErrCode is.
  auto key = [&](const TParamValue& v) { return commonErr ? v.Err : v.ErrCode; };
  const std::string firstKey = key(fValues[0]);
  bool result = !firstKey.empty();
  // The result is true once any element has an error, and the outputs keep element 1's error only
  // when every element has that same one: {"E","E"} gives true with "E", while {"E",""} and
  // {"","E"} give true with both outputs cleared.
  for (std::size_t i = 1; i < fValues.size(); ++i) {
    const std::string k = key(fValues[i]);
    if (!k.empty()) {
      result = true;
      if (k == firstKey) continue;
      clear();
      break;
    }
    if (result) {
      clear();
      break;
    }
  }
  return result;
}

bool TParam::HasError(int num, std::string* errCode) const {
  const TParamValue* v = GetValues(num);
  // Only ErrCode counts here; an element with Err text but no code has no error.
  if (!v || v->ErrCode.empty()) return false;
  if (errCode) *errCode = v->ErrCode;
  return true;
}

bool TParam::HasProtoError(int num, const std::string& err) const {
  std::string code;
  // The code is matched to err by IsOrvexError.
  return HasError(num, &code) && IsOrvexError(code, err);
}

bool TParam::OnlyProtoError(const std::string& err) const {
  bool any = false;
  // True only when at least one element has an error and every error is err; no errors at all
  // gives false.
  for (int i = 1; i <= ValuesCount(); ++i) {
    if (!HasError(i)) continue;
    any = true;
    if (!HasProtoError(i, err)) return false;
  }
  return any;
}

bool TParam::IsChanged(int num) const {
  // A write-only parameter reports every element as changed, even a number with no element.
  if (fIOType == ioWO) return true;
  const TParamValue* v = GetValues(num);
  return v && v->IsChanged();
}

void TParam::CopyDevToCur() {
  // Discards the edits: each element's edited version becomes what the device holds.
  for (auto& v : fValues) v.CurValue = v.DevValue;
}

void TParam::CopyCurToDev() {
  // Makes both versions of every element agree on the edited value.
  for (auto& v : fValues) v.DevValue = v.CurValue;
}

// Throws std::bad_cast when the parameter is not a TMaskParam.
TMaskParam& TParam::AsMask() { return dynamic_cast<TMaskParam&>(*this); }

TValueEx TParam::NumbersOf(int num, bool asDouble) const {
  const TParamValue* v = GetValues(num);
  TValueEx out;
  // An empty edited value gives an empty TValueEx; each blank-separated part becomes one number,
  // and a single unreadable part throws EConvertError.
  if (!v || v->CurValue.empty()) return out;
  for (const std::string& part : SplitBlanks(v->CurValue)) {
    double d = 0;
    TorxValue number;
    const bool ok = asDouble ? TryTextToFloat(part, d) : TryTextToNumber(part, number);
    if (!ok) throw EConvertError("'" + part + "' is not a valid floating point value");
    out.Add(asDouble ? TorxValue::Double(d) : number);
  }
  return out;
}

TValueEx TParam::AsValueEx(int num) const { return NumbersOf(num, false); }

TValueEx TStrParam::AsValueEx(int num) const {
  const TParamValue* v = GetValues(num);
  // A string parameter passes its edited text as one string value, without splitting it into
  // numbers.
  return v ? TValueEx(TorxValue::Str(v->CurValue)) : TValueEx();
}

// ---- masks and dates --------------------------------------------------------------------

namespace {

bool FitsPlace(char place, char c) {
  const bool digit = c >= '0' && c <= '9';
  // '#' takes a digit or a sign; every other place takes a digit only.
  return place == '#' ? digit || c == '+' || c == '-' : digit;
}

}  // namespace

char TMaskParam::MaskBlank(const std::string& mask) {
  const auto first = mask.find(';'), last = mask.rfind(';');
  // The blank is the character after the last ';' when the mask has at least two and something
  // follows: "00;1;*" gives '*', while "00;1" gives '_'.
  return first != last && last + 1 < mask.size() ? mask[last + 1] : '_';
}

std::string TMaskParam::FormatMaskText(const std::string& mask, const std::string& raw) {
  const char blank = MaskBlank(mask);
  std::string out;
  std::size_t r = 0;
  for (char c : MaskPattern(mask)) {
    // Places take the raw characters in turn and literals are copied; once raw runs out, the
    // remaining places show the blank.
    if (IsMaskPlace(c))
      out += r < raw.size() ? raw[r++] : blank;
    else
      out += c;
  }
  return out;
}

std::string TMaskParam::RawToStr(const std::string& raw) const { return FormatMaskText(fMask, raw); }

std::optional<std::string> TMaskParam::MaskRawValue(const std::string& mask, const std::string& typed) {
  const std::string pattern = MaskPattern(mask);
  const char blank = MaskBlank(mask);
  // The display form: as long as the pattern, with every literal in place.
  bool display = typed.size() == pattern.size();
  for (std::size_t i = 0; display && i < pattern.size(); ++i)
    display = IsMaskPlace(pattern[i]) || typed[i] == pattern[i];
  std::string places;  // the typed character of every place, blank when empty
  if (display) {
    // In display form each place takes its typed character, a space standing for the blank; text
    // of any other length, or with a literal out of place, is read as the raw places themselves.
    for (std::size_t i = 0; i < pattern.size(); ++i)
      if (IsMaskPlace(pattern[i])) places += typed[i] == ' ' ? blank : typed[i];
  } else {
    places = typed;
  }
  std::string raw;
  std::size_t k = 0;
  for (char place : pattern) {
    if (!IsMaskPlace(place)) continue;
    const char c = k < places.size() ? places[k] : blank;
    ++k;
    // An empty place is left out of the raw value, except a '0' place, which fails.
    if (c == blank) {
      if (place == '0') return std::nullopt;  // a required place left empty
      continue;
    }
    if (!FitsPlace(place, c)) return std::nullopt;
    raw += c;
  }
  if (places.size() > k) return std::nullopt;  // beyond the mask: refused, not dropped
  return raw;
}

bool TMaskParam::CheckStrValue(const std::string& text) const { return MaskRawValue(fMask, text).has_value(); }

bool TMaskParam::SetStrValue(const std::string& text, int num) {
  const auto raw = MaskRawValue(fMask, text);
  return raw && SetCurValue(*raw, num);
}

std::string TDateParam::DefaultStrValue() const { return FormatMaskText(fMask, "00000000000000"); }

std::string TDateParam::RawToStr(const std::string& raw) const {
  // Write-only dates, empty values and "1 1 0 0 0 0" all show the mask filled with zeros.
  if (fIOType == ioWO || raw.empty() || raw == "1 1 0 0 0 0") return DefaultStrValue();
  const std::vector<std::string> parts = SplitBlanks(raw);
  int n[6];
  // Anything other than six integers in 0..9999 is shown raw behind "! ".
  if (parts.size() != 6) return "! " + raw;
  for (int i = 0; i < 6; ++i)
    if (!ParseInt(parts[static_cast<std::size_t>(i)], n[i]) || n[i] < 0 || n[i] > 9999) return "! " + raw;
  char digits[32];
  // The year is stored without its century: "13 12 26 10 15 02" becomes "13122026101502" for the
  // mask.
  std::snprintf(digits, sizeof digits, "%.2d%.2d%.4d%.2d%.2d%.2d", n[0], n[1], n[2] + 2000, n[3],
                n[4], n[5]);
  return FormatMaskText(fMask, digits);
}

bool TDateParam::SetStrValue(const std::string& text, int num) {
  // DDMMYYYYhhmmss (the mask's fourteen digits, nothing else): drop the
  // century, then a blank between the pairs.
  const auto raw = MaskRawValue(fMask, text);
  if (!raw || raw->size() != 14) return false;
  std::string s = *raw;
  // E.g. "13122026101502": erase drops the "20" to leave "131226101502", and a blank before every
  // even position gives "13 12 26 10 15 02", the form RawToStr reads back.
  s.erase(4, 2);
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (i > 0 && (s.size() - i) % 2 == 0) out += ' ';
    out += s[i];
  }
  return SetCurValue(out, num);
}

// Dates are split into doubles, not TryTextToNumber values.
TValueEx TDateParam::AsValueEx(int num) const { return NumbersOf(num, true); }

// ---- lists -------------------------------------------------------------------------------

std::vector<std::string> TListParam::SplitItems(const std::string& delimited) {
  std::vector<std::string> items;
  std::size_t i = 0;
  while (i < delimited.size()) {
    // A quoted item runs to the next quote and may hold ';', and an unclosed quote takes the rest;
    // empty items between semicolons are dropped, so "a;b";c;; (the first item quoted) gives
    // {"a;b","c"}.
    if (delimited[i] == '"') {
      const auto end = delimited.find('"', i + 1);
      items.push_back(delimited.substr(i + 1, end == std::string::npos ? end : end - i - 1));
      i = end == std::string::npos ? delimited.size() : end + 1;
    } else if (delimited[i] == ';') {
      ++i;
    } else {
      const auto end = delimited.find(';', i);
      items.push_back(delimited.substr(i, end == std::string::npos ? end : end - i));
      i = end == std::string::npos ? delimited.size() : end;
    }
  }
  return items;
}

bool TListParam::SetStrValue(const std::string& text, int num) {
  int index = -1;
  for (std::size_t i = 0; i < fItems.size(); ++i) {
    if (EqualsNoCase(fItems[i], text)) {
      index = static_cast<int>(i);
      break;
    }
  }
  // Matching uses EqualsNoCase; text that matches no item stores "-1", which RawToStr later shows
  // as "? - -1".
  return SetCurValue(std::to_string(index), num);
}

std::string TListParam::RawToStr(const std::string& raw) const {
  int i = 0;
  if (!ParseInt(raw, i)) return "?? - " + raw;
  if (i < 0 || i >= static_cast<int>(fItems.size())) return "? - " + raw;
  return fItems[static_cast<std::size_t>(i)];
}

}  // namespace kelmar
