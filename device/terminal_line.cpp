/*
 * Turns one typed terminal line into Orvex command records. Tokens cuts the line at spaces or at
 * quotes, and ParseTerminalLine picks each token's kind from its first character. Values attach to
 * the most recent C command, so a value that comes before any command is refused. Numbers, dates
 * and date-times go through one TLineParser per line; once a comma switches its decimal separator,
 * it stays switched for every later token. Any malformed token ends the whole line with an
 * EUserError, so a partly parsed line is never returned.
 */
#include "device/terminal_line.h"

#include <algorithm>
#include <charconv>

#include "common/cp1251.h"
#include "common/exceptions.h"
#include "common/text_case.h"
#include "common/num_format.h"

namespace kelmar {

namespace {

const char* const kBadFormat = "Некорректный формат запроса";

// A token that starts with a quote runs to the matching quote, or to the line's end if the quote
// is unclosed, and keeps its opening quote so ParseTerminalLine can read its kind: A5 'a b' C1
// gives "A5", "'a b" and "C1".
std::vector<std::string> Tokens(const std::string& line) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (true) {
    while (pos < line.size() && line[pos] == ' ') ++pos;
    if (pos >= line.size()) break;
    const char first = line[pos];
    const char end = first == '\'' || first == '"' ? first : ' ';
    // For a quoted token the search starts past the opening quote, so that quote is not taken as
    // its own close.
    const std::size_t stop = line.find(end, end == ' ' ? pos : pos + 1);
    std::string token;
    if (stop == std::string::npos) {
      token = Trim(std::string_view(line).substr(pos), " ");
      pos = line.size();
    } else {
      token = Trim(std::string_view(line).substr(pos, stop - pos), " ");
      pos = stop + 1;  // the closing character is consumed
    }
    if (token.empty()) break;
    out.push_back(std::move(token));
  }
  return out;
}

template <class T>
bool ParseWhole(std::string_view s, T& out, int base = 10) {
  if (s.empty()) return false;
  const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out, base);
  return ec == std::errc() && p == s.data() + s.size();
}

// Values within int32 become Int and larger ones become Int64: 2147483647 stays Int, while
// 2147483648 becomes Int64.
TorxValue IntValue(std::int64_t v) {
  return v >= INT32_MIN && v <= INT32_MAX ? TorxValue::Int(v) : TorxValue::Int64(v);
}

// Takes bare hex digits (with no prefix) as an unsigned 64-bit number; any other character refuses
// the line.
TorxValue Hex64(std::string_view digits) {
  std::uint64_t v = 0;
  if (!ParseWhole(digits, v, 16)) throw EUserError(kBadFormat);
  return IntValue(static_cast<std::int64_t>(v));
}

// Digits of a date or time field: 1 to maxLen digits.
bool Field(std::string_view s, int maxLen, int& out) {
  return !s.empty() && static_cast<int>(s.size()) <= maxLen && ParseWhole(s, out);
}

std::vector<std::string_view> Split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= s.size(); ++i)
    if (i == s.size() || s[i] == sep) {
      parts.push_back(s.substr(start, i - start));
      start = i + 1;
    }
  return parts;
}

// "dd.mm.yy" (a four-digit year is taken too); two-digit years are 20yy.
bool ParseDate(std::string_view s, TorxDateTime& dt) {
  // The year must have 2 or 4 digits. For example, 29.02.24 means 2024, a leap year, so day 29
  // passes; 29.02.23 and 31.04.24 both fail.
  const auto p = Split(s, '.');
  if (p.size() != 3 || !Field(p[0], 2, dt.day) || !Field(p[1], 2, dt.month)) return false;
  if (p[2].size() != 2 && p[2].size() != 4) return false;
  if (!Field(p[2], 4, dt.year)) return false;
  if (p[2].size() == 2) dt.year += 2000;
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (dt.month < 1 || dt.month > 12 || dt.day < 1) return false;
  const bool leap = dt.year % 4 == 0 && (dt.year % 100 != 0 || dt.year % 400 == 0);
  return dt.day <= kDays[dt.month - 1] + (dt.month == 2 && leap ? 1 : 0);
}

// "h:mm:ss" or "h:mm".
bool ParseTime(std::string_view s, TorxDateTime& dt) {
  const auto p = Split(s, ':');
  // Seconds are set only when they are given, so "7:05" leaves dt.second as it was.
  if (p.size() < 2 || p.size() > 3) return false;
  if (!Field(p[0], 2, dt.hour) || !Field(p[1], 2, dt.minute)) return false;
  if (p.size() == 3 && !Field(p[2], 2, dt.second)) return false;
  return dt.hour < 24 && dt.minute < 60 && dt.second < 60;
}

class TLineParser {
 public:
  TorxValue Number(const std::string& token) {
    // A token longer than 10 characters may be a date-time whose date and time are joined by '_':
    // 01.02.24_10:30 gives 1 Feb 2024 10:30 with milliseconds set to 1.
    if (token.size() > 10) {
      std::string spaced = token;
      std::replace(spaced.begin(), spaced.end(), '_', ' ');
      const auto space = spaced.find(' ');
      TorxDateTime dt;
      if (space != std::string::npos && ParseDate(std::string_view(spaced).substr(0, space), dt) &&
          ParseTime(Trim(std::string_view(spaced).substr(space + 1), " "), dt)) {
        dt.millisecond = 1;
        return TorxValue::DateTime(dt);
      }
    }
    // Only tokens of at least 8 characters are tried as plain dates, so 01.02.24 is a date here
    // and 1.2.24 is not.
    if (token.size() > 7) {
      TorxDateTime dt;
      if (ParseDate(token, dt)) return TorxValue::DateTime(dt);
    }
    std::int64_t i = 0;
    if (ParseWhole(token, i)) return IntValue(i);
    // A comma in any token switches the separator for this number and every later number of the
    // line, after which a '.' is refused: "1,5" gives 1.5, and a later "2.5" throws. Dates were
    // taken above and are not affected.
    if (token.find(',') != std::string::npos) decimal_ = ',';
    std::string text = token;
    if (decimal_ == ',') {
      if (text.find('.') != std::string::npos) throw EUserError(kBadFormat);
      std::replace(text.begin(), text.end(), ',', '.');
    }
    double d = 0;
    if (!TryTextToFloat(text, d)) throw EUserError(kBadFormat);
    return TorxValue::Double(d);
  }

 private:
  char decimal_ = '.';
};

// "0" and "00" are the two broadcast forms (no answer, then answer). Text not starting with 0 must
// be a whole unsigned number and becomes a plain address. Text starting with 0 is an ID with an
// optional +index that defaults to 1: "0123+2" gives ID 123, index 2.
TorxAddress AddressOf(const std::string& rest) {
  if (rest == "0") return TorxAddress::Create(0, 1, addrBroadcastNoAnswer);
  if (rest == "00") return TorxAddress::Create(0, 1, addrBroadcastAnswer);
  if (rest.empty()) throw EUserError(kBadFormat);
  if (rest[0] != '0') {
    std::uint32_t a = 0;
    if (!ParseWhole(rest, a)) throw EUserError(kBadFormat);
    return TorxAddress::Create(a, 0, addrSimple);
  }
  const auto plus = rest.find('+');
  std::int64_t id = 0;
  std::int32_t index = 1;
  if (!ParseWhole(std::string_view(rest).substr(0, plus), id) ||
      (plus != std::string::npos && !ParseWhole(std::string_view(rest).substr(plus + 1), index)))
    throw EUserError(kBadFormat);
  return TorxAddress::Create(id, index, addrID);
}

}  // namespace

TTerminalLine ParseTerminalLine(const std::string& line) {
  TTerminalLine out;
  TLineParser numbers;
  auto append = [&](const TorxValue& v) {
    if (out.cmds.empty()) throw EUserError("Не указана команда");
    out.cmds.back().Values.Add(v);
  };
  for (const std::string& token : Tokens(line)) {
    // Tokens yields no empty token, so token[0] exists; the first character picks the kind and
    // rest holds what follows it.
    const char first = token[0];
    const std::string rest = token.substr(1);
    switch (first) {
      case 'A': case 'a': out.addr = AddressOf(rest); break;
      case 'C': case 'c': {
        std::int32_t code = 0;
        // Command codes must be whole non-negative numbers, so C-1 and C1x are refused.
        if (!ParseWhole(rest, code) || code < 0) throw EUserError(kBadFormat);
        TCmdRec cmd;
        cmd.Init(code, {});
        out.cmds.push_back(std::move(cmd));
        break;
      }
      case 'R': case 'r': {
        TorxValue reg;
        try {
          // Any failure to read the register is turned into the terminal's message, which names
          // the text as typed.
          reg = orxRegFromStr(rest);
        } catch (const std::exception&) {
          throw EUserError("Некорректный адрес регистра: " + rest);
        }
        append(reg);
        break;
      }
      // ' and B carry the rest as text unchanged; a quoted token already lost its closing quote in
      // Tokens.
      case '\'': case 'B': case 'b': append(TorxValue::Str(rest)); break;
      case '"': {
        std::string bytes;
        // Each pair of hex digits becomes a byte and an odd last digit is dropped, so "4142 gives
        // AB and "414 gives A. The bytes are then read as Windows-1251 and converted to UTF-8.
        for (std::size_t i = 0; i + 1 < rest.size(); i += 2) {
          std::uint8_t b = 0;
          if (!ParseWhole(std::string_view(rest).substr(i, 2), b, 16)) throw EUserError(kBadFormat);
          bytes += static_cast<char>(b);
        }
        append(TorxValue::Str(Cp1251ToUtf8(bytes)));
        break;
      }
      case '$': append(Hex64(rest)); break;
      case 'm': {
        // "m" skips one argument, "m<n>" skips n: the fields stay as they are.
        int n = 1;
        // An explicit count must be 1 to 255, so m0 and m256 are refused.
        if (!rest.empty() && (!ParseWhole(rest, n) || n < 1 || n > 255)) throw EUserError(kBadFormat);
        append(orxSkip(n));
        break;
      }
      default:
        // Only a lowercase 0x prefix is read as hex here; any other token goes to the number
        // parser.
        if (first == '0' && token.size() > 1 && token[1] == 'x') {
          append(Hex64(std::string_view(token).substr(2)));
          break;
        }
        append(numbers.Number(token));
    }
  }
  return out;
}

}  // namespace kelmar
