// The outcome of a session operation as the front ends show it: the result
// code and its text in the device's or the line's words.
#pragma once

#include <string>

#include "common/err_code.h"

namespace kelmar {

struct TOpResult {
  TErrCode err = TErrCode(errNotProcessed);
  std::string text;

  bool Ok() const { return err == errOk; }
  static TOpResult Done() { return {TErrCode(errOk), {}}; }
  static TOpResult Failed(const std::string& text) { return {TErrCode::Text(text), text}; }
};

}  // namespace kelmar
