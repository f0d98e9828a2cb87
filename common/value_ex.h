// TValueEx: a list of protocol values. Most hold one element; a parameter made
// of several values (a split text, a multi-value parameter) holds several.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "values/orx_values.h"

namespace kelmar {

struct TValueEx {
  std::vector<TorxValue> data;

  TValueEx() = default;
  TValueEx(const TorxValue& v) : data{v} {}  // NOLINT: a single value converts implicitly

  bool IsMissed(int index) const;
  void Add(const TorxValue& v) { data.push_back(v); }
  int Count() const { return static_cast<int>(data.size()); }

  // Plain text of each element joined with "."; empty when element 0 is null.
  std::string ToStr() const;
  // "12.3.-4" -> three 32-bit integers. Throws std::invalid_argument for a part
  // that is not a decimal integer.
  void FromStrInt(const std::string& text);

  // Element i, null when missing.
  TorxValue Get(int i) const;
  // Setting element 0 makes the list exactly one element long first; a higher
  // index grows the list with nulls as needed.
  void Set(int i, const TorxValue& v);

  // Conversions of element 0.
  TorxValue AsValue() const { return Get(0); }
  std::string AsString() const;      // null -> empty
  std::int64_t AsInt64() const;      // throws std::invalid_argument when not a number
  std::string AsByteString() const;  // string bytes, or the byte array's bytes

  friend bool operator==(const TValueEx&, const TValueEx&) = default;
};

// Whether a value read back is the value written: numbers by value (a
// single-precision one at that precision), everything else by its text;
// skipped elements of the written value are not compared.
bool SameWrittenValue(const TValueEx& written, const TValueEx& read);

}  // namespace kelmar
