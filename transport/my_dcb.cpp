/*
 * Parses and prints a serial port's line settings in the text form "baud-data-parity-stop".
 * SetParams splits the text at dashes and checks each of the first four fields. It writes the
 * members only after all four pass, so a rejected text leaves the settings as they were.
 * ParamsAsString builds the same form from the current members.
 */
#include "transport/my_dcb.h"

#include <charconv>
#include <vector>

namespace kelmar {

namespace {

// True only when the whole text is digits whose value fits in 64 bits. Empty text, a sign,
// trailing characters ("12x") or an overflow give false.
bool ParseUnsigned(std::string_view s, std::uint64_t& out) {
  if (s.empty()) return false;
  const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && p == s.data() + s.size();
}

// Keeps empty pieces: "9600--N-1" gives four pieces with an empty second, and text with no dash
// gives one piece.
std::vector<std::string_view> SplitDash(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const auto dash = text.find('-', start);
    parts.push_back(text.substr(start, dash == text.npos ? text.npos : dash - start));
    if (dash == text.npos) return parts;
    start = dash + 1;
  }
}

}  // namespace

// Example: "19200-8-e-2-x" sets 19200 baud, 8 bits, parity even and two stop bits; the fifth piece
// is never read.
bool TMyDCB::SetParams(std::string_view text) {
  const auto f = SplitDash(text);
  if (f.size() < 4) return false;
  std::uint64_t baud = 0, data = 0, stop = 0;
  // The range is checked in 64 bits before the value is narrowed to 32.
  if (!ParseUnsigned(f[0], baud) || baud > UINT32_MAX) return false;
  if (!ParseUnsigned(f[1], data) || data < 5 || data > 8) return false;
  if (f[2].empty()) return false;
  TParity parity;
  // Only the first letter counts, so "Even" and "ex" both mean parEven.
  switch (f[2][0]) {
    case 'N': case 'n': parity = parNone; break;
    case 'O': case 'o': parity = parOdd; break;
    case 'E': case 'e': parity = parEven; break;
    case 'M': case 'm': parity = parMark; break;
    case 'S': case 's': parity = parSpace; break;
    default: return false;
  }
  if (!ParseUnsigned(f[3], stop) || (stop != 1 && stop != 2)) return false;
  BaudRate = static_cast<std::uint32_t>(baud);
  ByteSize = static_cast<std::uint8_t>(data);
  Parity = parity;
  StopBits = stop == 1 ? stopOne : stopTwo;
  return true;
}

std::string TMyDCB::ParamsAsString() const {
  // Indexed by the enum values, in their order; a value past the table prints "?".
  static constexpr const char* kParity[] = {"N", "O", "E", "M", "S"};
  static constexpr const char* kStop[] = {"1", "1.5", "2"};
  return std::to_string(BaudRate) + "-" + std::to_string(ByteSize) + "-" +
         (Parity <= parSpace ? kParity[Parity] : "?") + "-" +
         (StopBits <= stopTwo ? kStop[StopBits] : "?");
}

}  // namespace kelmar
