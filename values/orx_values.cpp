/*
 * Implements the protocol value: factories set a type code and one payload field, and orxValueKind
 * groups the type codes for equality and display text. Numbers become text with "." as the decimal
 * separator whatever the C locale. A register holds its code followed by field elements, where a
 * negative element -n stands for n fields left at the default value 1. orxRegCreate writes that
 * form, orxRegField and orxRegCheckMissedExcept read it, and orxRegCanonical normalises it. A
 * single skip is Null and 2 to 255 skips are a one-byte array. Error messages are built from a
 * prefix, the class's virtual kind word and a detail.
 */
#include "values/orx_values.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <stdexcept>
#include <utility>

namespace kelmar {

// ---- TorxValue ---------------------------------------------------------------

TorxValue TorxValue::Int(std::int64_t v, TorxVarType type) {
  TorxValue r(type);
  r.int_ = v;
  return r;
}

TorxValue TorxValue::Bool(bool v) {
  TorxValue r(varBoolean);
  r.int_ = v ? -1 : 0;
  return r;
}

TorxValue TorxValue::Currency(TCurrency v) {
  TorxValue r(varCurrency);
  r.int_ = v.count;
  return r;
}

TorxValue TorxValue::Double(double v, TorxVarType type) {
  TorxValue r(type);
  // A single is rounded through float, so the stored double is exactly what single precision
  // holds, e.g. 0.1 is kept as about 0.10000000149.
  r.dbl_ = type == varSingle ? static_cast<double>(static_cast<float>(v)) : v;
  return r;
}

TorxValue TorxValue::Str(std::string utf8, TorxVarType type) {
  TorxValue r(type);
  r.str_ = std::move(utf8);
  return r;
}

TorxValue TorxValue::Register(std::vector<std::int32_t> elements) {
  TorxValue r(varRegister);
  r.reg_ = std::move(elements);
  return r;
}

TorxValue TorxValue::DevError(std::vector<std::uint16_t> fields) {
  TorxValue r(varDevError);
  r.err_ = std::move(fields);
  return r;
}

TorxValue TorxValue::Bytes(std::vector<std::uint8_t> bytes) {
  TorxValue r(varByteArray);
  r.bytes_ = std::move(bytes);
  return r;
}

TorxValue TorxValue::DateTime(const TorxDateTime& dt) {
  TorxValue r(varDate);
  r.dt_ = dt;
  return r;
}

// Currency is left out even though it is stored in int_, so callers test IsCurrency separately.
bool TorxValue::IsInteger() const {
  switch (type_) {
    case varSmallint: case varInteger: case varBoolean: case varShortInt: case varByte:
    case varWord: case varLongWord: case varInt64:
      return true;
    default:
      return false;
  }
}

double TorxValue::AsDouble() const {
  if (IsFloat()) return dbl_;
  // The count is divided by 10000, e.g. a count of 12345 gives 1.2345.
  if (IsCurrency()) return AsCurrency().ToDouble();
  return static_cast<double>(int_);
}

// Values of different type codes are never equal, even when they hold the same number, such as
// Integer 1 and Int64 1.
bool operator==(const TorxValue& a, const TorxValue& b) {
  if (a.type_ != b.type_) return false;
  switch (orxValueKind(a)) {
    case TorxValueKind::Number:
      return a.IsFloat() ? a.dbl_ == b.dbl_ : a.int_ == b.int_;
    case TorxValueKind::Register: return a.reg_ == b.reg_;
    case TorxValueKind::DevError: return a.err_ == b.err_;
    case TorxValueKind::String: return a.str_ == b.str_;
    case TorxValueKind::Skip: return a.bytes_ == b.bytes_;
    // Any other Unknown type compares equal to itself regardless of payload, so two empty values
    // are equal; only dates compare their fields.
    case TorxValueKind::Unknown: return a.type_ != varDate || a.dt_ == b.dt_;
  }
  return false;
}

TorxValueKind orxValueKind(const TorxValue& v) {
  switch (v.Type()) {
    case varSmallint: case varInteger: case varSingle: case varDouble: case varCurrency:
    case varBoolean: case varShortInt: case varByte: case varWord: case varLongWord:
    case varInt64:
      return TorxValueKind::Number;
    case varRegister: return TorxValueKind::Register;
    case varDevError: return TorxValueKind::DevError;
    case varString: case varUString: return TorxValueKind::String;
    // Null and a byte array are the two skip encodings produced by orxSkip.
    case varNull: case varByteArray: return TorxValueKind::Skip;
    default: return TorxValueKind::Unknown;
  }
}

namespace {

std::string CurrencyText(TCurrency c) {
  const bool neg = c.count < 0;
  // Magnitude as unsigned so the most negative count does not overflow.
  const std::uint64_t mag = neg ? 0 - static_cast<std::uint64_t>(c.count) : c.count;
  // Worked example: count -12500 gives a magnitude of 12500, a whole part of 1 and a fraction of
  // 2500. The fraction prints as "2500", is trimmed to "25" and gives "-1.25". A count of 50 gives
  // "0050", trimmed to "005", which gives "0.005".
  std::string s = std::to_string(mag / TCurrency::kScale);
  std::uint64_t frac = mag % TCurrency::kScale;
  if (frac != 0) {
    char buf[8];
    // The fraction is below 10000, so four digits and the terminator fit in buf.
    std::snprintf(buf, sizeof buf, "%04u", static_cast<unsigned>(frac));
    std::string f(buf);
    while (!f.empty() && f.back() == '0') f.pop_back();
    s += '.' + f;
  }
  return neg ? "-" + s : s;
}

std::string DottedElements(const auto& elements) {
  std::string s;
  for (std::size_t i = 0; i < elements.size(); ++i) {
    if (i) s += '.';
    // Widened to int64 so both the signed register elements and the unsigned error fields print as
    // plain numbers, e.g. {106, -7, 2} gives "106.-7.2".
    s += std::to_string(static_cast<std::int64_t>(elements[i]));
  }
  return s;
}

}  // namespace

TDecimalDigits orxDecimalDigits15(double v) {
  char buf[64];
  // to_chars, unlike printf, never uses the locale's decimal separator.
  const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, 14);
  std::string s(buf, res.ptr);  // [-]d.ddddddddddddddde±xx
  TDecimalDigits d;
  d.negative = s[0] == '-';
  if (d.negative) s.erase(0, 1);
  const auto epos = s.find('e');
  d.exp10 = std::atoi(s.c_str() + epos + 1);
  // Drops the decimal point at index 1, e.g. "1.23450000000000e+03" gives digits "123450000000000"
  // and exp10 3.
  d.digits = s.substr(0, 1) + s.substr(2, epos - 2);
  return d;
}

std::string orxFloatToStrGeneral(double v) {
  if (std::isnan(v)) return "NAN";
  if (std::isinf(v)) return v > 0 ? "INF" : "-INF";
  if (v == 0) return "0";
  auto [neg, digits, exp10] = orxDecimalDigits15(v);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  std::string out;
  // Exponent form, e.g. 1.5e20 gives digits "15" and then "1.5E20", and 1e-5 gives "1E-5".
  if (exp10 >= 15 || exp10 < -4) {
    out = digits.substr(0, 1);
    if (digits.size() > 1) out += "." + digits.substr(1);
    out += "E" + std::to_string(exp10);
  } else if (exp10 < 0) {
    // Leading zeros after the point, e.g. 0.0001 has exp10 -4 and digits "1", giving "0." plus
    // "000" plus "1".
    out = "0." + std::string(-exp10 - 1, '0') + digits;
  } else {
    const std::size_t intDigits = static_cast<std::size_t>(exp10) + 1;
    // Either the digits are padded out to the whole part (1500: digits "15" and 4 whole digits
    // give "1500"), or a point is placed inside them (1234.5 gives "1234.5").
    if (digits.size() <= intDigits) {
      out = digits + std::string(intDigits - digits.size(), '0');
    } else {
      out = digits.substr(0, intDigits) + "." + digits.substr(intDigits);
    }
  }
  return neg ? "-" + out : out;
}

std::string orxNumberOrStringText(const TorxValue& v) {
  if (v.IsString()) return v.AsString();
  // Checked before IsInteger, which also accepts Boolean; any non-zero payload reads as "True".
  if (v.Type() == varBoolean) return v.AsInt() ? "True" : "False";
  if (v.IsCurrency()) return CurrencyText(v.AsCurrency());
  if (v.IsFloat()) return orxFloatToStrGeneral(v.AsDouble());
  if (v.IsInteger()) return std::to_string(v.AsInt());
  // Registers, errors, skips and unknown types give an empty string.
  return std::string();
}

std::string orxValueToStr(const TorxValue& v) {
  switch (orxValueKind(v)) {
    case TorxValueKind::Register: return "<Reg " + orxRegToStr(v) + ">";
    case TorxValueKind::DevError: return "<ERR " + orxRegToStr(v) + ">";
    case TorxValueKind::Skip: {
      const int n = orxSkipCount(v);
      // Null counts as one skip; a byte array gives its first byte, e.g. 3 gives "<Missed 3>".
      return n == 1 ? "<Missed>" : "<Missed " + std::to_string(n) + ">";
    }
    case TorxValueKind::Unknown: return "<Unknown>";
    case TorxValueKind::Number:
    case TorxValueKind::String: return orxNumberOrStringText(v);
  }
  return "<Unknown>";
}

std::ostream& operator<<(std::ostream& os, const TorxValue& v) {
  // The enum prints as its numeric type code.
  return os << v.Type() << ":" << orxValueToStr(v);
}

// ---- EorxError ---------------------------------------------------------------

void EorxError::SetPositional(int pos, const std::string& detail, const std::string& prefix,
                              const std::string& buf) {
  FPos = pos;
  FMsg = detail;
  FPref = prefix;
  FBuf = buf;
  // Error() is virtual, so when Positional runs on a subclass object the subclass's kind word
  // appears in the message; the separate fields stay available to anyone reading the error.
  message_ = prefix + " Ошибка " + Error() + " в позиции " + std::to_string(pos) + " пакета(" +
             buf + "): " + detail;
}

void EorxError::SetPrefixed(const std::string& prefix, const std::string& detail) {
  FPref = prefix;
  FMsg = detail;
  message_ = prefix + " Ошибка " + Error() + ": " + detail;
}

// ---- registers -----------------------------------------------------------------

TorxValue orxRegFromCode(std::int32_t code) { return TorxValue::Register({code}); }

TorxValue orxRegCreate(std::int32_t code, const std::vector<std::int32_t>& posAndValue) {
  // Pairs must be complete; position 0 is taken by the code itself, and a zero value is rejected.
  if (posAndValue.size() % 2 != 0)
    throw EorxInvalidArgType(
        "orxRegCreate должна получить четное кол-во элементов в массиве posAndValue");
  std::vector<std::pair<std::int32_t, std::int32_t>> pairs;
  for (std::size_t i = 0; i < posAndValue.size(); i += 2) {
    const std::int32_t pos = posAndValue[i], value = posAndValue[i + 1];
    if (pos == 0) throw EorxInvalidArgType("orxRegCreate - позиция 0 недопустима");
    if (value == 0) throw EorxInvalidArgType("orxRegCreate - значение поля 0 недопустимо");
    // A negative position or value would be read as a run of default fields.
    if (pos < 0) throw EorxInvalidArgType("orxRegCreate - позиция " + std::to_string(pos) + " недопустима");
    if (value < 0)
      throw EorxInvalidArgType("orxRegCreate - значение поля " + std::to_string(value) +
                               " недопустимо");
    pairs.emplace_back(pos, value);
  }
  // Sorting lets callers list the pairs in any order; equal positions end up adjacent for the
  // duplicate check.
  std::stable_sort(pairs.begin(), pairs.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (std::size_t i = 1; i < pairs.size(); ++i)
    if (pairs[i].first == pairs[i - 1].first)
      throw EorxInvalidArgType("orxRegCreate - указаны два значения для поля " +
                               std::to_string(pairs[i].first));
  std::vector<std::int32_t> el{code};
  std::int32_t prev = 0;
  for (const auto& [pos, value] : pairs) {
    // A gap before a field becomes one negative run, e.g. code 106 with (8, 2) gives {106, -7, 2};
    // position 1 right after the code needs no run.
    if (pos > prev + 1) el.push_back(-(pos - prev - 1));
    el.push_back(value);
    prev = pos;
  }
  return TorxValue::Register(std::move(el));
}

std::int32_t orxRegField(const TorxValue& reg, int pos) {
  if (orxValueKind(reg) != TorxValueKind::Register)
    throw EorxError::Prefixed("", "orxRegField вызвана для не регистра");
  const auto& el = reg.RegElements();
  // Position 0 is the register code, and an empty register gives 0.
  if (pos == 0) return el.empty() ? 0 : el[0];
  std::int64_t passed = 0;
  // Example with {106, -7, 2}: positions 1 to 7 fall inside the run and give 1, position 8 gives
  // 2, and any position past the end also gives the default 1.
  for (std::size_t i = 1; i < el.size(); ++i) {
    if (el[i] < 0) {
      passed += -static_cast<std::int64_t>(el[i]);
      if (passed >= pos) return 1;
    } else {
      ++passed;
      if (passed == pos) return el[i];
    }
  }
  return 1;
}

bool orxRegCheckMissedExcept(const TorxValue& reg, const std::vector<int>& positions) {
  if (orxValueKind(reg) != TorxValueKind::Register)
    throw EorxError::Prefixed("", "orxRegCheckMissedExcept вызвана для не регистра");
  const auto& el = reg.RegElements();
  std::int64_t passed = 0;
  for (std::size_t i = 1; i < el.size(); ++i) {
    if (el[i] < 0) {
      passed += -static_cast<std::int64_t>(el[i]);
      continue;
    }
    ++passed;
    // True when every written field that is not the default 1 has its position listed; runs and
    // the code are not checked. For {106, -7, 2}, {8} passes and {} fails.
    if (el[i] != 1 && std::find(positions.begin(), positions.end(), passed) == positions.end())
      return false;
  }
  return true;
}

TorxValue orxRegCanonical(const TorxValue& reg) {
  if (orxValueKind(reg) != TorxValueKind::Register)
    throw EorxError::Prefixed("", "orxRegCanonical вызвана для не регистра");
  const auto& in = reg.RegElements();
  if (in.empty()) return reg;
  std::vector<std::int32_t> out{in[0]};
  for (std::size_t i = 1; i < in.size(); ++i) {
    // A written 1 becomes a run of one; adjacent runs merge, and the size check keeps the code in
    // slot 0 from merging even if it is negative.
    const std::int32_t x = in[i] == 1 ? -1 : in[i];
    if (x < 0 && out.size() > 1 && out.back() < 0)
      out.back() += x;
    else
      out.push_back(x);
  }
  // Runs are already merged, so at most one trailing run exists, e.g. {106, -7, 1} becomes {106,
  // -8} and then {106}.
  if (out.size() > 1 && out.back() < 0) out.pop_back();
  return TorxValue::Register(std::move(out));
}

std::string orxRegToStr(const TorxValue& v) {
  switch (orxValueKind(v)) {
    case TorxValueKind::Register: return DottedElements(v.RegElements());
    case TorxValueKind::DevError: return DottedElements(v.ErrFields());
    default: return "<cant convert to string>";
  }
}

bool orxTryParseInt32(std::string_view text, std::int32_t& out) {
  if (text.empty()) return false;
  const char* b = text.data();
  const char* e = b + text.size();
  if (*b == '+') return false;
  auto [p, ec] = std::from_chars(b, e, out);
  // The whole text must be consumed, so "12a" fails, and a value outside the 32-bit range fails
  // too.
  return ec == std::errc() && p == e;
}

TorxValue orxRegFromStr(std::string_view text) {
  std::vector<std::int32_t> el;
  std::size_t start = 0;
  while (true) {
    const auto dot = text.find('.', start);
    // Every part must parse, so empty text, "106..2" and a trailing dot throw; "106.-7.2" gives
    // {106, -7, 2} without canonicalising.
    const auto part = text.substr(start, dot == std::string_view::npos ? text.npos : dot - start);
    std::int32_t n = 0;
    if (!orxTryParseInt32(part, n))
      throw std::invalid_argument("'" + std::string(part) + "' is not a valid integer value");
    el.push_back(n);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return TorxValue::Register(std::move(el));
}

// ---- device errors -------------------------------------------------------------

std::int32_t orxErrField(const TorxValue& err, int i) {
  if (orxValueKind(err) != TorxValueKind::DevError)
    throw EorxError::Positional(0, "orxErrField вызвана для не ошибки", "", "");
  const auto& f = err.ErrFields();
  // An index out of range gives 0 instead of throwing.
  return i >= 0 && static_cast<std::size_t>(i) < f.size() ? f[i] : 0;
}

int orxErrFieldCnt(const TorxValue& err) {
  if (orxValueKind(err) != TorxValueKind::DevError)
    throw EorxError::Positional(0, "orxErrFieldCnt вызвана для не ошибки", "", "");
  return static_cast<int>(err.ErrFields().size());
}

// ---- skips -------------------------------------------------------------------------

TorxValue orxSkip(int n) {
  if (n > 255) throw EorxInvalidArgType("orxSkip кол-во скипов должно быть <=255");
  // A count below 1 skips nothing and has no form on the line.
  if (n < 1) throw EorxInvalidArgType("orxSkip кол-во скипов должно быть >=1");
  if (n == 1) return TorxValue::Null();
  return TorxValue::Bytes({static_cast<std::uint8_t>(n)});
}

int orxSkipCount(const TorxValue& v) {
  if (v.IsNull()) return 1;
  // A byte array with no bytes is not a skip and falls through to the throw.
  if (v.Type() == varByteArray && !v.ByteElements().empty()) return v.ByteElements()[0];
  throw EorxInvalidArgType("orxSkipCount вызвана для не пропуска");
}

// ---- hex ---------------------------------------------------------------------------

std::string orxBinToHex(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string s;
  s.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    // High nibble first, in upper case, e.g. byte 0x3C gives "3C".
    s += kHex[b >> 4];
    s += kHex[b & 0x0F];
  }
  return s;
}

std::string orxHexToBin(std::string_view text) {
  if (text.size() % 2 != 0)
    throw EorxError("В бинарный буфер можно преобразовать только четное число символов");
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    // Only upper-case hex digits are accepted; lower case throws.
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    throw EorxError("В бинарный буфер можно преобразовать символы из диапазона 0-9A-F");
  };
  std::string out;
  out.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2)
    out += static_cast<char>(nibble(text[i]) << 4 | nibble(text[i + 1]));
  return out;
}

}  // namespace kelmar
