/*
 * Turns typed connection values into checked numbers. Time-outs are held to the 1…60000 ms range,
 * with the default replacing a bad stored one. Passwords are read at the width each dialog uses. A
 * new administrator password is checked, confirmed and put into a write record for register 101.
 */
#include "model/connection_rules.h"

#include <charconv>
#include <string_view>

#include "values/orx_values.h"

namespace kelmar {

namespace {

// One leading '+' is stripped because from_chars rejects it. The whole text must be consumed, so
// "" or "12a" fails.
bool ParseInt64(std::string_view text, std::int64_t& out) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  const auto* end = text.data() + text.size();
  const auto r = std::from_chars(text.data(), end, out);
  return !text.empty() && r.ec == std::errc() && r.ptr == end;
}

}  // namespace

std::string TimeoutRangeText() {
  return "Таймаут должен быть от " + std::to_string(kMinTimeoutMs) + " до " + std::to_string(kMaxTimeoutMs) +
         " мс";
}

TTimeoutInput ParseTimeout(const std::string& text) {
  std::int64_t v = 0;
  if (!ParseInt64(text, v)) return {std::nullopt, "Ожидается целое число"};
  if (v < kMinTimeoutMs || v > kMaxTimeoutMs) return {std::nullopt, TimeoutRangeText()};
  return {static_cast<int>(v), {}};
}

// For example, a stored 0 or 70000 gives 400.
int TimeoutFromSettings(std::int64_t stored) {
  return stored >= kMinTimeoutMs && stored <= kMaxTimeoutMs ? static_cast<int>(stored) : kDefaultTimeoutMs;
}

std::uint32_t PasswordFromConnectField(const std::string& text) {
  std::int32_t v = 0;
  return orxTryParseInt32(text, v) ? static_cast<std::uint32_t>(v) : 0u;
}

std::uint32_t PasswordFromPassField(const std::string& text) {
  std::int64_t v = 0;
  if (!ParseInt64(text, v)) v = 0;
  // Only the low 32 bits are kept: 4294967297 gives 1, and -1 gives 0xFFFFFFFF.
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(v) & 0xFFFFFFFFu);
}

std::int64_t AdminPasswordFromText(const std::string& text) {
  if (text.empty()) return 0;
  // At most six digits (999999), so stoll cannot overflow here.
  if (text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos) return -1;
  return std::stoll(text);
}

std::int64_t NewAdminPassword(const std::string& first, const std::string& confirm) {
  return first != confirm ? -1 : AdminPasswordFromText(first);
}

TAdminPasswordChange AdminPasswordChange(const std::string& first, const std::string& confirm) {
  TAdminPasswordChange c;
  c.password = NewAdminPassword(first, confirm);
  // A refused change leaves question and doneText empty.
  if (c.password < 0) return c;
  if (first.empty()) c.question = "Сбросить пароль администратора?";
  c.doneText = c.password == 0 ? "Пароль администратора сброшен" : "Новый пароль администратора установлен";
  return c;
}

TParRec AdminPasswordRecord(std::int32_t password) {
  TParRec rec;
  rec.InitForWrite(orxRegFromCode(101), TorxValue::Int(password));
  return rec;
}

}  // namespace kelmar
