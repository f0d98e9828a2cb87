// Rules of what a technician types for the connection: the reply time-out
// and the passwords. The window and the command line both call these.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/records.h"

namespace kelmar {

inline constexpr int kDefaultTimeoutMs = 400;
inline constexpr int kMinTimeoutMs = 1;
inline constexpr int kMaxTimeoutMs = 60000;

// The text telling what a valid time-out is.
std::string TimeoutRangeText();

// A typed time-out: the value, or the text that refuses it ("Ожидается целое
// число" for a non-number, the range text for one outside 1…60000 ms: zero
// breaks the channel, a huge one hangs an exchange for hours).
struct TTimeoutInput {
  std::optional<int> value;
  std::string error;
};
TTimeoutInput ParseTimeout(const std::string& text);

// A stored time-out: one outside the range (0 included) gives the default.
int TimeoutFromSettings(std::int64_t stored);

// The connection dialog's password: a 32-bit integer, 0 for anything else.
std::uint32_t PasswordFromConnectField(const std::string& text);

// The passwords dialog's fields: a 64-bit integer (0 when not one) kept to
// its lower 32 bits.
std::uint32_t PasswordFromPassField(const std::string& text);

// A new administrator password: up to 6 digits; empty resets it (0); -1 for
// anything else.
std::int64_t AdminPasswordFromText(const std::string& text);
// The password-change dialog's result: -1 when the two fields differ,
// otherwise the first field as AdminPasswordFromText reads it.
std::int64_t NewAdminPassword(const std::string& first, const std::string& confirm);
// A change of the administrator password as the window and the command line
// run it. Both fields empty reset the password: a single Enter on the empty
// dialog must not do that unasked, so the window asks `question` first
// (default answer "Нет"); a written 0 is a reset and is told as one.
struct TAdminPasswordChange {
  std::int64_t password = -1;  // -1: refused ("Введено некорректное значение пароля")
  std::string question;        // to ask before writing; empty: nothing to ask
  std::string doneText;        // the result after a successful write
};
TAdminPasswordChange AdminPasswordChange(const std::string& first, const std::string& confirm);
// The write of a new administrator password (register 101).
TParRec AdminPasswordRecord(std::int32_t password);

}  // namespace kelmar
