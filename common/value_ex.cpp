/*
 * Provides element access, text conversion and comparison for TValueEx. Get returns null for any
 * index out of range, so readers need no bounds checks, while Set grows the list with nulls. ToStr
 * and AsString render numbers and strings through orxNumberOrStringText and other kinds through
 * orxValueToStr. SameWrittenValue builds on Get and ToStr to check a value read back against a
 * value written.
 */
#include "common/value_ex.h"

#include <cmath>
#include <stdexcept>

namespace kelmar {

bool TValueEx::IsMissed(int index) const { return Get(index).IsNull(); }

TorxValue TValueEx::Get(int i) const {
  if (i < 0 || i >= Count()) return TorxValue::Null();
  return data[i];
}

void TValueEx::Set(int i, const TorxValue& v) {
  if (i < 0) throw std::out_of_range("TValueEx: negative index");
  // Replaces the whole list: Set(0, x) on {a, b, c} leaves {x}.
  if (i == 0) {
    data.assign(1, v);
    return;
  }
  // Example: Set(3, v) on a one-element list gives {old, null, null, v}.
  if (Count() < i + 1) data.resize(i + 1, TorxValue::Null());
  data[i] = v;
}

std::string TValueEx::ToStr() const {
  if (data.empty() || data[0].IsNull()) return std::string();
  std::string s;
  for (std::size_t i = 0; i < data.size(); ++i) {
    // Every element after the first is preceded by a dot, whatever its kind or content.
    if (i) s += '.';
    const auto kind = orxValueKind(data[i]);
    if (kind == TorxValueKind::Number || kind == TorxValueKind::String)
      s += orxNumberOrStringText(data[i]);
    else if (!data[i].IsNull())
      s += orxValueToStr(data[i]);
  }
  return s;
}

void TValueEx::FromStrInt(const std::string& text) {
  const TorxValue reg = orxRegFromStr(text);  // same splitting and strictness
  data.clear();
  for (std::int32_t n : reg.RegElements()) data.push_back(TorxValue::Int(n));
}

std::string TValueEx::AsString() const {
  const TorxValue v = Get(0);
  if (v.IsNull() || v.IsEmpty()) return std::string();
  return orxValueKind(v) == TorxValueKind::Number || v.IsString() ? orxNumberOrStringText(v)
                                                                   : orxValueToStr(v);
}

std::int64_t TValueEx::AsInt64() const {
  const TorxValue v = Get(0);
  // A currency value is rounded through its double to the nearest integer; under the default
  // rounding mode, ties go to even.
  if (v.IsInteger() || v.IsCurrency()) {
    if (v.IsCurrency()) return static_cast<std::int64_t>(std::llrint(v.AsDouble()));
    return v.AsInt();
  }
  // An infinite or NaN float falls through to the exception.
  if (v.IsFloat() && std::isfinite(v.AsDouble())) return std::llrint(v.AsDouble());
  if (v.IsString()) {
    std::int32_t n = 0;
    // A string is tried as int32 first and then as int64. stoll must consume the whole text, so
    // "12abc" is refused, and the exceptions stoll throws for non-numeric or out-of-range text are
    // caught here.
    if (orxTryParseInt32(v.AsString(), n)) return n;
    try {
      std::size_t used = 0;
      const long long r = std::stoll(v.AsString(), &used);
      if (used == v.AsString().size()) return r;
    } catch (const std::exception&) {
    }
  }
  throw std::invalid_argument("Could not convert variant of type (" + std::to_string(v.Type()) +
                              ") into type (Int64)");
}

std::string TValueEx::AsByteString() const {
  const TorxValue v = Get(0);
  // A byte array gives its raw bytes; any other kind gives its text.
  if (v.Type() == varByteArray)
    return std::string(v.ByteElements().begin(), v.ByteElements().end());
  return AsString();
}

namespace {
bool IsPlainNumber(const TorxValue& v) { return orxValueKind(v) == TorxValueKind::Number && v.Type() != varDate; }
}  // namespace

bool SameWrittenValue(const TValueEx& written, const TValueEx& read) {
  for (int i = 0; i < written.Count(); ++i) {
    const TorxValue w = written.Get(i);
    // An element skipped in the write is not compared, but a read element missing where one was
    // written counts as a mismatch.
    if (w.IsNull() || w.IsEmpty()) continue;  // skipped, not written
    const TorxValue r = read.Get(i);
    if (r.IsNull() || r.IsEmpty()) return false;
    if (IsPlainNumber(w) && IsPlainNumber(r)) {
      // If either side is single precision, both are rounded to float, so 0.1 written as a double
      // matches 0.1 read back as a single.
      if (w.Type() == varSingle || r.Type() == varSingle) {
        if (static_cast<float>(w.AsDouble()) != static_cast<float>(r.AsDouble())) return false;
      } else if (w.AsDouble() != r.AsDouble()) {
        return false;
      }
      continue;
    }
    // Dates and non-numeric kinds are compared by their text.
    if (TValueEx(w).ToStr() != TValueEx(r).ToStr()) return false;
  }
  return true;
}

}  // namespace kelmar
