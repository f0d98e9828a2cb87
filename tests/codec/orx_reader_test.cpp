/*
 * Tests the packet reader through its two factories, CreateChar for text and CreateBin for bytes,
 * checking the decoded address, sync flag, command codes and typed arguments against expected
 * TorxAddress, TorxValue and TorxDateTime values. The options decide how a failure surfaces. Under
 * toptNotRaise, a bad argument or packet becomes an empty or null value plus an error record, read
 * back through ErrorAtArg or ErrorAtPacket. With options 0, the same access throws
 * EorxInvalidFormat instead. Most cases are table-driven or parameterised and report the input
 * characters on failure.
 */
#include "codec/orx_reader.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kelmar {
namespace {

// A one-command info-only body; the terminator closes it.
std::unique_ptr<TorxReader> Body(const std::string& chars, TorxOptions opt = toptNotRaise) {
  // The caller's options are kept and toptInfoOnly is always added. The default toptNotRaise
  // records errors, while passing 0 makes the accesses throw.
  return TorxReader::CreateChar(chars, opt | toptInfoOnly);
}

TEST(Reader, RequestForRegister52) {
  // Both texts differ only in their last four characters and must give the same single request
  // with no parsing errors.
  for (const std::string text : {"D00900A1AE52ED0000", "D00900A1AE52ED7564"}) {
    auto r = TorxReader::CreateChar(text, 0);
    EXPECT_EQ(r->Address(), (TorxAddress{0, 1, addrBroadcastAnswer}));
    EXPECT_TRUE(r->Sync());
    ASSERT_EQ(r->Count(), 1);
    EXPECT_EQ(r->GetCommandCode(0), 1);
    ASSERT_EQ(r->GetArgsCount(0), 1);
    EXPECT_EQ(r->GetArg(0, 0), orxRegFromCode(52));
    EXPECT_FALSE(r->HasParsingErrors());
  }
  // The byte form made by orxHexToBin must yield the same register argument as the text form.
  auto bin = TorxReader::CreateBin(orxHexToBin("D00900A1AE52ED7564"), 0);
  EXPECT_EQ(bin->GetArg(0, 0), orxRegFromCode(52));
}

TEST(Reader, AddressForms) {
  const struct {
    const char* text;
    TorxAddress expected;
    bool sync;
  } table[] = {
      {"D00001638E2A1D", {1638, 2, addrID}, true},
      {"D0000E3B1DD", {0, 3, addrBroadcastNoAnswer}, false},
      {"D0000B1DD", {0, 1, addrBroadcastNoAnswer}, false},
      {"D00017A1DD", {17, 0, addrSimple}, true},
      {"D000A1AE52ED", {0, 0, addrMissed}, true},
      {"D0004294967295A1D", {4294967295u, 0, addrSimple}, true},
  };
  // Each row fixes the address kind, the sync flag and the command code. The last row shows that
  // 4294967295, the 32-bit unsigned maximum, is still taken as a simple address.
  for (const auto& c : table) {
    auto r = TorxReader::CreateChar(c.text, 0);
    EXPECT_EQ(r->Address(), c.expected) << c.text;
    EXPECT_EQ(r->Sync(), c.sync) << c.text;
    EXPECT_EQ(r->GetCommandCode(0), 1) << c.text;
  }
}

struct NumberCase {
  const char* chars;
  TorxValue expected;
};
// Lets gtest name a failing parameter by its input characters.
void PrintTo(const NumberCase& c, std::ostream* os) { *os << c.chars; }

class ReaderNumber : public ::testing::TestWithParam<NumberCase> {};

TEST_P(ReaderNumber, TypeFollowsMagnitude) {
  // Options 0 make a parse failure throw and fail the case, rather than silently yield an empty
  // value.
  auto r = Body(std::string("1") + GetParam().chars + "D", 0);
  const TorxValue v = r->GetArg(0, 0);
  const TorxValue& e = GetParam().expected;
  EXPECT_EQ(v.Type(), e.Type()) << GetParam().chars;
  // Types must match exactly. Doubles are compared with EXPECT_DOUBLE_EQ to tolerate rounding, and
  // all other values are compared exactly.
  if (e.IsFloat())
    EXPECT_DOUBLE_EQ(v.AsDouble(), e.AsDouble()) << GetParam().chars;
  else
    EXPECT_EQ(v, e) << GetParam().chars;
}

// Builds a currency value from a raw TCurrency count, the form the table's expectations use.
TorxValue Cur(std::int64_t count) { return TorxValue::Currency(TCurrency{count}); }

// The result type follows magnitude: 2147483646 stays Int, but 2147483647 already becomes Int64,
// and 1e19, beyond Int64, becomes Double. A10F1 is normalised to the integer 1 before its type is
// chosen.
INSTANTIATE_TEST_SUITE_P(
    Table, ReaderNumber,
    ::testing::Values(NumberCase{"A100", TorxValue::Int(100)},
                      NumberCase{"A1E3", TorxValue::Int(1000)},
                      NumberCase{"A125F1", Cur(125000)},
                      NumberCase{"A1F5", TorxValue::Double(0.00001)},
                      NumberCase{"A0F2", Cur(0)},
                      NumberCase{"A0F4", Cur(0)},
                      NumberCase{"A5F4", Cur(5)},
                      NumberCase{"B5E9", TorxValue::Int64(-5000000000LL)},
                      NumberCase{"A21474836E2", TorxValue::Int(2147483600)},
                      NumberCase{"A2147483646", TorxValue::Int(2147483646)},
                      NumberCase{"A2147483647", TorxValue::Int64(2147483647)},
                      NumberCase{"B2147483648", TorxValue::Int64(-2147483648LL)},
                      NumberCase{"A10F1", TorxValue::Int(1)},  // normalised first
                      NumberCase{"A1E19", TorxValue::Double(1e19)},
                      NumberCase{"A9223372036854775807", TorxValue::Double(9223372036854775807.0)},
                      NumberCase{"A999999999999999F1", TorxValue::Double(99999999999999.9)},
                      NumberCase{"A333333333333333F15", TorxValue::Double(0.333333333333333)},
                      NumberCase{"B25F2", Cur(-2500)},
                      NumberCase{"A0", TorxValue::Int(0)}));

TEST(Reader, RegistersAreReadCanonical) {
  const std::pair<const char*, std::vector<std::int32_t>> table[] = {
      {"AE52E1E3E", {52, -1, 3}},  {"AE52E2F1E3E", {52, -3, 3}}, {"AE52E2F", {52}},
      {"AE52E3E", {52, 3}},        {"AE106E7F2E", {106, -7, 2}}, {"AE0E", {0}},
      {"AE52E1E1E", {52}},
  };
  // Different spellings can reduce to one element list. For example, AE52E1E1E and AE52E2F both
  // read as {52}.
  for (const auto& [chars, el] : table) {
    auto r = Body(std::string("1") + chars + "D", 0);
    EXPECT_EQ(r->GetArg(0, 0).RegElements(), el) << chars;
  }
}

// One command holds nine arguments: four strings, a device error, three null slots and an int.
TEST(Reader, StringsErrorsAndSkips) {
  auto r = Body("1BF16706BFBF16706067BF50400AF4E5EC3A7D", 0);
  ASSERT_EQ(r->GetArgsCount(0), 9);
  EXPECT_EQ(r->GetArg(0, 0), TorxValue::Str("AB"));
  EXPECT_EQ(r->GetArg(0, 1), TorxValue::Str(""));
  EXPECT_EQ(r->GetArg(0, 2), TorxValue::Str("ABC"));
  EXPECT_EQ(r->GetArg(0, 3), TorxValue::Str("Да"));
  EXPECT_EQ(r->GetArg(0, 4), TorxValue::DevError({4, 5}));
  for (int i = 5; i < 8; ++i) EXPECT_TRUE(r->GetArg(0, i).IsNull());
  EXPECT_EQ(r->GetArg(0, 8), TorxValue::Int(7));
  // Out-of-range command or argument indexes give null rather than throwing.
  EXPECT_TRUE(r->GetArg(0, 99).IsNull());  // outside the list
  EXPECT_TRUE(r->GetArg(5, 0).IsNull());
  // In 1CA7D, slot 0 reads as null and the 7 lands in slot 1, so a skipped slot still counts.
  EXPECT_TRUE(Body("1CA7D")->GetArg(0, 0).IsNull());
  EXPECT_EQ(Body("1CA7D")->GetArg(0, 1), TorxValue::Int(7));
}

TEST(Reader, DeviceErrorFlags) {
  auto r = Body("1A5AF5EC02A6D", 0);
  ASSERT_EQ(r->Count(), 2);
  EXPECT_TRUE(r->HasProtoErrors());
  TorxValue err;
  // HasProtoErrors fills err when it returns true. For the second command it returns false yet
  // still writes Int(1, varByte) into err, so callers must test the return value, not err.
  EXPECT_TRUE(r->GetCommand(0).HasProtoErrors(err));
  EXPECT_EQ(err, TorxValue::DevError({5}));
  EXPECT_FALSE(r->GetCommand(1).HasProtoErrors(err));
  EXPECT_EQ(err, TorxValue::Int(1, varByte));
  EXPECT_EQ(r->GetCommand(1).Code(), 2);
  EXPECT_EQ(r->GetCommand(1).GetArg(0), TorxValue::Int(6));
  // ArgDef returns the supplied default for a missing index.
  EXPECT_EQ(r->GetCommand(1).ArgDef(3, TorxValue::Int(9)), TorxValue::Int(9));
}

TEST(Reader, InvalidCharacterFailsTheWholePacket) {
  const std::string text = "D00900A1AE5xED";
  // One bad character voids the whole packet: no commands and an unknown address, while Sync still
  // reports true.
  auto r = TorxReader::CreateChar(text, toptNotRaise);
  EXPECT_EQ(r->Count(), 0);
  EXPECT_EQ(r->Address().Kind, addrUnknown);
  EXPECT_TRUE(r->Sync());
  EXPECT_TRUE(r->HasParsingErrors());
  auto raising = TorxReader::CreateChar(text, 0);
  try {
    raising->Address();
    FAIL() << "no exception";
  } catch (const EorxInvalidFormat& e) {
    // The x is the twelfth character of the packet, so the reported position counts from 1.
    EXPECT_STREQ(e.what(),
                 " Ошибка Неверный формат пакета в позиции 12 пакета(D00900A1AE5xED): "
                 "Недопустимый символ");
  }
  // A raising reader throws lazily, on each access rather than at creation.
  EXPECT_THROW(raising->Sync(), EorxInvalidFormat);
  EXPECT_THROW(raising->GetCommandCode(0), EorxInvalidFormat);
  auto empty = TorxReader::CreateChar("", toptNotRaise);
  EXPECT_EQ(empty->ErrorAtPacket()->FMsg, "Буфер пакета пуст");
  EXPECT_EQ(empty->ErrorAtPacket()->FPos, 0);
}

TEST(Reader, SyncSearchMeetingD) {
  auto r = TorxReader::CreateChar("D0095D0000", toptNotRaise);
  EXPECT_EQ(r->Count(), 0);
  // With a packet-level error, command 0 reports -2 even though Count is 0. A good list reports -1
  // past its end instead.
  EXPECT_EQ(r->GetCommandCode(0), -2);
  EXPECT_EQ(r->GetArgsCount(0), 0);
  EXPECT_EQ(r->ErrorAtPacket()->FMsg, "Неверный синхробит");
  EXPECT_EQ(r->Address(), (TorxAddress{5, 0, addrSimple}));  // the address itself was fine
  // A header alone: the address meets the end, the sync letter is missing.
  auto header = TorxReader::CreateChar("D009", toptNotRaise);
  // The address runs into the end of the input, so its kind is unknown.
  EXPECT_EQ(header->Address().Kind, addrUnknown);
  EXPECT_EQ(header->Count(), 0);
}

TEST(Reader, BrokenArgumentKeepsItsSlot) {
  auto r = Body("1A5AFA7D", toptNotRaise);  // "AF" without a group
  // A broken argument keeps its slot: the count stays 3 and the later 7 is still read.
  ASSERT_EQ(r->GetArgsCount(0), 3);
  EXPECT_EQ(r->GetArg(0, 0), TorxValue::Int(5));
  EXPECT_TRUE(r->GetArg(0, 1).IsEmpty());
  EXPECT_EQ(r->GetArg(0, 2), TorxValue::Int(7));
  EXPECT_TRUE(r->HasParsingErrors(0));
  EXPECT_EQ(r->ErrorAtArg(0, 1)->FMsg, "Не могу распарсить ошибку");

  auto raising = Body("1A5AFA7D", 0);
  EXPECT_EQ(raising->GetArg(0, 0), TorxValue::Int(5));
  // In raising mode only the broken slot throws, so errors are tied to single arguments.
  EXPECT_THROW(raising->GetArg(0, 1), EorxInvalidFormat);
  EXPECT_EQ(raising->GetArg(0, 2), TorxValue::Int(7));
}

TEST(Reader, ArgumentErrorsAndTheirTexts) {
  const std::pair<const char*, const char*> table[] = {
      {"1AAA5D", "Не могу распарсить аргумент"},  // "A" + a letter that starts no form
      {"1BEA5D", "Не могу распарсить аргумент"},
      {"1A99999999999999999999D", "Число не влезает в Int64"},
      {"1A1E301D", "Число 301 не лежит в диапазоне [-300, 300]"},
      {"1C101A5D", "Число 101 не лежит в диапазоне [0, 100]"},
      {"1A5E1E2D", "Не могу распарсить число"},
      {"1AE52D", "Не могу распарсить регистр"},
      {"1AE52E0EA5D", "Не могу распарсить регистр"},
      {"1AF70000ED", "Не могу распарсить ошибку"},  // above 16 bits
      {"1AF5D", "Не могу распарсить ошибку"},
      {"1BF1234D", "Не могу распарсить строку - неверная длина"},
      {"1BF99999D", "Не могу распарсить строку - неверное число"},
      {"1BF256D", "Не могу распарсить строку - неверное число"},
      {"1BF123ED", "Не могу распарсить строку"},
  };
  for (const auto& [chars, detail] : table) {
    auto r = Body(chars);
    ASSERT_NE(r->ErrorAtArg(0, 0), nullptr) << chars;
    EXPECT_EQ(r->ErrorAtArg(0, 0)->FMsg, detail) << chars;
    // A broken argument reads as empty, which the test keeps apart from the null of a skipped
    // slot.
    EXPECT_TRUE(r->GetArg(0, 0).IsEmpty()) << chars;
  }
  // Parsing goes on after the bad argument.
  EXPECT_EQ(Body("1BEA5D")->GetArg(0, 1), TorxValue::Int(5));
  // Each stray letter becomes one bad argument, so 1AAA5D yields three argument slots.
  EXPECT_EQ(Body("1AAA5D")->GetArgsCount(0), 3);  // each stray letter is one bad argument
}

TEST(Reader, BadCommandCode) {
  // An oversized command code turns into -2 without stopping the next command from parsing.
  auto r = Body("99999999999A1C02A6D");
  ASSERT_EQ(r->Count(), 2);
  EXPECT_EQ(r->GetCommandCode(0), -2);
  EXPECT_EQ(r->GetArgsCount(0), 0);
  EXPECT_EQ(r->GetCommandCode(1), 2);
  EXPECT_EQ(r->GetArg(1, 0), TorxValue::Int(6));
  EXPECT_EQ(r->GetCommandCode(2), -1);  // past the list
}

TEST(Reader, OptionsAndUnclosedLists) {
  try {
    // Combining these two options is refused by the factory itself with EorxInvalidOperation.
    TorxReader::CreateChar("1D", toptNotRaise | toptRaiseErrorsImmediately);
    FAIL() << "no exception";
  } catch (const EorxInvalidOperation& e) {
    EXPECT_STREQ(e.what(),
                 " Ошибка Недопустимая операция: TorxReader: Опции toptRaiseErrorsImmediately и "
                 "toptReaderNotRaise несовместимы");
  }
  // With toptRaiseErrorsImmediately the error is thrown while the reader is being built.
  EXPECT_THROW(Body("1AFA7D", toptRaiseErrorsImmediately), EorxInvalidFormat);
  // A list not closed by "D" fails whatever the options.
  EXPECT_THROW(Body("1A5", toptNotRaise), EorxEOF);
  EXPECT_THROW(Body("1A5C02", toptNotRaise), EorxEOF);
  // An empty input with options 0 throws only when it is first accessed.
  EXPECT_THROW(Body("", 0)->GetCommandCode(0), EorxInvalidFormat);
}

TEST(Reader, DateTime) {
  auto r = Body("1A12A3A24A10A20A30A29A2A24BF16706D");
  // From index 0 with false, six values 12, 3, 24, 10, 20, 30 give 2024-03-12 10:20:30. With true,
  // three values are read and the time is midnight.
  EXPECT_EQ(r->GetCommand(0).DateTime(0, false), (TorxDateTime{2024, 3, 12, 10, 20, 30}));
  EXPECT_EQ(r->GetCommand(0).DateTime(6, true), (TorxDateTime{2024, 2, 29, 0, 0, 0}));
  EXPECT_THROW(r->GetCommand(0).DateTime(7, true), EorxInvalidArgType);  // 2, 24, "AB"
  // 29 February 2023 does not exist, and an hour of 24 is refused, so both throw
  // EorxInvalidArgType.
  EXPECT_THROW(Body("1A29A2A23D")->GetCommand(0).DateTime(0, true), EorxInvalidArgType);
  EXPECT_THROW(Body("1A1A1A24A24A0A0D")->GetCommand(0).DateTime(0, false), EorxInvalidArgType);
}

}  // namespace
}  // namespace kelmar
