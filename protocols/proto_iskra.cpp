/*
 * Speaks the Iskra protocol. Every frame holds two address characters, a command letter, two
 * six-character fields, two two-character fields and an XOR check byte. BuildPacket frames a
 * request. Transact sends it with the password bytes masked in the log, splits the reply and turns
 * a numeric error field into a device error. Reads and writes take their address byte from
 * GetAddr. A write first sends the password as parameter 500, then the value, and checks the
 * device's echo.
 */
#include "protocols/proto_iskra.h"

namespace kelmar {

namespace {

constexpr char kSoh = 0x01, kStx = 0x02, kEtx = 0x03;

// Guards std::stoi in Transact: only a non-empty run of ASCII digits counts as an error number.
bool IsNumber(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

std::string CodeText(const TorxValue& reg) { return std::to_string(orxRegField(reg, 0)); }

// A code or value the six-character fields cannot carry.
TErrCode TooLong(std::string_view what) {
  return TErrCode::Text("Значение \"" + std::string(what) +
                        "\" не помещается в поле пакета Искра (не более 6 символов)");
}

}  // namespace

TProtoIskra::TProtoIskra(TCanal* canal) : TProto(canal) { SetupCanal(); }

void TProtoIskra::SetComParams() { ComCanal()->SetParams(kComParams, true); }

std::string TProtoIskra::AddrToStr(std::uint8_t addr) {
  static constexpr char kLow[] = "0123456789ABCDEF";
  // The first character is 0x30 plus the high nibble, the second the hex digit of the low nibble:
  // 0x2B gives "2B".
  return {static_cast<char>(0x30 + (addr >> 4)), kLow[addr & 0x0F]};
}

std::string TProtoIskra::Field(std::string_view text) {
  // Left-pads with '0', so "42" gives "000042". Longer text comes back whole, but BuildPacket
  // refuses such text before it gets here.
  return text.size() >= 6 ? std::string(text) : std::string(6 - text.size(), '0') + std::string(text);
}

std::uint8_t TProtoIskra::CheckByte(std::string_view packet) {
  std::uint8_t x = 0;
  // Position 0 (SOH) is skipped. On a 23-byte packet, positions 1..21 run from the address through
  // ETX and leave out the check byte.
  for (std::size_t i = 1; i <= 21 && i < packet.size(); ++i) x ^= static_cast<std::uint8_t>(packet[i]);
  return x;
}

std::string TProtoIskra::BuildPacket(std::uint8_t addr, char command, std::string_view field1,
                                     std::string_view field2, std::string_view field3,
                                     std::string_view field4) {
  // An empty result marks the overflow and callers test for it. Fields 3 and 4 are instead cut to
  // two characters.
  if (field1.size() > 6 || field2.size() > 6) return std::string();
  std::string p(1, kSoh);
  p += AddrToStr(addr);
  p += command;
  p += kStx;
  p += Field(field1);
  p += Field(field2);
  p += std::string(field3.substr(0, 2));
  p += std::string(field4.substr(0, 2));
  p += kEtx;
  // With two-character fields 3 and 4, p holds 22 bytes here, so the check covers positions 1..21
  // and lands at position 22.
  p += static_cast<char>(CheckByte(p));
  return p;
}

TByteRanges TProtoIskra::PasswordBytes(std::string_view packet) {
  // Command 'A' with field 1 "000500": bytes 11..16 are field 2, the password, and byte 22 is the
  // check byte derived from it.
  if (packet.size() < 17 || packet[3] != 'A' || packet.substr(5, 6) != "000500") return {};
  return {{11, 6}, {22, 1}};
}

TPacketInfo TProtoIskra::Split(const std::string& packet) {
  TPacketInfo info;
  // A packet shorter than 23 bytes leaves all four fields empty.
  if (packet.size() < kPacketSize) return info;
  info.Price = packet.substr(5, 6);
  info.Volume = packet.substr(11, 6);
  info.Err = packet.substr(17, 2);
  info.Code = packet.substr(19, 2);
  return info;
}

bool TProtoIskra::CheckAnswer(std::string& rx, TCommonLogger&) {
  if (rx.size() != kPacketSize) return false;
  if (rx[0] != kSoh || rx[4] != kStx || rx[21] != kEtx) return false;
  // The XOR of the computed and received check bytes is zero only when they are equal.
  return (CheckByte(rx) ^ static_cast<std::uint8_t>(rx[22])) == 0;
}

std::uint8_t TProtoIskra::GetAddr(const TorxAddress& addr, const TorxValue& reg) {
  const auto a = static_cast<std::uint8_t>(addr.Addr);
  // Only simple addresses consult the register. With at most one element, an element of 5 or more
  // sends to address 0, otherwise to the low byte of addr.Addr.
  if (addr.Kind != addrSimple) return a;
  const auto& el = reg.RegElements();
  if (el.size() <= 1) return el.empty() || el[0] < 5 ? a : 0;
  // One index only: in the side field (group 1) or in group 8's field.
  const int sidePos = GroupPosition(1), group8Pos = GroupPosition(8);
  // The side-field test runs first, so a register passing both tests keeps the plain address. One
  // passing neither goes to 0.
  if (orxRegCheckMissedExcept(reg, {sidePos})) return a;
  if (orxRegCheckMissedExcept(reg, {group8Pos}))
    return static_cast<std::uint8_t>(orxRegField(reg, group8Pos));
  return 0;
}

TErrCode TProtoIskra::Transact(const std::string& packet, TPacketInfo& info) {
  std::string rx;
  // Masking is armed for the next exchange only, before WriteRead, so a parameter-500 request and
  // its echo never reach the log in clear.
  if (fCanal) fCanal->MaskNextExchange([](std::string_view frame, bool) { return PasswordBytes(frame); });
  const TErrCode r = WriteRead(packet, rx, "");
  if (r != errOk) return r;
  info = Split(rx);
  // A reply with command 'U', or with a non-numeric error field, passes as success. "14" becomes
  // device error 14.
  if (info.Err != "00" && rx[3] != 'U' && IsNumber(info.Err)) {
    TErrCode e;
    e.SetDevErr(TorxValue::Int(std::stoi(info.Err)));
    return e;
  }
  return errOk;
}

TErrCode TProtoIskra::ExchangeParam(const TorxAddress& addr, const TorxValue& reg, bool longRead,
                                    TValueEx& value) {
  const std::uint8_t a = GetAddr(addr, reg);
  const std::string code = CodeText(reg);
  const std::string field2 = value.AsString();
  // Field 2 of a read carries whatever value holds on entry, which is why ReadID clears it before
  // its second try.
  const std::string packet = BuildPacket(a, longRead ? 'F' : 'A', code, field2);
  if (packet.empty()) return TooLong(code.size() > 6 ? code : field2);
  TPacketInfo info;
  TErrCode r = Transact(packet, info);
  // Registers with a code below 5 get one more try at address 0 when the device is silent.
  if (r == errNoAnswer && orxRegField(reg, 0) < 5)
    r = Transact(BuildPacket(0, longRead ? 'F' : 'A', code, field2), info);
  // A long read joins fields 1 and 2 into twelve characters. A short read returns field 2 only.
  if (r == errOk) value = TValueEx(TorxValue::Str(longRead ? info.Price + info.Volume : info.Volume));
  return r;
}

TErrCode TProtoIskra::ReadID(std::int64_t& id, const TProgressEvent& onProgress) {
  static_cast<void>(TProto::ReadID(id, onProgress));  // only the progress report; it cannot fail
  TValueEx value;
  const TorxAddress plain0 = TorxAddress{0, 0, addrSimple};
  // Parameter 52 is read long first, and any failure falls back to a short read.
  TErrCode r = ExchangeParam(plain0, orxRegFromCode(52), true, value);
  if (r != errOk) {
    value = TValueEx();
    r = ExchangeParam(plain0, orxRegFromCode(52), false, value);
  }
  return r;
}

TErrCode TProtoIskra::ReadParam(const TorxAddress& addr, const TorxValue& reg, TValueEx& value,
                                const TProgressEvent&) {
  TValueEx v;
  const TErrCode r = ExchangeParam(addr, reg, false, v);
  if (r == errOk) value = v;
  return r;
}

TErrCode TProtoIskra::ReadParam(std::int64_t id, const TorxValue& code, TorxValue& value,
                                const TProgressEvent& onProgress) {
  // The 64-bit id is narrowed to int and used as the address.
  return ReadParam(static_cast<int>(id), code, value, onProgress);
}

TErrCode TProtoIskra::ReadParam(int addr, const TorxValue& code, TorxValue& value,
                                const TProgressEvent& onProgress) {
  TValueEx v;
  // The code's integer value becomes register field 0 at a simple address.
  const TErrCode r = ReadParam(TorxAddress{static_cast<std::uint32_t>(addr), 0, addrSimple},
                               orxRegFromCode(static_cast<std::int32_t>(TValueEx(code).AsInt64())), v,
                               onProgress);
  if (r == errOk) value = v.AsValue();
  return r;
}

TErrCode TProtoIskra::WriteParam(const TorxAddress& addr, const TorxValue& reg,
                                 const TValueEx& value, const TProgressEvent&) {
  const std::uint8_t a = GetAddr(addr, reg);
  const std::string code = CodeText(reg);
  const std::string text = value.AsString();
  // The first password word goes as decimal text. More than six digits, such as 1234567, leave
  // this packet empty.
  const std::string password = BuildPacket(a, 'A', "500", std::to_string(fPass.fData[0]));
  // Both packets are built before anything is sent, so an oversized field fails without touching
  // the device.
  const std::string write = BuildPacket(a, 'B', code, text);
  // The password itself is never echoed into a message (or a log).
  if (password.empty()) return TErrCode::Text("Пароль не помещается в поле пакета Искра (не более 6 цифр)");
  if (write.empty()) return TooLong(code.size() > 6 ? code : text);

  TPacketInfo info;
  TErrCode r = Transact(password, info);
  if (r != errOk) return r;
  r = Transact(write, info);
  // Unlike a read, this retry needs a nonzero address, and it resends only the write, not the
  // password.
  if (r == errNoAnswer && orxRegField(reg, 0) < 5 && a > 0)
    r = Transact(BuildPacket(0, 'B', code, text), info);
  if (r != errOk) return r;
  // The device echoes what it took.
  if (info.Price != Field(code) || info.Volume != Field(text)) return errBadAnswer;
  return errOk;
}

TErrCode TProtoIskra::WriteParam(std::int64_t id, const TorxValue& code, const TorxValue& value,
                                 const TProgressEvent& onProgress) {
  return WriteParam(static_cast<int>(id), code, value, onProgress);
}

TErrCode TProtoIskra::WriteParam(int addr, const TorxValue& code, const TorxValue& value,
                                 const TProgressEvent& onProgress) {
  return WriteParam(TorxAddress{static_cast<std::uint32_t>(addr), 0, addrSimple},
                    orxRegFromCode(static_cast<std::int32_t>(TValueEx(code).AsInt64())),
                    TValueEx(value), onProgress);
}

TErrCode TProtoIskra::EnterSoprMode() {
  // Sent to address 0 with command '3' and both fields "EEEEEE", through WriteNoWait rather than
  // WriteRead.
  return WriteNoWait(BuildPacket(0, '3', "EEEEEE", "EEEEEE"),
                     "Команда \"Режим преобразования интерфейсов\"");
}

std::string TProtoIskra::ErrToStr(const TErrCode& err) const { return ErrText(DevErrNumber(err)); }

// Numbers without a text of their own, such as 7, fall to the default text carrying the number.
std::string TProtoIskra::ErrText(std::int64_t value) {
  switch (value) {
    case 0: return "Нет ошибок";
    case 2: return "Невозможно выполнить команду";
    case 10: return "Параметр не поддерживается";
    case 11: return "Параметр только для чтения";
    case 12: return "Неверное значение параметра";
    case 13: return "Параметр не может быть прочитан";
    case 14: return "Не задан или неверный пароль для записи";
    case 15: return "Контроллер не готов к настройке (идет отпуск или выполнен вход в меню)";
    default: return "Ошибка с кодом " + std::to_string(value);
  }
}

}  // namespace kelmar
