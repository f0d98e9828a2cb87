// The simulated device's side of the Iskra protocol.
#include <cstdlib>

#include "sim/orvex_device.h"

namespace kelmar::sim {

namespace {

std::string Pad6(const std::string& s) {
  // Keeps the last six characters or pads with leading zeros: "42" gives "000042", "1234567" gives
  // "234567".
  return s.size() >= 6 ? s.substr(s.size() - 6) : std::string(6 - s.size(), '0') + s;
}

std::string Strip0(const std::string& s) {
  const auto p = s.find_first_not_of('0');
  // All zeros, or an empty field, give "0".
  return p == std::string::npos ? "0" : s.substr(p);
}

}  // namespace

std::string TOrvexDevice::HandleIskra(const std::string& packet) {
  std::lock_guard lock(mutex_);
  ++requests_;
  if (!options_.speaksIskra || packet.size() != 23) return std::string();
  const auto hi = static_cast<unsigned char>(packet[1]) - 0x30;
  const char lo = packet[2];
  const int low = lo <= '9' ? lo - '0' : lo - 'A' + 10;
  // The first address character less '0', times 16, plus the second as a hex digit: "1A" gives 26.
  // Address 0 is answered as well as the device's own.
  const int addr = static_cast<int>(hi) * 16 + low;
  if (addr != 0 && addr != options_.iskraAddress) return std::string();
  const char cmd = packet[3];
  std::string f1 = packet.substr(5, 6), f2 = packet.substr(11, 6);
  std::string err = "00";

  if (cmd == '3') {
    TakeSopr("Искра", true);
    return std::string();
  }
  const int code = std::atoi(f1.c_str());
  if (cmd == 'A' && code == 500) {
    passIskra_ = options_.adminPassword == 0 ||
                 Strip0(f2) == std::to_string(options_.adminPassword);
    if (!passIskra_) err = "14";
  } else if (cmd == 'A' || cmd == 'F') {
    std::string text;
    if (ReadForeign(code, text) != Foreign::Ok) err = "10";
    else if (cmd == 'F') {
      // A read for "F" spreads over both fields as twelve digits: "1234567" gives f1 "000001" and
      // f2 "234567".
      const std::string twelve = std::string(12 - std::min<std::size_t>(12, text.size()), '0') + text;
      f1 = twelve.substr(twelve.size() - 12, 6);
      f2 = twelve.substr(twelve.size() - 6);
    } else {
      f2 = Pad6(text);
    }
  } else if (cmd == 'B') {
    switch (WriteForeign(code, Strip0(f2), passIskra_)) {
      case Foreign::Ok: break;
      case Foreign::Unknown: err = "10"; break;
      case Foreign::ReadOnly: err = "11"; break;
      case Foreign::NeedsPassword: err = "14"; break;
      default: err = "12";
    }
  } else {
    err = "02";
  }
  // The reply echoes the address and command, then both fields, the error code and "00"; the
  // trailing byte XORs everything after the leading 0x01.
  std::string r = "\x01" + packet.substr(1, 3) + "\x02" + f1 + f2 + err + "00" + "\x03";
  std::uint8_t x = 0;
  for (std::size_t i = 1; i < r.size(); ++i) x ^= static_cast<std::uint8_t>(r[i]);
  r += static_cast<char>(x);
  return r;
}

}  // namespace kelmar::sim
