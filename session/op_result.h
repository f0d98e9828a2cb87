// The outcome of a session operation as the front ends show it: the result
// code and its text in the device's or the line's words.
#pragma once

#include <string>

#include "common/err_code.h"

namespace kelmar {

// Which words a device's refusal is told in: a read's, a write's, or an
// exchange that is neither.
// A dispensing command's refusals are its own: the wording then carries the
// command's code (WordingOfCommand).
enum class TErrWording : int { Read = 1, Write = 2, Other = -1 };
inline TErrWording WordingOfCommand(int commandCode) { return static_cast<TErrWording>(commandCode); }

struct TOpResult {
  TErrCode err = TErrCode(errNotProcessed);
  std::string text;

  bool Ok() const { return err == errOk; }
  static TOpResult Done() { return {TErrCode(errOk), {}}; }
  static TOpResult Failed(const std::string& text) { return {TErrCode::Text(text), text}; }
};

}  // namespace kelmar
