// TErrCode: the result record of every channel, protocol and device operation.
#pragma once

#include <cstdint>
#include <string>

#include "values/orx_values.h"

namespace kelmar {

// Result codes shared by all layers; positive codes are operating-system errors.
enum : std::int32_t {
  errOk = 0,
  errNoAnswer = -1,       // the device did not answer
  errBadAnswer = -2,      // the answer was not accepted
  errText = -3,           // failure described by a text (in fData)
  errDevice = -4,         // the device reported an error (value in fData)
  errParse = -5,          // the answer could not be parsed
  errNotImplemented = -6,
  errAborted = -7,        // aborted by the user
  errNotProcessed = -8,   // initial value of every request record
};

// A result that is dropped is a failure nobody hears of: callers must look at it.
struct [[nodiscard]] TErrCode {
  std::int32_t fCode = errOk;
  TorxValue fData;  // empty for most codes; a string for -3; a device error for -4

  TErrCode() = default;
  TErrCode(std::int32_t code) { *this = code; }  // NOLINT: used like an integer
  TErrCode& operator=(std::int32_t code) {
    fCode = code;
    if (code != errDevice) fData = TorxValue();
    return *this;
  }
  operator std::int32_t() const { return fCode; }  // NOLINT

  void SetErrText(const std::string& text) {
    fCode = errText;
    fData = TorxValue::Str(text, varUString);
  }
  std::string GetErrText() const { return fCode == errText ? fData.AsString() : std::string(); }

  // A null (or empty) value leaves the code as it was.
  void SetDevErr(const TorxValue& value) {
    fData = value;
    if (!value.IsNull() && !value.IsEmpty()) fCode = errDevice;
  }
  // The device error, or the integer 0 when the code is not -4.
  TorxValue GetDevErr() const { return fCode == errDevice ? fData : TorxValue::Int(0); }

  static TErrCode Text(const std::string& text) {
    TErrCode e;
    e.SetErrText(text);
    return e;
  }
};

}  // namespace kelmar
