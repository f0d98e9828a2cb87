/*
 * Formats doubles as text and reads text as doubles, fixed-point currency values and TorxValue
 * numbers. Formatting picks a style by digits: 0 gives the general form, a positive value gives
 * fixed decimals, and a negative value gives up to that many decimals with trailing zeros cut. The
 * readers swap the first '.' or ',' to NumFormatSettings.DecimalSeparator and check one shared
 * grammar by hand. The currency reader then computes in exact integers scaled by 10^4, and the
 * float reader uses from_chars. TryTextToNumber prefers a currency when both readings give the
 * same number.
 */
#include "common/num_format.h"

#include <cctype>
#include <charconv>
#include <cfenv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace kelmar {

namespace {

std::string FixedText(double value, int decimals) {
  char buf[512];
  // to_chars, unlike printf, never uses the locale's decimal separator.
  const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  // When the fixed form does not fit 512 characters, the general form is returned instead.
  return res.ec == std::errc() ? std::string(buf, res.ptr) : orxFloatToStrGeneral(value);
}

// At most `decimals` decimals without trailing zeros, rounding ties to even.
std::string TrimmedText(double value, int decimals) {
  const double scaled = value * std::pow(10.0, decimals);
  // Past about 9.2e18 the scaled value no longer fits llrint's long long, so the fixed text is
  // trimmed instead. The negated test also sends any non-finite scale that way.
  if (!(std::fabs(scaled) < 9.2e18)) {
    std::string s = FixedText(value, decimals);
    if (s.find('.') != std::string::npos) {
      while (s.back() == '0') s.pop_back();
      if (s.back() == '.') s.pop_back();
    }
    return s;
  }
  // llrint rounds in the current mode, which is set to nearest (ties to even) and restored
  // afterward.
  const int old = std::fegetround();
  std::fesetround(FE_TONEAREST);
  const long long n = std::llrint(scaled);
  std::fesetround(old);
  // The magnitude is negated in unsigned arithmetic, so the most negative long long does not
  // overflow.
  std::string digits = std::to_string(n < 0 ? -static_cast<unsigned long long>(n)
                                            : static_cast<unsigned long long>(n));
  // Example: 0.05 with 3 decimals scales to 50, giving "50". It is padded to "0050", becomes
  // "0.050" and is trimmed to "0.05".
  if (static_cast<int>(digits.size()) <= decimals)
    digits.insert(0, static_cast<std::size_t>(decimals) - digits.size() + 1, '0');
  digits.insert(digits.size() - decimals, 1, '.');
  while (digits.back() == '0') digits.pop_back();
  if (digits.back() == '.') digits.pop_back();
  // A negative value that rounds to nothing, e.g. -0.0004 with 3 decimals, gives n = 0 and so
  // prints "0" with no sign.
  if (n < 0 && digits != "0") digits.insert(0, 1, '-');
  return digits;
}

}  // namespace

std::string FloatToText(double value, int digits) {
  // NaN is checked before the digits==0 branch, so it is "NAN" in every style. Infinity in the
  // general style is left to orxFloatToStrGeneral.
  if (std::isnan(value)) return "NAN";
  if (digits == 0) return orxFloatToStrGeneral(value);
  if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
  if (digits > 0) return FixedText(value, digits);
  return TrimmedText(value, -digits);
}

bool TryTextToCurrency(std::string_view s, TCurrency& value) {
  // Trim the blanks a user or a file may leave around a number.
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  std::string t(s);
  const char other = NumFormatSettings.DecimalSeparator == '.' ? ',' : '.';
  // Only the first foreign separator is swapped, e.g. with ',' as the separator "1.5" reads as
  // 1,5. A second separator then fails the grammar.
  if (const auto p = t.find(other); p != std::string::npos) t[p] = NumFormatSettings.DecimalSeparator;

  // sign, digits, optional fraction, optional exponent; nothing else.
  std::size_t i = 0;
  bool neg = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) neg = t[i++] == '-';
  std::string mant;
  int fracDigits = 0;
  bool any = false;
  // Integer and fraction digits go into one mantissa, and fracDigits counts the fraction part.
  for (; i < t.size() && std::isdigit(static_cast<unsigned char>(t[i])); ++i, any = true) mant += t[i];
  if (i < t.size() && t[i] == NumFormatSettings.DecimalSeparator) {
    for (++i; i < t.size() && std::isdigit(static_cast<unsigned char>(t[i])); ++i, any = true) {
      mant += t[i];
      ++fracDigits;
    }
  }
  // At least one digit is needed on either side of the separator: ".5" passes, "." and "-" fail.
  if (!any) return false;
  long exp = 0;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    bool eneg = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) eneg = t[i++] == '-';
    // An exponent mark with nothing after it, as in "1e" or "1e+", fails.
    if (i >= t.size()) return false;
    for (; i < t.size() && std::isdigit(static_cast<unsigned char>(t[i])); ++i) {
      exp = exp * 10 + (t[i] - '0');
      // Bounding the exponent keeps shift far from long's limits. Any larger exponent fails
      // outright.
      if (exp > 100000) return false;
    }
    if (eneg) exp = -exp;
  }
  if (i != t.size()) return false;

  // Exact decimal arithmetic: value * 10^4 = mant * 10^(exp - fracDigits + 4).
  long shift = exp - fracDigits + 4;
  while (mant.size() > 1 && mant.front() == '0') mant.erase(0, 1);
  // A negative shift drops digits. Example: "1.23456" has mant 123456, fracDigits 5, shift -1.
  // kept "12345" and dropped "6" round up to 12346, i.e. 1.2346.
  if (shift < 0) {
    // Round half to even on the dropped digits.
    const long drop = -shift;
    std::string kept = static_cast<long>(mant.size()) > drop ? mant.substr(0, mant.size() - drop) : "0";
    // When every mantissa digit is dropped, kept is "0" and dropped is zero-padded in front, so
    // its first digit still rounds correctly.
    std::string dropped = static_cast<long>(mant.size()) > drop
                              ? mant.substr(mant.size() - drop)
                              : std::string(drop - mant.size(), '0') + mant;
    unsigned __int128 n = 0;
    for (char c : kept) {
      n = n * 10 + static_cast<unsigned>(c - '0');
      // The limit is 2^63, the magnitude of the most negative value. It is checked per digit, so
      // the 128-bit total cannot overflow.
      if (n > static_cast<unsigned __int128>(std::numeric_limits<std::int64_t>::max()) + 1) return false;
    }
    const int first = dropped[0] - '0';
    const bool restNonZero = dropped.find_first_not_of('0', 1) != std::string::npos;
    // Half to even, e.g. "0.00005" keeps 0 and "0.00015" goes from 1 up to 2, i.e. 0.0002.
    if (first > 5 || (first == 5 && (restNonZero || (n % 2) == 1))) ++n;
    if (n > static_cast<unsigned __int128>(std::numeric_limits<std::int64_t>::max()) + (neg ? 1 : 0))
      return false;
    // Negated through uint64, so a magnitude of 2^63 becomes the int64 minimum without signed
    // overflow.
    const std::int64_t count = neg ? static_cast<std::int64_t>(0 - static_cast<std::uint64_t>(n))
                                   : static_cast<std::int64_t>(n);
    value = TCurrency{count};
    return true;
  }
  // A shift above 25 with a non-zero mantissa is at least 10^26, well past 2^63, so it fails
  // before the loop.
  if (mant != "0" && shift > 25) return false;
  unsigned __int128 n = 0;
  for (char c : mant) {
    n = n * 10 + static_cast<unsigned>(c - '0');
    if (n > static_cast<unsigned __int128>(std::numeric_limits<std::int64_t>::max()) + 1) return false;
  }
  // n != 0 ends the loop early, so "0e99999" reads as zero without 99999 steps.
  for (long k = 0; k < shift && n != 0; ++k) {
    n *= 10;
    if (n > static_cast<unsigned __int128>(std::numeric_limits<std::int64_t>::max()) + 1) return false;
  }
  if (n > static_cast<unsigned __int128>(std::numeric_limits<std::int64_t>::max()) + (neg ? 1 : 0))
    return false;
  value = TCurrency{neg ? static_cast<std::int64_t>(0 - static_cast<std::uint64_t>(n))
                        : static_cast<std::int64_t>(n)};
  return true;
}

bool TryTextToFloat(std::string_view s, double& value) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  std::string t(s);
  const char other = NumFormatSettings.DecimalSeparator == '.' ? ',' : '.';
  if (const auto p = t.find(other); p != std::string::npos) t[p] = NumFormatSettings.DecimalSeparator;
  // from_chars knows only '.', so every separator is mapped back to it.
  for (char& c : t)
    if (c == NumFormatSettings.DecimalSeparator) c = '.';
  // The grammar of the currency reader (sign, digits, fraction, exponent);
  // from_chars alone would also take "inf", "nan" and hexadecimal.
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  // from_chars rejects a leading '+', so parsing starts after it. A '-' stays in the text.
  const std::size_t start = !t.empty() && t[0] == '+' ? 1 : 0;
  bool any = false;
  for (; i < t.size() && std::isdigit(static_cast<unsigned char>(t[i])); ++i) any = true;
  if (i < t.size() && t[i] == '.')
    for (++i; i < t.size() && std::isdigit(static_cast<unsigned char>(t[i])); ++i) any = true;
  if (!any) return false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    if (i >= t.size()) return false;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i;
  }
  if (i != t.size()) return false;
  double v = 0;
  const auto [end, ec] = std::from_chars(t.data() + start, t.data() + t.size(), v);
  // The whole text must be consumed, and a result out of double's range fails.
  if (ec != std::errc() || end != t.data() + t.size() || !std::isfinite(v)) return false;
  value = v;
  return true;
}

bool TryTextToNumber(std::string_view s, TorxValue& value) {
  double d = 0;
  if (!TryTextToFloat(s, d)) return false;
  TCurrency c;
  // A currency is chosen only when its double equals d, e.g. "1.5". Text with more than four
  // decimals, such as "1.23456", rounds as a currency and so stays a double.
  if (TryTextToCurrency(s, c) && c.ToDouble() == d) value = TorxValue::Currency(c);
  else value = TorxValue::Double(d);
  return true;
}

double TextToFloat(std::string_view s) {
  double v = 0;
  // Unlike TryTextToFloat, failure throws EConvertError quoting the input.
  if (!TryTextToFloat(s, v))
    throw EConvertError("'" + std::string(s) + "' is not a valid floating point value");
  return v;
}

}  // namespace kelmar
