// The arbitrary-register dialog's rules, without a window: the address field,
// a read's values as editor lines, the field number of every line and its
// gutter label, and the terminal line that writes the lines back.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "values/orx_values.h"

namespace kelmar {

inline constexpr std::string_view kBadRegisterAddress = "Некорректный адрес регистра";
inline constexpr std::string_view kNothingToWrite = "Нет данных для записи";

// "52.1" as a register of two elements; none when a piece (an empty one
// too) is not a 32-bit integer.
std::optional<TorxValue> RandParAddress(std::string_view text);

// One line per value; a run of skipped fields before a value is one line
// ("" for one, "m<n>" for more), skips after the last value add nothing.
// Every line reads back through the terminal grammar as the value it shows:
// numbers with ".", strings quoted, or as hex when quotes or trailing blanks
// would not survive the quoting.
std::vector<std::string> RandParLines(const std::vector<TorxValue>& values);

// The first field each line stands for, from 1: "m<n>" (n >= 1) stands for n
// fields, any other line for one.
std::vector<int> RandParTags(const std::vector<std::string>& lines);

// The gutter's text of line i: its tag, or the range "3-5" it stands for.
std::string RandParGutterLabel(const std::vector<int>& tags, std::size_t i);

// "C2 R<address>" and every line; blank lines at the end dropped, blank lines
// inside sent as "m" so the fields after them stay in place. None when no
// line has text (kNothingToWrite).
std::optional<std::string> RandParWriteLine(const TorxValue& reg, const std::vector<std::string>& lines);

}  // namespace kelmar
