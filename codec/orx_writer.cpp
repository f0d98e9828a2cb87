/*
 * Builds a packet in character form entry by entry, then renders it as text or as bytes with a
 * header and a check value. data_ holds the address in entry 0, the sync letter in entry 1, and
 * from entry 2 one string per command: its code followed by its encoded arguments. curLength_
 * tracks the final character count, so each change is checked against maxLength_ before it lands.
 * Every write goes through Guarded, which either throws or, with toptNotRaise, keeps the error in
 * lastException_. GetBuf joins the entries with "C0" and adds the terminator and the header.
 */
#include "codec/orx_writer.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "common/cp1251.h"
#include "codec/crc16.h"

namespace kelmar {

namespace {

std::string Magnitude(std::int64_t v) {
  // Unsigned negation keeps INT64_MIN correct, where negating the signed value would overflow.
  const std::uint64_t m = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
  return std::to_string(m);
}

std::string NumberText(bool negative, const std::string& mantissaDigits, std::int64_t e) {
  // Example: negative, "25" and -2 give "B25F2".
  std::string s = (negative ? "B" : "A") + mantissaDigits;
  if (e < 0) s += "F" + std::to_string(-e);
  if (e > 0) s += "E" + std::to_string(e);
  return s;
}

// Integers, Booleans and currency: trailing zeros fold into the exponent, but
// exponents 1 and 2 are never written (100 is A100, 1000 is A1E3).
std::string EncodeFixed(std::int64_t m, std::int64_t e) {
  // A currency value of 12.5 arrives as count 125000 with e = -4 and leaves as m = 125, e = -1,
  // that is "A125F1".
  while (m != 0 && m % 10 == 0) {
    m /= 10;
    ++e;
  }
  if (e == 1) {
    m *= 10;
    e = 0;
  } else if (e == 2) {
    m *= 100;
    e = 0;
  }
  return NumberText(m < 0, Magnitude(m), e);
}

// Floating point: 15 significant digits in scientific form; the fraction
// digits lose their trailing zeros and the exponent absorbs them.
std::string EncodeFloat(double v) {
  if (!std::isfinite(v))
    throw EorxInvalidArgType(std::string("Нельзя записать в пакет число ") +
                             (std::isnan(v) ? "NAN" : "INF"));
  // When orxDecimalDigits15 gives the digits "250000000000000" with exp10 = -1, frac becomes "5"
  // and the text is "A25F2", i.e. 25*10^-2.
  const TDecimalDigits d = orxDecimalDigits15(v);
  std::string frac = d.digits.substr(1);
  while (!frac.empty() && frac.back() == '0') frac.pop_back();
  return NumberText(d.negative, d.digits.substr(0, 1) + frac,
                    d.exp10 - static_cast<std::int64_t>(frac.size()));
}

std::string EncodeRegister(const TorxValue& v) {
  const auto& el = v.RegElements();
  // The first element is the parameter code; each element is written as its magnitude plus E for
  // positive or F for negative, which is the form ReadRegister reads.
  if (el.empty() || el[0] < 0) throw EorxInvalidArgType("Код параметра должен быть >=0");
  std::string s = "AE";
  for (std::int32_t x : el) s += Magnitude(x) + (x < 0 ? "F" : "E");
  return s;
}

std::string EncodeDevError(const TorxValue& v) {
  std::string s = "AF";
  for (std::uint16_t x : v.ErrFields()) s += std::to_string(x) + "E";
  return s;
}

std::string EncodeString(const TorxValue& v) {
  const std::string bytes = Utf8ToCp1251(v.AsString());
  std::string s = "BF";
  char buf[8];
  std::size_t i = 0;
  // Bytes go in pairs as five-digit high*256+low numbers, so the bytes 65 and 66 become "16706";
  // an odd last byte is written as three digits.
  for (; i + 1 < bytes.size(); i += 2) {
    const unsigned pair = static_cast<unsigned char>(bytes[i]) * 256u +
                          static_cast<unsigned char>(bytes[i + 1]);
    std::snprintf(buf, sizeof buf, "%05u", pair);
    s += buf;
  }
  if (i < bytes.size()) {
    std::snprintf(buf, sizeof buf, "%03u", static_cast<unsigned>(static_cast<unsigned char>(bytes[i])));
    s += buf;
  }
  return s;
}

// A single skipped slot is a bare "C", which the reader counts as one.
std::string SkipMark(int count) { return count == 1 ? "C" : "C" + std::to_string(count); }

}  // namespace

std::string TorxWriter::EncodeValue(const TorxValue& v) {
  switch (orxValueKind(v)) {
    case TorxValueKind::Number:
      if (v.IsFloat()) return EncodeFloat(v.AsDouble());
      // Currency is written as its count of ten-thousandths with exponent -4.
      if (v.IsCurrency()) return EncodeFixed(v.AsCurrency().count, -4);
      return EncodeFixed(v.AsInt(), 0);
    case TorxValueKind::Register: return EncodeRegister(v);
    case TorxValueKind::DevError: return EncodeDevError(v);
    case TorxValueKind::String: return EncodeString(v);
    case TorxValueKind::Skip:
    case TorxValueKind::Unknown: break;
  }
  // Skip values are consumed by WriteArg before encoding, so reaching this point fails.
  throw EorxInvalidArgType("Не знаю что делать с variant типа " + std::to_string(v.Type()));
}

TorxWriter::TorxWriter(TorxOptions opt, int maxPacketLength) { Init(opt, maxPacketLength); }

void TorxWriter::Init(TorxOptions opt, int maxPacketLength) {
  // An info-only packet needs at least one byte and a full packet five.
  const int minLength = (opt & toptInfoOnly) ? 1 : 5;
  if (maxPacketLength < minLength)
    throw EorxError("Длина выходного пакета " + std::to_string(maxPacketLength) +
                    " недопустима! Минимальная длина - " + std::to_string(minLength));
  if (maxPacketLength > kMaxPacketLength)
    throw EorxError("Длина выходного пакета " + std::to_string(maxPacketLength) +
                    " недопустима! Максимальная длина - " + std::to_string(kMaxPacketLength));
  lastException_.reset();
  opt_ = opt;
  maxLength_ = maxPacketLength;
  // Entries 0 and 1 always exist: an empty address (none) and sync "A", or both empty for
  // info-only packets.
  data_ = {std::string(), InfoOnly() ? std::string() : std::string("A")};
  skipCnt_ = 0;
  curLength_ = Estimate();
}

void TorxWriter::RaiseWriteException() const {
  if (lastException_) lastException_->Raise();
}

int TorxWriter::Estimate() const {
  int len = 0;
  for (const auto& e : data_) len += static_cast<int>(e.size());
  if (Count() > 1) len += 2 * (Count() - 1);
  // Adds two characters for each "C0" separator and reserves 9 characters for the "D###" header,
  // the terminator and the four check characters, or 1 for an info-only terminator.
  return len + (InfoOnly() ? 1 : 9);
}

template <class F>
bool TorxWriter::Guarded(F&& f) {
  if (!WriteResult()) return false;
  try {
    f();
    return true;
  } catch (const EorxError& e) {
    // Without toptNotRaise the error propagates unchanged; otherwise a clone is kept for
    // RaiseWriteException and the call answers false.
    if (!(opt_ & toptNotRaise)) throw;
    lastException_ = e.Clone();
    return false;
  }
}

void TorxWriter::SetEntry(std::size_t idx, std::string value) {
  const bool separated = idx >= 3;  // a command after the first carries "C0"
  int est = curLength_;
  if (idx < data_.size()) est -= static_cast<int>(data_[idx].size()) + (separated ? 2 : 0);
  est += static_cast<int>(value.size()) + (separated ? 2 : 0);
  // The estimate is rounded up to even because the terminator pads to whole bytes: with maxLength_
  // 10, an estimate of 21 rounds to 22 and fails with "Не хватает 2 символов".
  const int rounded = est + (est & 1);
  if (rounded > 2 * maxLength_)
    throw EorxNotEnouthLength("Не хватает " + std::to_string(rounded - 2 * maxLength_) +
                              " символов");
  // data_ and curLength_ change only after the check, so a rejected write leaves the packet as it
  // was.
  if (idx < data_.size())
    data_[idx] = std::move(value);
  else
    data_.push_back(std::move(value));
  curLength_ = est;
}

bool TorxWriter::SetAddress(const TorxAddress& a) {
  return Guarded([&] {
    if (InfoOnly())
      throw EorxInvalidOperation("Нельзя установить адрес в пакете с только информационной частью");
    a.CheckValid();
    std::string s;
    // Device index 1 is the default and is not written, which matches the reader's default.
    const std::string ind = a.DevInd != 1 ? "E" + std::to_string(a.DevInd) : std::string();
    switch (a.Kind) {
      case addrBroadcastNoAnswer: s = "0" + ind; break;
      case addrBroadcastAnswer: s = "00" + ind; break;
      case addrSimple: s = std::to_string(a.Addr); break;
      // Addr 123 with DevInd 2 becomes "0123E2".
      case addrID: s = "0" + std::to_string(a.Addr) + ind; break;
      default: break;  // addrMissed: no address characters
    }
    SetEntry(0, std::move(s));
  });
}

bool TorxWriter::SetAddress(std::int64_t addr, std::int32_t devInd, TorxAddressKind kind) {
  return SetAddress(TorxAddress::Create(addr, devInd, kind));
}

bool TorxWriter::SetSync(bool s) {
  return Guarded([&] {
    if (InfoOnly())
      throw EorxInvalidOperation("Нельзя установить синхробит в пакете с только информационной частью");
    data_[1] = s ? "A" : "B";  // same length either way: no length check
  });
}

bool TorxWriter::WriteCommand(std::uint32_t cmd) {
  return Guarded([&] {
    if (cmd == 0) throw EorxInvalidArgType("Команда не может быть 0");
    SetEntry(data_.size(), std::to_string(cmd));
    // A pending skip count belonged to the previous command and is dropped.
    skipCnt_ = 0;
  });
}

bool TorxWriter::WriteCommand(std::uint32_t cmd, const std::vector<TorxValue>& args) {
  if (!WriteCommand(cmd)) return false;
  return WriteArgs(args);
}

bool TorxWriter::WriteArg(const TorxValue& arg) {
  return Guarded([&] {
    if (Count() < 1)
      throw EorxInvalidOperation("Не могу добавить аргумент - сначала надо добавить команду");
    if (orxValueKind(arg) == TorxValueKind::Skip) {
      // Skips are only counted here and written later as a "C" mark before the next real argument,
      // so trailing skips never appear in the packet.
      skipCnt_ += orxSkipCount(arg);
      return;
    }
    std::string enc = EncodeValue(arg);
    if (skipCnt_ > 0) enc = SkipMark(skipCnt_) + enc;
    // The whole command entry is replaced, so SetEntry can check the grown length.
    SetEntry(data_.size() - 1, data_.back() + enc);
    skipCnt_ = 0;
  });
}

bool TorxWriter::WriteArgs(const std::vector<TorxValue>& args) {
  for (const auto& a : args)
    if (!WriteArg(a)) return false;
  return true;
}

bool TorxWriter::WriteRowCommands(std::string_view buf) {
  return Guarded([&] {
    // The text is taken as is, as one command entry, with no encoding or validation.
    SetEntry(data_.size(), std::string(buf));
    skipCnt_ = 0;
  });
}

void TorxWriter::RemoveLastCommand() {
  if (Count() > 0) data_.pop_back();
  // The length is recomputed from scratch rather than adjusted.
  curLength_ = Estimate();
  skipCnt_ = 0;
}

std::string TorxWriter::GetBuf(bool bin, bool withDD) const {
  std::string s = data_[0] + data_[1];
  for (std::size_t i = 2; i < data_.size(); ++i) {
    if (i > 2) s += "C0";
    s += data_[i];
  }
  // The terminator makes the character count even: "D" after an odd count, "DD" after an even one.
  if (!InfoOnly() || withDD) s += (s.size() % 2) ? "D" : "DD";
  if (InfoOnly()) {
    if (static_cast<int>(s.size() / 2) > maxLength_) throw EorxError("Превысили макс длину");
    return bin ? orxHexToBin(s) : s;
  }
  // The total counts the two header bytes and the two check bytes: "5A1" gets "D" to become
  // "5A1D", 2 bytes, total 6, header "D006".
  const int total = static_cast<int>(s.size() / 2) + 4;
  if (total > maxLength_) throw EorxError("Превысили макс длину");
  char header[16];
  std::snprintf(header, sizeof header, "D%03d", total);
  s = header + s;
  // The character form ends with "0000"; the binary form appends the Crc16Modbus of header and
  // body, low byte first.
  if (!bin) return s + "0000";
  std::string bytes = orxHexToBin(s);
  const std::uint16_t crc = Crc16Modbus(bytes);
  bytes += static_cast<char>(crc & 0xFF);
  bytes += static_cast<char>(crc >> 8);
  return bytes;
}

}  // namespace kelmar
