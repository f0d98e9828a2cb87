// The one number format of files, packets and tables: "." as the decimal
// separator whatever the user's locale.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "values/orx_values.h"

namespace kelmar {

struct TNumFormatSettings {
  char DecimalSeparator = '.';
  char ThousandSeparator = ' ';
  int CurrencyDecimals = 4;
};
// Fixed at start-up; never the user's locale.
inline constexpr TNumFormatSettings NumFormatSettings{};

// Digits = 0: shortest general form, 15 significant digits.
// Digits > 0: fixed notation with exactly Digits decimals.
// Digits < 0: at most -Digits decimals, no trailing zeros, ties to even.
// A value that is not a number gives "NAN".
std::string FloatToText(double value, int digits);

// Accepts "." or "," as the decimal separator; the result has four decimals
// (a currency amount). False when the text is not a number or out of range.
bool TryTextToCurrency(std::string_view s, TCurrency& value);
// The same texts read as a double with every digit kept (a floating-point
// value must reach the device as it was read, 0.000123 stays 0.000123).
bool TryTextToFloat(std::string_view s, double& value);
// A number to send: a currency amount when the text has no more than four
// decimals (the form such values have always been sent in), otherwise a
// double, so that no digit is dropped. False when the text is not a number.
bool TryTextToNumber(std::string_view s, TorxValue& value);

class EConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// Throws EConvertError "'%s' is not a valid floating point value".
double TextToFloat(std::string_view s);

}  // namespace kelmar
