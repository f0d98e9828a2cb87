/*
 * Pins the byte-exact output of TorxWriter: the CRC-16/MODBUS check it appends, the character form
 * of whole packets and of single arguments, and how skips, addresses and several commands are laid
 * out. Other tests cover the length limit: a packet that would grow past its maximum either throws
 * or, under toptNotRaise, stores the first error and refuses further writes until Init. Misuse is
 * checked through the exact Russian messages, and an info-only body is shown feeding
 * WriteRowCommands of a full packet.
 */
#include "codec/orx_writer.h"

#include <gtest/gtest.h>

#include "codec/crc16.h"
#include "support/decimal_comma_locale.h"

#include <cmath>

namespace kelmar {
namespace {

// Turns a binary packet into the same character form that GetBuf(false) gives, so both can be
// compared as text.
std::string Hex(const std::string& bytes) { return orxBinToHex(bytes); }

TEST(Crc16, ModbusCheckValue) {
  // 0x4B37 is the standard CRC-16/MODBUS check value for "123456789", and an empty input leaves
  // the initial 0xFFFF.
  EXPECT_EQ(Crc16Modbus("123456789"), 0x4B37);
  EXPECT_EQ(Crc16Modbus(""), 0xFFFF);
  // A packet with its own check bytes appended checks to 0.
  std::string p = "\xD0\x09\x00\xA1\xAE\x52\xED";
  const auto crc = Crc16Modbus(p);
  // The check goes in low byte first; in that order the CRC over data plus check is 0, which the
  // round-trip test relies on.
  p += static_cast<char>(crc & 0xFF);
  p += static_cast<char>(crc >> 8);
  EXPECT_EQ(Crc16Modbus(p), 0);
}

TEST(Writer, ReadOfRegister52IsByteExact) {
  TorxWriter w(0, 999);
  ASSERT_TRUE(w.SetAddress(-1, 0, _addrAuto));
  ASSERT_TRUE(w.SetSync(true));
  ASSERT_TRUE(w.WriteCommand(1, {orxRegFromCode(52)}));
  // The character form shows the check field as 0000, while the binary form carries the real CRC
  // bytes; its 18 hex characters are the 9 bytes of BytesLength.
  EXPECT_EQ(w.GetBuf(false), "D00900A1AE52ED0000");
  EXPECT_EQ(Hex(w.GetBuf(true)), "D00900A1AE52ED7564");
  EXPECT_EQ(w.BytesLength(), 9);
}

struct EncodeCase {
  const char* name;
  TorxValue value;
  const char* expected;
};
// Lets gtest print a case by its name instead of dumping the struct's bytes.
void PrintTo(const EncodeCase& c, std::ostream* os) { *os << c.name; }

class Encode : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(Encode, ArgumentCharacters) {
  EXPECT_EQ(TorxWriter::EncodeValue(GetParam().value), GetParam().expected);
}

// TCurrency counts ten-thousandths, so Cur(1000000) is 100 and Cur(10) is 0.001.
TorxValue Cur(std::int64_t count) { return TorxValue::Currency(TCurrency{count}); }

// Non-negative numbers start with A and negative ones with B, and Bool(true) comes out as B1;
// integer 100 stays A100 while Double(100.0) gives A1E2, so each type is pinned separately, and a
// third keeps 15 digits with F15.
INSTANTIATE_TEST_SUITE_P(
    Numbers, Encode,
    ::testing::Values(
        EncodeCase{"int5", TorxValue::Int(5), "A5"},
        EncodeCase{"intMinus5", TorxValue::Int(-5), "B5"},
        EncodeCase{"int0", TorxValue::Int(0), "A0"},
        EncodeCase{"int100", TorxValue::Int(100), "A100"},
        EncodeCase{"int120", TorxValue::Int(120), "A120"},
        EncodeCase{"int1000", TorxValue::Int(1000), "A1E3"},
        EncodeCase{"int12000", TorxValue::Int(12000), "A12E3"},
        EncodeCase{"int64min", TorxValue::Int64(INT64_MIN), "B9223372036854775808"},
        EncodeCase{"boolTrue", TorxValue::Bool(true), "B1"},
        EncodeCase{"boolFalse", TorxValue::Bool(false), "A0"},
        EncodeCase{"byte", TorxValue::Int(200, varByte), "A200"},
        EncodeCase{"cur100", Cur(1000000), "A100"},
        EncodeCase{"cur0001", Cur(10), "A1F3"},
        EncodeCase{"curMinus12_5", Cur(-125000), "B125F1"},
        EncodeCase{"cur0", Cur(0), "A0F4"},  // zero keeps the currency exponent
        EncodeCase{"cur12_5", Cur(125000), "A125F1"},
        EncodeCase{"dbl1_5", TorxValue::Double(1.5), "A15F1"},
        EncodeCase{"dbl1", TorxValue::Double(1.0), "A1"},
        EncodeCase{"dbl100", TorxValue::Double(100.0), "A1E2"},
        EncodeCase{"dblMinus0_25", TorxValue::Double(-0.25), "B25F2"},
        EncodeCase{"dblThird", TorxValue::Double(1.0 / 3), "A333333333333333F15"},
        EncodeCase{"dbl0", TorxValue::Double(0.0), "A0"}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Others, Encode,
    ::testing::Values(
        EncodeCase{"reg", TorxValue::Register({106, -7, 2}), "AE106E7F2E"},
        EncodeCase{"reg52", orxRegFromCode(52), "AE52E"},
        EncodeCase{"err", TorxValue::DevError({4, 5}), "AF4E5E"},
        EncodeCase{"strEmpty", TorxValue::Str(""), "BF"},
        EncodeCase{"strAB", TorxValue::Str("AB"), "BF16706"},
        EncodeCase{"strABC", TorxValue::Str("ABC"), "BF16706067"},
        // Cyrillic goes out in code page 1251: "Да" is C4 E0 -> 50400.
        EncodeCase{"strCyrillic", TorxValue::Str("Да", varUString), "BF50400"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Writer, FloatsIgnoreTheUserLocale) {
  // DecimalCommaLocale switches the process to a locale with a decimal comma while the object
  // lives; the ASSERT makes sure the checks really run under it.
  testing::DecimalCommaLocale comma;
  ASSERT_TRUE(comma.Active());
  EXPECT_EQ(TorxWriter::EncodeValue(TorxValue::Double(1.5)), "A15F1");
  EXPECT_EQ(TorxWriter::EncodeValue(TorxValue::Double(-1234.5678)), "B12345678F4");
  EXPECT_EQ(orxValueToStr(TorxValue::Double(0.25)), "0.25");
}

TEST(Writer, NonFiniteFloatsAreRefused) {
  // Options 0 mean errors are thrown rather than stored.
  TorxWriter w(0, 99);
  w.WriteCommand(1);
  EXPECT_THROW(w.WriteArg(TorxValue::Double(NAN)), EorxInvalidArgType);
  EXPECT_THROW(w.WriteArg(TorxValue::Double(INFINITY)), EorxInvalidArgType);
}

TEST(Writer, SkipsAreWrittenOnlyBeforeAValue) {
  TorxWriter w(toptInfoOnly, 100);
  w.WriteCommand(7);
  w.WriteArgs({orxSkip(1), orxSkip(2), TorxValue::Int(7), TorxValue::Null(), orxSkip(1),
               TorxValue::Int(5), orxSkip(2)});
  // The skips and the null standing before each value are written as one group in front of it,
  // matching the counts 1+2 and null+1, and the trailing orxSkip(2) writes nothing.
  EXPECT_EQ(w.GetBuf(false), "7C3A7C2A5");
  TorxWriter one(toptInfoOnly, 100);
  one.WriteCommand(7, {TorxValue::Null(), TorxValue::Int(5)});
  // A single null before a value shows no count at all.
  EXPECT_EQ(one.GetBuf(false), "7CA5");
}

TEST(Writer, AddressForms) {
  const struct {
    TorxAddress a;
    const char* chars;
  } table[] = {
      {TorxAddress::Create(1638, 1, addrID), "01638"},
      {TorxAddress::Create(1638, 2, addrID), "01638E2"},
      {TorxAddress::Create(0, 1, addrBroadcastAnswer), "00"},
      {TorxAddress::Create(0, 3, addrBroadcastAnswer), "00E3"},
      {TorxAddress::Create(0, 0, addrBroadcastNoAnswer), "0"},
      {TorxAddress::Create(0, 2, addrBroadcastNoAnswer), "0E2"},
      {TorxAddress::Create(17, 0, addrSimple), "17"},
      {TorxAddress::Create(0, 0, addrMissed), ""},
  };
  for (const auto& c : table) {
    TorxWriter w(0, 999);
    ASSERT_TRUE(w.SetAddress(c.a));
    w.WriteCommand(1);
    const std::string expected = std::string(c.chars) + "A1";
    // The first four characters are skipped, and appending the A1 of command 1 checks that the
    // address ends right where the command begins; the missed form leaves nothing between them.
    EXPECT_EQ(w.GetBuf(false).substr(4, expected.size()), expected);
  }
}

TEST(Writer, SecondCommandIsSeparatedAndCounted) {
  TorxWriter w(0, 999);
  w.SetAddress(-1, 0, _addrAuto);
  w.WriteCommand(1, {orxRegFromCode(52)});
  const int before = w.CurLength();
  w.WriteCommand(2);
  EXPECT_EQ(w.CurLength(), before + 3);  // "C0" + "2"
  EXPECT_EQ(w.GetBuf(false), "D01100A1AE52EC02DD0000");
  EXPECT_EQ(w.Count(), 2);
  // Removal restores both the length and the exact text, including the leading characters that
  // differ between one and two commands.
  w.RemoveLastCommand();
  EXPECT_EQ(w.CurLength(), before);
  EXPECT_EQ(w.GetBuf(false), "D00900A1AE52ED0000");
}

TEST(Writer, LengthCheckAtTheExactLimit) {
  // A limit of 9 is exactly the size of this one-command packet.
  TorxWriter w(0, 9);
  ASSERT_TRUE(w.SetAddress(-1, 0, _addrAuto));
  ASSERT_TRUE(w.WriteCommand(1, {orxRegFromCode(52)}));
  EXPECT_EQ(Hex(w.GetBuf(true)), "D00900A1AE52ED7564");  // exactly 9 bytes fit
  try {
    // Int(5) needs two more characters, and the message reports that shortfall; the throw leaves
    // the packet as it was.
    w.WriteArg(TorxValue::Int(5));
    FAIL() << "no exception";
  } catch (const EorxNotEnouthLength& e) {
    EXPECT_STREQ(e.what(), "Не хватает 2 символов");
  }
  // The entry is unchanged and the packet is still whole.
  EXPECT_EQ(Hex(w.GetBuf(true)), "D00900A1AE52ED7564");
}

TEST(Writer, NotRaiseStoresTheFirstErrorAndStops) {
  // toptNotRaise turns each failure here into a false return and keeps the first error.
  TorxWriter w(toptNotRaise, 9);
  w.SetAddress(-1, 0, _addrAuto);
  ASSERT_TRUE(w.WriteCommand(1, {orxRegFromCode(52)}));
  EXPECT_FALSE(w.WriteArg(TorxValue::Int(5)));
  // WriteResult fails too while an error is stored.
  EXPECT_FALSE(w.WriteResult());
  EXPECT_FALSE(w.WriteCommand(2));  // refused while an error is stored
  EXPECT_EQ(w.Count(), 1);
  // RaiseWriteException throws the stored error with its own type; Init clears it, and the writer
  // works again.
  EXPECT_THROW(w.RaiseWriteException(), EorxNotEnouthLength);
  w.Init(toptNotRaise, 9);
  EXPECT_TRUE(w.WriteResult());
}

TEST(Writer, MisuseMessages) {
  // Returns the text of any EorxError the call throws, or "no exception", so each case compares a
  // single string.
  auto message = [](auto fn) {
    try {
      fn();
    } catch (const EorxError& e) {
      return std::string(e.what());
    }
    return std::string("no exception");
  };
  // An info-only packet needs at least 1 character and a full packet at least 5; 5 is accepted and
  // 1000 is over the upper limit.
  EXPECT_EQ(message([] { TorxWriter w(toptInfoOnly, 0); }),
            "Длина выходного пакета 0 недопустима! Минимальная длина - 1");
  EXPECT_EQ(message([] { TorxWriter w(0, 4); }),
            "Длина выходного пакета 4 недопустима! Минимальная длина - 5");
  EXPECT_NO_THROW(TorxWriter(0, 5));
  EXPECT_THROW(TorxWriter(0, 1000), EorxError);
  EXPECT_EQ(message([] { TorxWriter(0, 99).WriteArg(TorxValue::Int(1)); }),
            "Не могу добавить аргумент - сначала надо добавить команду");
  EXPECT_EQ(message([] { TorxWriter(0, 99).WriteCommand(0); }), "Команда не может быть 0");
  EXPECT_EQ(message([] { TorxWriter(toptInfoOnly, 99).SetAddress(5, 0, addrSimple); }),
            "Нельзя установить адрес в пакете с только информационной частью");
  EXPECT_EQ(message([] { TorxWriter(toptInfoOnly, 99).SetSync(false); }),
            "Нельзя установить синхробит в пакете с только информационной частью");
  EXPECT_EQ(message([] {
              TorxWriter w(0, 99);
              w.WriteCommand(1);
              // A default-constructed TorxValue has variant type 0, which WriteArg cannot encode.
              w.WriteArg(TorxValue());
            }),
            "Не знаю что делать с variant типа 0");
  EXPECT_EQ(message([] {
              TorxWriter w(0, 99);
              w.WriteCommand(1);
              w.WriteArg(TorxValue::Register({-3}));
            }),
            "Код параметра должен быть >=0");
  EXPECT_EQ(message([] { TorxWriter(0, 99).SetAddress(0, 0, addrSimple); }),
            "В простом адресе адрес устройства должен быть больше 0");
}

TEST(Writer, InfoOnlyBodyAndRowCommands) {
  TorxWriter body(toptInfoOnly, 50);
  body.WriteCommand(1, {orxRegFromCode(52)});
  body.WriteCommand(1, {orxRegFromCode(53)});
  EXPECT_EQ(body.GetBuf(false), "1AE52EC01AE53E");
  // The second argument of GetBuf adds the DD closing that a full packet also carries before its
  // check field.
  EXPECT_EQ(body.GetBuf(false, true), "1AE52EC01AE53EDD");

  TorxWriter full(0, 999);
  full.SetAddress(1638, 1, addrID);
  full.SetSync(false);
  // The body goes in as it stands after the address; the letter before the first code is B here
  // under SetSync(false), where SetSync(true) gave A in ReadOfRegister52IsByteExact.
  full.WriteRowCommands(body.GetBuf(false));
  EXPECT_EQ(full.GetBuf(false), "D015" "01638B1AE52EC01AE53E" "DD0000");
  const std::string bin = full.GetBuf(true);
  // 15 bytes including the check field, which brings the CRC over the whole packet to 0.
  EXPECT_EQ(bin.size(), 15u);
  EXPECT_EQ(Crc16Modbus(bin), 0);
}

}  // namespace
}  // namespace kelmar
