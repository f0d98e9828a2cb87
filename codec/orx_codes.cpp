/*
 * Tells whether an Orvex error, given as dotted text, a device error value or a TErrCode, begins
 * with given codes, checks parameter arrays for device errors and turns error texts into short
 * labels for display.
 */
#include "codec/orx_codes.h"

#include <algorithm>

namespace kelmar {

// Plain prefix compare: a text shorter than codes never matches, since substr then returns fewer
// characters.
bool IsOrvexError(std::string_view err, std::string_view codes) {
  return err.substr(0, codes.size()) == codes;
}

bool IsOrvexError(const TorxValue& err, const std::vector<int>& codes) {
  // Only the fields both sides have are compared, so an error with fewer fields than codes is
  // judged on that shorter prefix alone.
  const int n = std::min(orxErrFieldCnt(err), static_cast<int>(codes.size()));
  for (int i = 0; i < n; ++i)
    if (orxErrField(err, i) != codes[static_cast<std::size_t>(i)]) return false;
  return true;
}

bool IsOrvexError(const TErrCode& err, const std::vector<int>& codes) {
  const TorxValue dev = err.GetDevErr();
  if (orxValueKind(dev) != TorxValueKind::DevError) return false;
  return IsOrvexError(dev, codes);
}

// Each dot-separated piece must parse as a 32-bit integer, as in "4.5".
bool IsOrvexError(std::string_view err) {
  std::size_t start = 0;
  while (true) {
    const auto dot = err.find('.', start);
    std::int32_t n = 0;
    if (!orxTryParseInt32(err.substr(start, dot == err.npos ? err.npos : dot - start), n))
      return false;
    if (dot == err.npos) return true;
    start = dot + 1;
  }
}

bool IsAnyError(const TParArray& pars, bool notSupportedIsOk) {
  return std::any_of(pars.begin(), pars.end(), [&](const TParRec& p) {
    if (p.Err != errDevice) return false;
    // Only device errors count, and a not-supported reply is skipped when notSupportedIsOk is set.
    return !(notSupportedIsOk && IsOrvexError(p.Err, {orxErrNotSupported}));
  });
}

// Known codes are tested first; any other numeric code gets the "Ошибка" prefix and any other text
// passes through unchanged.
std::string ErrToStr(std::string_view errText) {
  if (IsOrvexError(errText, "5")) return "не поддерживается";
  if (IsOrvexError(errText, "4.5")) return "недоступно";
  if (IsOrvexError(errText, "8")) return "только чтение";
  if (IsOrvexError(errText)) return "Ошибка " + std::string(errText);
  return std::string(errText);
}

}  // namespace kelmar
