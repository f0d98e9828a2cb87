// The simulated device's side of protocol "2.0".
#include <cctype>
#include <cstdlib>

#include "sim/orvex_device.h"

namespace kelmar::sim {

namespace {

// The byte's bitwise inverse kept to seven bits: 0x41 gives 0x3E.
char Complement(char b) { return static_cast<char>(~static_cast<unsigned char>(b) & 0x7F); }

const std::string kAck(1, '\x06');
const std::string kNak(1, '\x15');
const std::string kCan(1, '\x18');

// A long value item "A<digits>[C|D<digits>]" as decimal text; false otherwise.
bool ParseItem(const std::string& s, std::string& text) {
  // "A" marks a positive and "B" a negative value; an exponent after "C" multiplies by ten, after
  // "D" divides. "A3C2" gives "300", "A5D2" gives "0.05", "B125D1" gives "-12.5".
  if (s.size() < 2 || (s[0] != 'A' && s[0] != 'B')) return false;
  std::size_t i = 1;
  while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
  std::string digits = s.substr(1, i - 1);
  if (digits.empty()) return false;
  long exp = 0;
  if (i < s.size()) {
    // An exponent of more than two digits is no value a device keeps.
    if ((s[i] != 'C' && s[i] != 'D') || s.size() - i - 1 > 2 || s.size() - i - 1 == 0) return false;
    for (std::size_t k = i + 1; k < s.size(); ++k)
      if (!std::isdigit(static_cast<unsigned char>(s[k]))) return false;
    exp = std::atol(s.c_str() + i + 1);
    if (s[i] == 'D') exp = -exp;
  }
  if (exp > 0) digits += std::string(static_cast<std::size_t>(exp), '0');
  if (exp < 0) {
    const auto k = static_cast<std::size_t>(-exp);
    // Pads with zeros so that at least one digit stays before the point.
    if (digits.size() <= k) digits.insert(0, k - digits.size() + 1, '0');
    digits.insert(digits.size() - k, ".");
  }
  text = (s[0] == 'B' ? "-" : "") + digits;
  return true;
}

// A decimal number as a value item; a fraction goes as digits and a "D" exponent.
std::string Item(const std::string& text) {
  // The inverse of ParseItem: "12.5" becomes "A125D1" and "-0.05" becomes "B5D2"; text without a
  // point goes as its digits, leading zeros kept.
  std::string digits = text.empty() ? std::string("0") : text;
  const bool negative = digits[0] == '-';
  if (negative) digits.erase(0, 1);
  std::string exp;
  if (const auto dot = digits.find('.'); dot != std::string::npos) {
    exp = "D" + std::to_string(digits.size() - dot - 1);
    digits.erase(dot, 1);
    const auto first = digits.find_first_not_of('0');
    // An all-zero value keeps one zero: "0.0" gives "A0D1".
    digits.erase(0, first == std::string::npos ? digits.size() - 1 : first);
  }
  return (negative ? "B" : "A") + digits + exp;
}

}  // namespace

std::string TOrvexDevice::Reply20(const std::string& data) const {
  std::string r = "\x7F\x02";
  for (char b : data) {
    r += b;
    r += Complement(b);
  }
  r += "\x03\x03";
  std::uint8_t check = 0;
  // The check XORs the data bytes at even positions and the first closing 0x03, skipping the
  // complements, then sets the 0x40 bit. For data "5" it is 0x35 ^ 0x03 = 0x36, sent as 0x76.
  for (std::size_t i = 2; i < r.size() - 1; i += 2) check ^= static_cast<std::uint8_t>(r[i]);
  r += static_cast<char>(check | 0x40);
  return r;
}

std::string TOrvexDevice::Handle20(const std::string& packet) {
  std::lock_guard lock(mutex_);
  ++requests_;
  // A packet that is too short, or a device set not to speak "2.0", gets no answer at all.
  if (!options_.speaks20 || packet.size() < 5) return std::string();
  // Address block: 0x02 alone, 0x02 + "^" + ten ID digits, or a plain address.
  std::size_t i = 2;
  bool forUs = true;
  if (packet[1] == '\x02' && packet[2] == '^') {
    std::string id;
    // The ID digits are read from every other byte from position 4, at most ten of them, and
    // compared as a number with the device's ID.
    for (i = 4; i + 1 < packet.size() && id.size() < 10; i += 2) id += packet[i];
    forUs = std::strtoull(id.c_str(), nullptr, 10) == options_.id;
  } else if (packet[1] != '\x02' || (packet[2] >= 0x21 && packet[2] <= 0x2F)) {
    forUs = false;  // plain addresses are not this device's
    i = 4;
  }
  std::string data;
  // Data bytes sit at every other position up to the closing 0x03 pair; the bytes between them are
  // skipped unchecked.
  for (; i + 1 < packet.size() && !(packet[i] == '\x03' && packet[i + 1] == '\x03'); i += 2)
    data += packet[i];
  if (!forUs || data.empty()) return std::string();

  // Interface conversion takes "W", "?", then "??:" (or "??"), each whole and
  // in this order; any other packet in between starts the sequence over.
  if (data == "W" || data == "?" || data == "??:" || data == "??") {
    const int step = data == "W" ? 1 : data == "?" ? 2 : 3;
    soprStep20_ = step == soprStep20_ + 1 || step == 1 ? step : 0;
    if (soprStep20_ == 3) {
      TakeSopr("2.0", true);
      soprStep20_ = 0;
    }
    return std::string();  // sent without waiting for a reply
  }
  // Any other packet breaks a conversion sequence under way.
  soprStep20_ = 0;
  if (data == "W1?") return Reply20(std::to_string(options_.id));
  // A code is either a single byte taken as its value, or "^" and a byte taken as that byte's
  // value plus 46 over two bytes: "^A" gives 111.
  auto shortCode = [&](std::size_t at, std::size_t& len) {
    if (data[at] == '^' && at + 1 < data.size()) {
      len = 2;
      return static_cast<int>(static_cast<unsigned char>(data[at + 1])) + 46;
    }
    len = 1;
    return static_cast<int>(static_cast<unsigned char>(data[at]));
  };
  const char cmd = data[0];
  if (cmd == 'N' && data.size() >= 2) {
    std::size_t len = 0;
    const int code = shortCode(1, len);
    std::string text;
    if (code == 74) text = std::to_string(adjustCheck_);
    else if (ReadForeign(code, text) != Foreign::Ok) return kNak;
    // The answer echoes the code's bytes as they were sent, then the value.
    return Reply20(data.substr(1, len) + text);
  }
  if (cmd == 'L' && data.size() >= 3) {
    const int code = std::atoi(data.c_str() + 2);
    std::string text;
    if (ReadForeign(code, text) != Foreign::Ok) return Reply20("T9");
    return Reply20("Q" + std::to_string(code) + Item(text));
  }
  if (cmd == 'O' && data.size() >= 2) {
    std::size_t len = 0;
    const int code = shortCode(1, len);
    const std::string text = data.substr(1 + len);
    if (code == 74) {  // the adjustment password
      // A wrong adjustment password is still acknowledged; only the state read back under code 74
      // tells the outcome: 0 matched, 2 not.
      adjustCheck_ = std::to_string(options_.adjustPassword) == text ? 0 : 2;
      return kAck;
    }
    switch (WriteForeign(code, text, pass20_)) {
      case Foreign::Ok: return kAck;
      case Foreign::NeedsPassword: return kNak;
      default: return kCan;
    }
  }
  if (cmd == 'M' && data.size() >= 3 && data[1] == 'Q') {
    std::size_t at = 2;
    while (at < data.size() && std::isdigit(static_cast<unsigned char>(data[at]))) ++at;
    const int code = std::atoi(data.substr(2, at - 2).c_str());
    std::string text;
    if (!ParseItem(data.substr(at), text)) return Reply20("SA1");
    if (code == 501) {
      ++passwordWrites20_;
      // Every attempt is counted, right or wrong; a right one opens password-protected writes for
      // later "M" and "O" packets.
      if (text != std::to_string(options_.adminPassword)) return Reply20("SA6");
      pass20_ = true;
      return options_.nakPassword20 ? kNak : kAck;
    }
    const Foreign r = WriteForeign(code, text, pass20_);
    // Writes to codes 47 and 559 close the password again, whatever their result.
    if (code == 47 || code == 559) pass20_ = false;
    switch (r) {
      case Foreign::Ok: return kAck;
      case Foreign::Unknown: return Reply20("T9");
      case Foreign::ReadOnly: return Reply20("SA2");
      case Foreign::NeedsPassword: return Reply20("SA7");
      default: return Reply20("SA1");
    }
  }
  // An unrecognised command, or one too short for its form.
  return Reply20("T1");
}

}  // namespace kelmar::sim
