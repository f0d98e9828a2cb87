/*
 * Builds and parses packets for a character protocol in which each data byte is sent with its
 * 7-bit complement, after a start byte and an address block and before two end bytes and a check
 * byte. CheckAnswer decides when a received reply is complete, and DecodeReply turns it into data
 * characters or device error values. Parameters with codes 48..139 are read and written in a
 * one-character short form; all others use a long form whose numbers are encoded by
 * EncodeLongValue and decoded by DecodeLongItems. Writes pass through Write and WriteMain, which
 * send the main password (parameter 501) when the time stored in fPassTick is too old and retry
 * after a NAK or a password-required reply. The public ReadParam and WriteParam overloads only map
 * their address form to a Target and call Read or Write.
 */
#include "protocols/proto_20.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace kelmar {

namespace {

constexpr char kStart = 0x7F;
constexpr char kDataStart = 0x02;  // a data reply's header
constexpr char kEnd = 0x03;

// Inverts the low 7 bits only, so the result always fits the 7-bit line; for example '0' (0x30)
// becomes 0x4F.
char Complement(char b) { return static_cast<char>(~static_cast<unsigned char>(b) & 0x7F); }

// A data byte always travels as a pair, first the byte and then its complement. CheckByte and
// DecodeReply read only the first byte of each pair.
void AppendPair(std::string& out, char b) {
  out += b;
  out += Complement(b);
}

// Returns false on empty input, so every caller that uses it also rejects a missing number.
bool IsDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Matches only an errDevice code that carries an integer. This is how NAK, CAN and the
// password-required value are recognised in replies.
bool IsDevValue(const TErrCode& r, std::int64_t value) {
  return r.fCode == errDevice && r.fData.IsInteger() && r.fData.AsInt() == value;
}

TErrCode DevValue(std::int64_t value) {
  TErrCode e;
  e.SetDevErr(TorxValue::Int(value));
  return e;
}

// Masks the code to its low byte, so 501 (0x1F5) would print as "F5". It is only used in log
// descriptions.
std::string Hex2(int code) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02X", code & 0xFF);
  return buf;
}

// The number that starts at data[from], up to the next "Q", "R" or "S" or the end.
bool NumberUntilMarker(std::string_view data, std::size_t from, std::int64_t& n) {
  // The item stops at the first marker letter after from. For example, "SA12Q" read from index 2
  // gives "12".
  std::size_t end = data.find_first_of("QRS", from);
  if (end == std::string_view::npos) end = data.size();
  const std::string_view digits = data.substr(from, end - from);
  // The limit of 15 digits keeps the atoll result well inside the int64 range.
  if (!IsDigits(digits) || digits.size() > 15) return false;
  n = std::atoll(std::string(digits).c_str());
  return true;
}

}  // namespace

TProto20::TProto20(TCanal* canal) : TProto(canal) { SetupCanal(); }

void TProto20::SetComParams() { ComCanal()->SetParams(kComParams, true); }

// Milliseconds truncated to 32 bits wrap about every 49.7 days. The unsigned subtraction in
// SendPassword still gives the correct elapsed time across one wrap.
std::uint32_t TProto20::Now() {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count();
  const auto t = static_cast<std::uint32_t>(ms);
  return t == 0 ? 1 : t;  // 0 means "never"
}

// ---- packet ------------------------------------------------------------------

std::string TProto20::AddressBlock(std::int64_t id, int addr) {
  // For an ID, a '^' pair follows and then each digit of the zero-padded ten-digit ID as a pair.
  // ID 42 is sent as "0000000042".
  std::string b(1, '\x02');
  if (id != 0) {
    b += '^';
    b += Complement('^');
    char digits[16];
    std::snprintf(digits, sizeof digits, "%010lld", static_cast<long long>(id));
    for (const char* d = digits; *d; ++d) AppendPair(b, *d);
    return b;
  }
  // Addresses 1..15 need a single pair, 0x21..0x2F, after the plain 0x02 byte.
  if (addr >= 1 && addr <= 15) {
    AppendPair(b, static_cast<char>(0x20 + addr));
  } else if (addr >= 16 && addr <= 225) {
    // Higher addresses move into the header byte. Address 16 gives 0x07 with the pair 0x21, and
    // address 225 gives 0x14 with 0x2F. An address of 0 or above 225 leaves only the 0x02 byte.
    b[0] = static_cast<char>(0x06 + (addr - 1) / 15);
    AppendPair(b, static_cast<char>(0x21 + (addr - 1) % 15));
  }
  return b;
}

// Pairs start at index 2, after the start byte and the header byte, so the step of 2 visits only
// direct bytes. The first end byte at size-3 is included. For "W": 0x57 ^ 0x03 = 0x54, and OR 0x40
// gives 0x54.
std::uint8_t TProto20::CheckByte(std::string_view packet) {
  // The direct bytes of every pair from index 2 up to the first end byte.
  std::uint8_t c = 0;
  if (packet.size() >= 3) {
    const std::size_t lastEnd = packet.size() - 3;
    for (std::size_t i = 2; i <= lastEnd; i += 2) c ^= static_cast<std::uint8_t>(packet[i]);
  }
  return static_cast<std::uint8_t>(c | 0x40);
}

std::string TProto20::BuildPacket(std::int64_t id, int addr, std::string_view data) {
  std::string p(1, kStart);
  p += AddressBlock(id, addr);
  for (char b : data) AppendPair(p, b);
  p += kEnd;
  p += kEnd;
  p += '\0';
  // A placeholder byte is appended first because CheckByte finds the first end byte at size-3.
  // Without it, the wrong bytes would be summed.
  p.back() = static_cast<char>(CheckByte(p));
  return p;
}

bool TProto20::CheckAnswer(std::string& rx, TCommonLogger& log) {
  // Used as the channel's completeness test. It also strips and logs any bytes before something
  // that can start a reply.
  const auto single = [](char b) { return b == kAck || b == kNak || b == kCan; };
  // Line noise before a reply: nothing of it can start one.
  const auto start = std::find_if(rx.begin(), rx.end(), [&](char b) {
    return b == kStart || b == kDataStart || single(b);
  });
  if (start != rx.begin()) {
    const auto noise = static_cast<std::size_t>(start - rx.begin());
    log.AddHexData(std::string_view(rx).substr(0, noise), "##", "");
    rx.erase(0, noise);
  }
  if (rx.empty()) return false;
  // A lone ACK, NAK or CAN is a complete reply.
  if (rx.size() == 1) return single(rx[0]);
  // Two bytes count only as the start byte followed by a single-byte reply.
  if (rx.size() == 2) return rx[0] == kStart && single(rx[1]);
  const std::size_t n = rx.size();
  // Until the two end bytes sit just before the last byte, the reply is not yet complete.
  if (rx[n - 3] != kEnd || rx[n - 2] != kEnd) return false;
  // A reply that begins with 0x02 gets a start byte prepended, so that CheckByte's index 2 lands
  // on the first pair.
  const std::string framed = rx[0] == kStart ? rx : std::string(1, kStart) + rx;
  return static_cast<std::uint8_t>(rx.back()) == CheckByte(framed);
}

TErrCode TProto20::WriteRead(const std::string& txBuf, std::string& rxBuf, const std::string& desc) {
  // Cleared first, so that on a missing channel the caller sees an empty reply.
  rxBuf.clear();
  if (!fCanal) return TErrCode::Text("Канал связи не задан");
  return fCanal->WriteRead(
      txBuf, rxBuf,
      [this, &txBuf](std::string& rx, TCommonLogger& log) { return rx != txBuf && CheckAnswer(rx, log); }, desc);
}

// For example, the reply 7F 02 'Q' c '5' c 03 03 ck has a header of 2 and a body of 4, which
// yields the data "Q5".
TErrCode TProto20::DecodeReply(const std::string& rx, bool longReply, std::string& data) {
  data.clear();
  if (rx.empty()) return errNoAnswer;
  const bool framed = rx[0] == kStart;
  if (rx.size() == 1 || (rx.size() == 2 && framed)) {
    // A single-byte reply maps ACK to success, NAK to device value 21 and CAN to device value 24.
    // Any other byte is a bad answer.
    switch (rx.back()) {
      case kAck: return errOk;
      case kNak: return DevValue(kNakValue);
      case kCan: return DevValue(kCanValue);
      default: return errBadAnswer;
    }
  }
  const std::size_t header = framed ? 2 : 1;
  if (rx.size() < header + 3) return errBadAnswer;
  const std::size_t bodyLen = rx.size() - header - 3;
  // An odd body length means a pair was split, so the reply is rejected.
  if (bodyLen % 2 != 0) return errBadAnswer;
  for (std::size_t i = 0; i < bodyLen; i += 2) data += rx[header + i];
  // Only long replies carry device errors inside their data. Short replies always succeed once
  // their pairs have been decoded.
  if (!longReply || data.size() < 2) return errOk;
  if (data[0] == 'S') {
    const auto a = data.find('A');
    std::int64_t n = 0;
    // An 'S' reply reports its error after 'A'. For example, "SA6" becomes device value -106.
    if (a == std::string::npos || !NumberUntilMarker(data, a + 1, n)) return errParse;
    return DevValue(-100 - n);
  }
  if (data[0] == 'T') {
    std::int64_t n = 0;
    // A 'T' reply reports its error right after the letter. For example, "T1" becomes device value
    // -201.
    if (!NumberUntilMarker(data, 1, n)) return errParse;
    return DevValue(-200 - n);
  }
  return errOk;
}

std::string TProto20::ShortCode(int code) {
  // Codes up to 93 are sent as their own character. Higher codes use '^' plus code-46, so 122
  // becomes "^L".
  if (code <= 93) return std::string(1, static_cast<char>(code));
  return std::string("^") + static_cast<char>(code - 46);
}

// Write wraps these codes in the adjustment-password sequence and reads parameter 74 back
// afterwards.
bool TProto20::IsAdjustmentParam(int code) {
  switch (code) {
    case 52: case 74: case 75: case 76: case 77: case 78: case 79: case 80: case 122: case 126:
    case 673: case 708: case 710: case 822: case 917: case 1006:
      return true;
    default:
      return false;
  }
}

std::string TProto20::DescSuffix(std::int64_t id, int addr) {
  std::string s;
  // Builds "  ID 42   Addr 5 ", then replaces the second character and the last one, giving " (ID
  // 42   Addr 5)". With neither set, the result is empty.
  if (id != 0) s += "  ID " + std::to_string(id) + " ";
  if (addr > 0) s += "  Addr " + std::to_string(addr) + " ";
  if (!s.empty()) {
    s[1] = '(';
    s.back() = ')';
  }
  return s;
}

// ---- long value text -----------------------------------------------------------

bool TProto20::EncodeLongValue(std::string_view text, std::string& out) {
  // Each '|' element becomes a sign letter (A or B), the digits without leading zeros, and an
  // optional C (positive) or D (negative) exponent. For example, "-1.50" becomes "B150D2" and
  // "12000" becomes "A12C3".
  out.clear();
  std::size_t start = 0;
  while (true) {
    const auto bar = text.find('|', start);
    std::string s(text.substr(start, bar == text.npos ? text.npos : bar - start));
    char sign = 'A';
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
      if (s[0] == '-') sign = 'B';
      s.erase(0, 1);
    }
    long exp = 0;
    if (const auto e = s.find_first_of("Ee"); e != std::string::npos) {
      int given = 0;
      const char* first = s.c_str() + e + 1;
      // from_chars does not accept a leading '+', so it is skipped by hand. The exponent must also
      // use up the rest of the element.
      if (*first == '+') ++first;
      const char* last = s.c_str() + s.size();
      const auto [p, ec] = std::from_chars(first, last, given);
      if (ec != std::errc() || p != last || given < -300 || given > 300) return false;
      exp = given;
      s.erase(e);
    }
    if (const auto sep = s.find_first_of(",."); sep != std::string::npos) {
      // Each digit after the separator lowers the exponent by one. A second separator is left in
      // place, so IsDigits then rejects the element.
      exp -= static_cast<long>(s.size() - sep - 1);
      s.erase(sep, 1);
    }
    if (!IsDigits(s)) return false;
    const auto firstDigit = s.find_first_not_of('0');
    s.erase(0, firstDigit == std::string::npos ? s.size() : firstDigit);
    // An all-zero mantissa, such as "0.000", always encodes as "A0" with no exponent.
    if (s.empty()) {
      s = "0";
      exp = 0;
    }
    const auto lastNonZero = s.find_last_not_of('0');
    const std::size_t trailing = s.size() - lastNonZero - 1;
    // Only runs of three or more trailing zeros are folded into the exponent. "1500" stays
    // "A1500", while "15000" becomes "A15C3".
    if (trailing > 2) {
      s.erase(lastNonZero + 1);
      exp += static_cast<long>(trailing);
    }
    out += sign + s;
    if (exp > 0) out += "C" + std::to_string(exp);
    if (exp < 0) out += "D" + std::to_string(-exp);
    if (bar == text.npos) return true;
    start = bar + 1;
  }
}

// This is the inverse of EncodeLongValue. For example, "A15D1B2C3" decodes to "1.5|-2000" and
// "FA7" decodes to "0|0|7".
bool TProto20::DecodeLongItems(std::string_view data, std::string& text) {
  text.clear();
  std::size_t i = 0;
  bool first = true;
  auto add = [&](const std::string& item) {
    if (!first) text += '|';
    text += item;
    first = false;
  };
  while (i < data.size()) {
    const char c = data[i];
    if (c >= 'E' && c <= 'O') {  // a run of zeros: E one, F two, ... O eleven
      for (int k = 0; k <= c - 'E'; ++k) add("0");
      ++i;
      continue;
    }
    if (c != 'A' && c != 'B') return false;
    ++i;
    std::size_t d = i;
    while (d < data.size() && data[d] >= '0' && data[d] <= '9') ++d;
    std::string digits(data.substr(i, d - i));
    if (digits.empty()) return false;
    i = d;
    long exp = 0;
    if (i < data.size() && (data[i] == 'C' || data[i] == 'D')) {
      const bool down = data[i] == 'D';
      std::size_t e = ++i;
      while (e < data.size() && data[e] >= '0' && data[e] <= '9') ++e;
      // An exponent must have 1 to 4 digits. Without any digits, the item is rejected.
      if (e == i || e - i > 4) return false;
      exp = std::atol(std::string(data.substr(i, e - i)).c_str());
      if (down) exp = -exp;
      i = e;
    }
    std::string item;
    if (exp == 0) {
      item = digits;
    } else if (exp > 0 && static_cast<long>(digits.size()) + exp < 15) {
      item = digits + std::string(static_cast<std::size_t>(exp), '0');
    } else if (exp < 0) {
      const auto k = static_cast<std::size_t>(-exp);
      item = digits.size() > k ? digits.substr(0, digits.size() - k) + "." + digits.substr(digits.size() - k)
                               : "0." + std::string(k - digits.size(), '0') + digits;
      // A long fraction also falls back to E notation. For example, "5" with D20 would be 22
      // characters, so it becomes "5E-20".
      if (item.size() >= 15) item = digits + "E" + std::to_string(exp);
    } else {
      item = digits + "E" + std::to_string(exp);
    }
    add(c == 'B' ? "-" + item : item);
  }
  return true;
}

// ---- exchanges -------------------------------------------------------------------

TProto20::Target TProto20::TargetOf(const TorxAddress& a) {
  // Only the broadcast without answer sets noWait. Every kind other than the two broadcasts and
  // addrID is treated as a plain address.
  switch (a.Kind) {
    case addrBroadcastNoAnswer: return {0, 0, true};
    case addrBroadcastAnswer: return {0, 0, false};
    case addrID: return {static_cast<std::int64_t>(a.Addr), 0, false};
    default: return {0, static_cast<int>(a.Addr), false};
  }
}

TByteRanges TProto20::SecretBytes(std::int64_t id, int addr, std::size_t dataSize,
                                  std::size_t secretFrom) {
  if (secretFrom >= dataSize) return {};
  // Every data character goes with its complement; the two end bytes stay.
  const std::size_t first = 1 + AddressBlock(id, addr).size() + 2 * secretFrom;
  // The check byte is hidden too, because it is computed from the secret bytes. It sits after all
  // the pairs and the two end bytes.
  const std::size_t checkByte = 1 + AddressBlock(id, addr).size() + 2 * dataSize + 2;
  return {{first, 2 * (dataSize - secretFrom)}, {checkByte, 1}};
}

TErrCode TProto20::Exchange(const Target& t, const std::string& data, const std::string& desc,
                            bool longReply, std::string& replyData, std::size_t secretFrom) {
  replyData.clear();
  const std::string packet = BuildPacket(t.id, t.addr, data);
  // An empty description stays empty, so exchanges that should not be labelled stay unlabelled in
  // the log.
  const std::string fullDesc = desc.empty() ? desc : desc + DescSuffix(t.id, t.addr);
  if (const TByteRanges secret = SecretBytes(t.id, t.addr, data.size(), secretFrom);
      !secret.empty() && fCanal) {
    // No reply of this protocol repeats the password: only the request (and
    // its echo) hides it.
    fCanal->MaskNextExchange(
        [secret](std::string_view, bool reply) { return reply ? TByteRanges{} : secret; });
  }
  // Without a wait, no reply is decoded and replyData stays empty.
  if (t.noWait) return WriteNoWait(packet, fullDesc);
  std::string rx;
  const TErrCode r = WriteRead(packet, rx, fullDesc);
  if (r != errOk) return r;
  return DecodeReply(rx, longReply, replyData);
}

TErrCode TProto20::ReadParamShort(const Target& t, int code, std::string& value) {
  std::string data;
  const TErrCode r = Exchange(t, "N" + ShortCode(code), "GetParam 0x" + Hex2(code), false, data);
  if (r != errOk) return r;
  // The reply starts with the code as sent, one character or the two-character '^' form, before
  // the value. A reply no longer than that yields an empty value.
  const std::size_t echo = code <= 93 ? 1 : 2;
  value = data.size() > echo ? data.substr(echo) : std::string();
  return errOk;
}

TErrCode TProto20::ReadParamLong(const Target& t, int code, std::string& value) {
  std::string data;
  // A negative code is requested with 'R' and its absolute value. Other codes use 'Q'.
  const std::string request = std::string("L") + (code < 0 ? "R" : "Q") + std::to_string(std::abs(code));
  const TErrCode r = Exchange(t, request, "GetParamEx " + std::to_string(code), true, data);
  if (r != errOk) return r;
  if (data.empty()) return errParse;
  const char lead = data[0];
  std::size_t i = 1;
  while (i < data.size() && data[i] >= '0' && data[i] <= '9') ++i;
  if (lead == 'T') {
    if (i == 1) return errParse;
    // A 'T' reply becomes the code -200-n, built directly as a TErrCode rather than through
    // DevValue.
    return TErrCode(static_cast<std::int32_t>(-200 - std::atol(data.substr(1, i - 1).c_str())));
  }
  if (lead != 'Q' && lead != 'R' && lead != 'S') return errParse;
  std::string items;
  if (!DecodeLongItems(std::string_view(data).substr(i), items)) return errParse;
  // A reply with no items reads as "0".
  if (items.empty()) {
    value = "0";
    return errOk;
  }
  if (lead == 'S') {
    const std::string firstItem = items.substr(0, items.find('|'));
    if (!IsDigits(firstItem)) return errParse;
    // For an 'S' reply, the first item carries the error number, giving -100-n.
    return TErrCode(static_cast<std::int32_t>(-100 - std::atol(firstItem.c_str())));
  }
  value = items;
  return errOk;
}

TErrCode TProto20::WriteParamShort(const Target& t, int code, const std::string& value) {
  std::string data;
  const std::string head = "O" + ShortCode(code);
  // For password parameters, masking starts just after the "O" and code, so only the value is
  // hidden.
  return Exchange(t, head + value, "SetParam 0x" + Hex2(code), false, data,
                  IsPasswordParam(code) ? head.size() : std::string::npos);
}

TErrCode TProto20::WriteParamLong(const Target& t, int code, const std::string& value) {
  std::string items, data;
  // A non-numeric value fails here, before anything is sent.
  if (!EncodeLongValue(value, items))
    return TErrCode::Text("Значение \"" + value + "\" не является числом");
  const std::string head = "MQ" + std::to_string(code);
  return Exchange(t, head + items, "SetParamEx " + std::to_string(code), true, data,
                  IsPasswordParam(code) ? head.size() : std::string::npos);
}

TErrCode TProto20::SendPassword(const Target& t, std::uint32_t window) {
  // A zero main password means none is configured, so nothing is sent.
  if (fPass.fData[0] == 0) return errOk;
  // An existing comment covers reuse within the window. Across a 32-bit wrap, the unsigned
  // difference still measures the elapsed milliseconds.
  if (fPassTick != 0 && Now() - fPassTick <= window) return errOk;  // the device still holds it
  return SendPasswordNow(t);
}

TErrCode TProto20::SendPasswordNow(const Target& t) {
  if (fPass.fData[0] == 0) return errOk;
  // Writes directly through WriteParamLong rather than WriteMain, so sending the password never
  // triggers another password round.
  TErrCode r = WriteParamLong(t, 501, std::to_string(fPass.fData[0]));
  // A device may NAK the password write and still take the password.
  if (IsDevValue(r, kNakValue)) r = errOk;
  // The time is stored only on success, so a failed attempt leaves the next SendPassword free to
  // try again.
  if (r == errOk) fPassTick = Now();
  return r;
}

TErrCode TProto20::WriteMain(const Target& t, int code, const std::string& value) {
  // Refreshes the password first if the last one is more than 5 s old.
  TErrCode r = SendPassword(t, 5000);
  if (r != errOk) return r;
  const bool havePassword = fPass.fData[0] != 0;
  if (t.noWait) {
    // A write without a reply is tried once, because no NAK can arrive to trigger a retry.
    return HasShortForm(code) ? WriteParamShort(t, code, value) : WriteParamLong(t, code, value);
  }
  if (HasShortForm(code)) {
    r = WriteParamShort(t, code, value);
    // A NAK means the write was refused. With a password, up to kMaxPasswordRounds resends follow,
    // so there are at most four writes in all. Without a password, the result becomes
    // kNeedsPassword.
    for (int round = 0; IsDevValue(r, kNakValue); ++round) {
      if (!havePassword) return TErrCode(kNeedsPassword);
      if (round >= kMaxPasswordRounds) return r;
      const TErrCode p = SendPasswordNow(t);
      if (p != errOk) return p;
      r = WriteParamShort(t, code, value);
    }
    // After a CAN, one more write is tried, preceded by a password only if the last one is older
    // than 5 s.
    if (IsDevValue(r, kCanValue) && havePassword) {
      const TErrCode p = SendPassword(t, 5000);
      if (p != errOk) return p;
      r = WriteParamShort(t, code, value);
    }
    return r;
  }
  r = WriteParamLong(t, code, value);
  // Code 501 itself is never retried here, so a rejected password does not resend itself.
  for (int round = 0; IsDevValue(r, kNeedsPassword) && havePassword && code != 501 &&
                      round < kMaxPasswordRounds;
       ++round) {
    if (SendPasswordNow(t) != errOk) break;
    r = WriteParamLong(t, code, value);
  }
  if (IsDevValue(r, kNeedsPassword) && havePassword) {
    const TErrCode p = SendPassword(t, 5000);
    if (p == errOk) r = WriteParamLong(t, code, value);
  }
  // Resetting fPassTick to 0 makes the next SendPassword send the password unconditionally.
  if (code == 47 || code == 559) fPassTick = 0;  // the device drops the password
  return r;
}

TErrCode TProto20::Write(const Target& t, int code, const std::string& value) {
  const bool adjustment = IsAdjustmentParam(code);
  if (adjustment) {
    // The adjustment sequence uses a shorter 3 s window. It then writes fPass.fData[1] to
    // parameter 74 before the real value.
    TErrCode r = SendPassword(t, 3000);
    if (r != errOk) return r;
    r = WriteMain(t, 74, std::to_string(fPass.fData[1]));
    if (r != errOk) return r;
  }
  const TErrCode r = WriteMain(t, code, value);
  if (r != errOk || !adjustment || t.noWait) return r;
  std::string check;
  // The result of the adjustment is read back from parameter 74. A nonzero value n becomes -300-n,
  // so 2 gives -302.
  const TErrCode c = ReadParamShort(t, 74, check);
  if (c != errOk) return c;
  if (!IsDigits(check)) return errParse;
  const long n = std::atol(check.c_str());
  return n == 0 ? TErrCode(errOk) : DevValue(-300 - n);
}

TErrCode TProto20::Read(const Target& t, int code, std::string& value) {
  // The code alone chooses the form, using the same 48..139 range as in WriteMain.
  return HasShortForm(code) ? ReadParamShort(t, code, value) : ReadParamLong(t, code, value);
}

// ---- protocol interface ------------------------------------------------------------

TErrCode TProto20::ReadID(std::int64_t& id, const TProgressEvent&) {
  std::string data;
  // The request is sent without an ID or address. Only an all-digit reply of up to 18 characters
  // is taken as the ID.
  const TErrCode r = Exchange(Target{}, "W1?", "", false, data);
  if (r != errOk) return r;
  if (!IsDigits(data) || data.size() > 18) return errParse;
  id = std::atoll(data.c_str());
  return errOk;
}

TErrCode TProto20::ReadParam(const TorxAddress& addr, const TorxValue& reg, TValueEx& value,
                             const TProgressEvent&) {
  std::string text;
  // Only field 0 of the register is used as the parameter code.
  const TErrCode r = Read(TargetOf(addr), orxRegField(reg, 0), text);
  if (r == errOk) value = TValueEx(TorxValue::Str(text));
  return r;
}

TErrCode TProto20::ReadParam(std::int64_t id, const TorxValue& code, TorxValue& value,
                             const TProgressEvent&) {
  std::string text;
  const TErrCode r = Read(Target{id, 0, false}, static_cast<int>(TValueEx(code).AsInt64()), text);
  if (r == errOk) value = TorxValue::Str(text);
  return r;
}

TErrCode TProto20::ReadParam(int addr, const TorxValue& code, TorxValue& value,
                             const TProgressEvent&) {
  std::string text;
  const TErrCode r = Read(Target{0, addr, false}, static_cast<int>(TValueEx(code).AsInt64()), text);
  if (r == errOk) value = TorxValue::Str(text);
  return r;
}

TErrCode TProto20::WriteParam(const TorxAddress& addr, const TorxValue& reg, const TValueEx& value,
                              const TProgressEvent&) {
  return Write(TargetOf(addr), orxRegField(reg, 0), value.AsString());
}

TErrCode TProto20::WriteParam(std::int64_t id, const TorxValue& code, const TorxValue& value,
                              const TProgressEvent&) {
  return Write(Target{id, 0, false}, static_cast<int>(TValueEx(code).AsInt64()),
               TValueEx(value).AsString());
}

TErrCode TProto20::WriteParam(int addr, const TorxValue& code, const TorxValue& value,
                              const TProgressEvent&) {
  return Write(Target{0, addr, false}, static_cast<int>(TValueEx(code).AsInt64()),
               TValueEx(value).AsString());
}

TErrCode TProto20::EnterSoprMode() {
  const char* desc = "Команда \"Режим преобразования интерфейсов\"";
  // Three packets are sent without waiting, and the sequence stops at the first failed send. The
  // description is logged with the first packet only.
  for (const char* data : {"W", "?", "??:"}) {
    const TErrCode r = WriteNoWait(BuildPacket(0, 0, data), desc);
    if (r != errOk) return r;
    desc = "";
  }
  return errOk;
}

TErrCode TProto20::EnterSoprModeForUpdate() {
  for (const char* data : {"W", "?", "??"}) {
    const TErrCode r = WriteNoWait(BuildPacket(0, 0, data), "");
    if (r != errOk) return r;
  }
  return errOk;
}

// ---- error texts -------------------------------------------------------------------

std::string TProto20::ErrToStr(const TErrCode& err) const { return ErrText(DevErrNumber(err)); }

std::string TProto20::ErrText(std::int64_t value) {
  switch (value) {
    case 21: return "Данные не приняты";
    case 24: return "Невозможно выполнить команду";
    case -101: return "Неверное значение параметра";
    case -102: return "Параметр только для чтения";
    case -103: return "Текущие настройки или состояние ТРК не позволяют изменить параметр";
    case -104: return "Отсутствует заданная доза (параметры отпуска в неопределенном состоянии)";
    case -105: return "Параметр не может быть прочитан";
    case -106: return "Пароль отклонен";
    case -107: return "Требуется пароль администратора";
    case -108: return "Выключен тумблер (провод) \"Настройка\"";
    case -201: return "Неизвестный (зарезервированный) код символа или некорректный формат запроса";
    case -202: return "Недопустимое значение дозы отпуска";
    case -203: return "Недопустимое значение признака \"полного бака\"";
    case -204: return "Недопустимое значение типа отпуска";
    case -208: return "Отпуск по стоимости, пересчитанной в объем, невозможен";
    case -209: return "Ни один из запрошенных параметров не поддерживается";
    case -210: return "Длина ответа превышает максимально допустимую длину пакета";
    case -211: return "Невозможно выполнить команду";
    case -212: return "Запрос имеет лишние (неизвестные) числовые значения, не равные нулю";
    case -213: return "Запрос имеет лишние или недопустимые типы связок";
    case -214: return "В запросе отсутствуют необходимые связки (данные)";
    case -215: return "Запрошенный (или смежный с ним) пост налива занят";
    case -301: return "Ошибка без указания причины";
    case -302: return "Неверный пароль";
    case -303: return "Неверное значение показаний мерника или юстировочного коэффициента";
    case -304:
      return "Достигнут предел регулирования или большая разница между заданной дозой и "
             "показаниями мерника";
    case -305: return "Неверное значение дискретности";
    case -306: return "Превышено максимальное количество операций записей суммарника";
    case -307: return "Превышено максимальное количество операций юстировки";
    case -308:
      return "Неверное значение количества импульсов датчика расхода на один литр топлива";
    case -309:
      return "Возможность предустановки суммарников заблокирована с момента первого задания дозы";
    case -310: return "Юстировка невозможна при включенной термокомпенсации";
    case -311: return "Неверное значение режима термокомпенсации";
    case -312: return "Не выбрана гидроветвь";
    case -313: return "Некорректная последовательность действий";
    case -314: return "Неверное значение параметра";
    case -315: return "Неверное положение переключателя Работа/Настройка";
    case -401: return "Параметр не поддерживается";
    case -402: return "Недопустимое действие";
    case -403: return "Некорректное значение параметра";
    case -404: return "Невозможно выполнить операцию в данный момент";
    case -405: return "Невозможно изменить параметр";
    case -406: return "Ошибка потока";
    case -410: return "Требуется первый пароль";
    case -411: return "Требуется пароль администратора";
    case -412: return "Требуется пароль юстировки";
    case -421: return "Обнаружена попытка подбора пароля";
    default: break;
  }
  // Values -413..-420 name the password number by -value-410. For example, -415 gives 5. Any other
  // unknown value is shown with its number.
  if (value <= -413 && value >= -420) return "Требуется пароль №" + std::to_string(-value - 410);
  return "Ошибка с кодом " + std::to_string(value);
}

}  // namespace kelmar
