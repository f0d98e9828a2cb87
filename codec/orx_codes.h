// The Orvex protocol's command and error codes and the tests on device error
// values: what the packet's commands mean, without a protocol object.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/err_code.h"
#include "common/records.h"
#include "values/orx_values.h"

namespace kelmar {

// Command codes of the protocol itself.
enum : std::int32_t {
  orxCmdRead = 1,
  orxCmdWrite = 2,
  orxCmdSetup = 29,
  orxCmdSetDose = 30,
  orxCmdSopr = 43,
  orxCmdSignature = 98,
};

// Main codes of device errors the protocol itself acts on.
enum : std::int32_t {
  orxErrNotSupported = 5,
  orxErrPassword = 7,
  orxErrInitRequired = 15,
};

// True when the dotted error text begins with codes ("50" begins with "5").
bool IsOrvexError(std::string_view err, std::string_view codes);
// The first fields of a device error match the codes, as far as both go.
bool IsOrvexError(const TorxValue& err, const std::vector<int>& codes);
bool IsOrvexError(const TErrCode& err, const std::vector<int>& codes);
// True for a dotted error text ("4.5").
bool IsOrvexError(std::string_view err);
// Some record carries a device error; with notSupportedIsOk an unsupported
// register (main code 5) does not count.
bool IsAnyError(const TParArray& pars, bool notSupportedIsOk);
// Wording of a dotted error text ("5" -> "не поддерживается").
std::string ErrToStr(std::string_view errText);

}  // namespace kelmar
