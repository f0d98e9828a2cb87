/*
 * Google Test checks for the register and value helpers. Registers are built from position/value
 * pairs, where a negative element stands for a run of fields left at the default 1, and their
 * fields are read back through those runs. The suite also covers the dotted text form,
 * device-error fields, skip values, value kinds and display texts, hex conversion, and the
 * exception family. Reg turns a plain vector into a register value, and MessageOf turns a thrown
 * exception into its text, so each message can be compared exactly.
 */
#include "values/orx_values.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace kelmar {
namespace {

using ::testing::HasSubstr;

// The first element is the register code; the rest are field values or negative runs.
TorxValue Reg(std::vector<std::int32_t> el) { return TorxValue::Register(std::move(el)); }

// Runs fn and answers the message of the EorxError-family exception E it throws.
template <class E>
std::string MessageOf(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const E& e) {
    return e.what();
  } catch (const std::exception& e) {
    return std::string("wrong exception: ") + e.what();
  }
  // Reached only when fn returns normally.
  return "no exception";
}

// posAndValue is a flat list of position/value pairs; expected is the element list orxRegCreate
// must produce.
struct RegCreateCase {
  std::int32_t code;
  std::vector<std::int32_t> posAndValue;
  std::vector<std::int32_t> expected;
};
// Lets gtest name each parameterized case by its code.
void PrintTo(const RegCreateCase& c, std::ostream* os) { *os << c.code; }

class RegCreate : public ::testing::TestWithParam<RegCreateCase> {};

TEST_P(RegCreate, BuildsRunsOfDefaultFields) {
  const auto& c = GetParam();
  EXPECT_EQ(orxRegCreate(c.code, c.posAndValue).RegElements(), c.expected);
}

// Trace of the last row: field 3 is 7 and field 10 is 2, so fields 1–2 collapse into the run -2,
// and fields 4–9 collapse into -6, giving {5, -2, 7, -6, 2}. An explicit value of 1 at field 10 is
// still written after the run -9.
INSTANTIATE_TEST_SUITE_P(
    Table, RegCreate,
    ::testing::Values(RegCreateCase{106, {8, 2}, {106, -7, 2}},
                      RegCreateCase{60, {1, 3, 2, 4}, {60, 3, 4}},
                      RegCreateCase{60, {}, {60}},
                      RegCreateCase{60, {2, 4, 1, 3}, {60, 3, 4}},      // pairs are sorted
                      RegCreateCase{659, {10, 1}, {659, -9, 1}},        // a value 1 stays
                      RegCreateCase{5, {3, 7, 10, 2}, {5, -2, 7, -6, 2}}));

// Each malformed input has its own message: an odd count, position 0, value 0, or the same
// position given twice.
TEST(RegCreateErrors, ExactMessages) {
  EXPECT_EQ(MessageOf<EorxInvalidArgType>([] { orxRegCreate(106, {8}); }),
            "orxRegCreate должна получить четное кол-во элементов в массиве posAndValue");
  EXPECT_EQ(MessageOf<EorxInvalidArgType>([] { orxRegCreate(106, {0, 2}); }),
            "orxRegCreate - позиция 0 недопустима");
  EXPECT_EQ(MessageOf<EorxInvalidArgType>([] { orxRegCreate(106, {3, 0}); }),
            "orxRegCreate - значение поля 0 недопустимо");
  EXPECT_EQ(MessageOf<EorxInvalidArgType>([] { orxRegCreate(106, {8, 2, 8, 3}); }),
            "orxRegCreate - указаны два значения для поля 8");
  // Negative positions or values would turn into runs: refused.
  EXPECT_THROW(orxRegCreate(106, {-1, 2}), EorxInvalidArgType);
  EXPECT_THROW(orxRegCreate(106, {2, -3}), EorxInvalidArgType);
}

// In {106, -7, 2}, index 0 is the code, fields 1–7 lie in the run and read 1, and field 8 reads 2.
// Fields past the end read 1, as does any field of a register holding only its code.
TEST(RegField, ReadsFieldsThroughRuns) {
  const TorxValue r = Reg({106, -7, 2});
  EXPECT_EQ(orxRegField(r, 0), 106);
  for (int pos = 1; pos <= 7; ++pos) EXPECT_EQ(orxRegField(r, pos), 1) << pos;
  EXPECT_EQ(orxRegField(r, 8), 2);
  EXPECT_EQ(orxRegField(r, 9), 1);
  EXPECT_EQ(orxRegField(Reg({52}), 3), 1);
  // Fields 1–2 are the run -2, field 3 is 7, fields 4–9 are the run -6, and field 10 is 2.
  EXPECT_EQ(orxRegField(Reg({5, -2, 7, -6, 2}), 3), 7);
  EXPECT_EQ(orxRegField(Reg({5, -2, 7, -6, 2}), 10), 2);
  EXPECT_THAT(MessageOf<EorxError>([] { orxRegField(TorxValue::Int(7), 1); }),
              HasSubstr("orxRegField вызвана для не регистра"));
}

// True when every field not listed still holds 1. {60, 3, 4} sets fields 1 and 2, so listing only
// 1 leaves field 2 differing.
TEST(RegCheckMissedExcept, OnlyListedFieldsMayDiffer) {
  EXPECT_TRUE(orxRegCheckMissedExcept(Reg({106, -7, 2}), {8}));
  EXPECT_FALSE(orxRegCheckMissedExcept(Reg({106, -7, 2}), {1}));
  EXPECT_TRUE(orxRegCheckMissedExcept(Reg({52}), {}));
  EXPECT_TRUE(orxRegCheckMissedExcept(Reg({52}), {3, 4}));
  EXPECT_FALSE(orxRegCheckMissedExcept(Reg({60, 3, 4}), {1}));
  EXPECT_THROW(orxRegCheckMissedExcept(TorxValue::Null(), {}), EorxError);
}

// Elements are joined with dots, device errors included, while a non-register value gives a fixed
// marker. Parsing splits on dots without collapsing repeated 1s into runs.
TEST(RegText, DottedFormBothWays) {
  EXPECT_EQ(orxRegToStr(Reg({106, -7, 2})), "106.-7.2");
  EXPECT_EQ(orxRegToStr(TorxValue::DevError({4, 5})), "4.5");
  EXPECT_EQ(orxRegToStr(Reg({})), "");
  EXPECT_EQ(orxRegToStr(TorxValue::Int(7)), "<cant convert to string>");
  EXPECT_EQ(orxRegFromStr("106.-7.2").RegElements(), (std::vector<std::int32_t>{106, -7, 2}));
  // Not made canonical: the text is taken as it is.
  EXPECT_EQ(orxRegFromStr("52.1.1").RegElements(), (std::vector<std::int32_t>{52, 1, 1}));
  // Rejected texts: empty, a trailing or doubled dot, letters, and a number beyond 32 bits.
  for (const char* bad : {"", "52.", "52..3", "x", "52.3a", "99999999999"})
    EXPECT_THROW(orxRegFromStr(bad), std::invalid_argument) << bad;
}

// Device-error fields past the end read 0, whereas register fields read 1.
TEST(DevErrorFields, FieldsAndCount) {
  const TorxValue e = TorxValue::DevError({4, 5});
  EXPECT_EQ(orxErrField(e, 0), 4);
  EXPECT_EQ(orxErrField(e, 1), 5);
  EXPECT_EQ(orxErrField(e, 2), 0);
  EXPECT_EQ(orxErrFieldCnt(e), 2);
  // The full message shows how it is assembled: a leading space, the kind word, position 0 and an
  // empty packet.
  EXPECT_EQ(MessageOf<EorxError>([] { orxErrField(TorxValue::Int(1), 0); }),
            " Ошибка Ошибка программы в позиции 0 пакета(): orxErrField вызвана для не ошибки");
  EXPECT_THAT(MessageOf<EorxError>([] { orxErrFieldCnt(Reg({1})); }),
              HasSubstr("orxErrFieldCnt вызвана для не ошибки"));
}

// A single skip is Null, and larger counts are byte arrays; Null counts as 1, and 1..255 is the
// allowed range.
TEST(Skips, CountsAndLimits) {
  EXPECT_TRUE(orxSkip(1).IsNull());
  EXPECT_EQ(orxSkip(3).Type(), varByteArray);
  EXPECT_EQ(orxSkipCount(orxSkip(3)), 3);
  EXPECT_EQ(orxSkipCount(orxSkip(255)), 255);
  EXPECT_EQ(orxSkipCount(TorxValue::Null()), 1);
  EXPECT_EQ(MessageOf<EorxInvalidArgType>([] { orxSkip(256); }),
            "orxSkip кол-во скипов должно быть <=255");
  EXPECT_THROW(orxSkip(0), EorxInvalidArgType);
  EXPECT_THROW(orxSkipCount(TorxValue::Int(3)), EorxInvalidArgType);
}

// The ternary chain builds a value of each type code through the constructor that takes it. The
// test checks the type before the kind, so a wrong construction shows up as its own failure.
TEST(ValueKinds, EveryTypeCodeHasItsKind) {
  const std::pair<TorxVarType, TorxValueKind> table[] = {
      {varSmallint, TorxValueKind::Number}, {varInteger, TorxValueKind::Number},
      {varSingle, TorxValueKind::Number},   {varDouble, TorxValueKind::Number},
      {varCurrency, TorxValueKind::Number}, {varBoolean, TorxValueKind::Number},
      {varShortInt, TorxValueKind::Number}, {varByte, TorxValueKind::Number},
      {varWord, TorxValueKind::Number},     {varLongWord, TorxValueKind::Number},
      {varInt64, TorxValueKind::Number},    {varRegister, TorxValueKind::Register},
      {varDevError, TorxValueKind::DevError}, {varString, TorxValueKind::String},
      {varUString, TorxValueKind::String},  {varNull, TorxValueKind::Skip},
      {varByteArray, TorxValueKind::Skip},  {varEmpty, TorxValueKind::Unknown},
  };
  for (const auto& [type, kind] : table) {
    TorxValue v = type == varRegister    ? Reg({1})
                  : type == varDevError  ? TorxValue::DevError({1})
                  : type == varNull      ? TorxValue::Null()
                  : type == varByteArray ? orxSkip(2)
                  : type == varEmpty     ? TorxValue()
                  : (type == varString || type == varUString) ? TorxValue::Str("x", type)
                  : (type == varSingle || type == varDouble)  ? TorxValue::Double(1, type)
                  : type == varCurrency  ? TorxValue::Currency({1})
                                         : TorxValue::Int(1, type);
    EXPECT_EQ(v.Type(), type);
    EXPECT_EQ(orxValueKind(v), kind) << type;
  }
}

// Currency is stored scaled by 10000, so 125000 shows as 12.5 and -5 shows as -0.0005; small
// doubles use the exponent form.
TEST(ValueToStr, DisplayTexts) {
  EXPECT_EQ(orxValueToStr(Reg({106, -7, 2})), "<Reg 106.-7.2>");
  EXPECT_EQ(orxValueToStr(Reg({52})), "<Reg 52>");
  EXPECT_EQ(orxValueToStr(TorxValue::DevError({4, 5})), "<ERR 4.5>");
  EXPECT_EQ(orxValueToStr(orxSkip(3)), "<Missed 3>");
  EXPECT_EQ(orxValueToStr(TorxValue::Null()), "<Missed>");
  EXPECT_EQ(orxValueToStr(TorxValue()), "<Unknown>");
  EXPECT_EQ(orxValueToStr(TorxValue::Int(-12)), "-12");
  EXPECT_EQ(orxValueToStr(TorxValue::Currency({125000})), "12.5");
  EXPECT_EQ(orxValueToStr(TorxValue::Currency({-5})), "-0.0005");
  EXPECT_EQ(orxValueToStr(TorxValue::Double(0.00001)), "1E-5");
  EXPECT_EQ(orxValueToStr(TorxValue::Double(1.5)), "1.5");
  EXPECT_EQ(orxValueToStr(TorxValue::Str("Привет")), "Привет");
}

// Hex output is upper case; input must have an even length and use only 0-9A-F, which is why "0a"
// is refused.
TEST(Hex, BothWaysAndErrors) {
  EXPECT_EQ(orxBinToHex(std::string("\x0A\xFF\x00", 3)), "0AFF00");
  EXPECT_EQ(orxHexToBin("0AFF00"), std::string("\x0A\xFF\x00", 3));
  EXPECT_EQ(MessageOf<EorxError>([] { orxHexToBin("ABC"); }),
            "В бинарный буфер можно преобразовать только четное число символов");
  EXPECT_EQ(MessageOf<EorxError>([] { orxHexToBin("0a"); }),
            "В бинарный буфер можно преобразовать символы из диапазона 0-9A-F");
}

// Positional composes " Ошибка <kind word> в позиции <pos> пакета(<packet>): <msg>" and keeps pos
// and msg in FPos and FMsg. Prefixed puts its prefix before "Ошибка", while the plain constructor
// keeps the text as given.
TEST(Exceptions, FourConstructionsAndKindWords) {
  const auto pos = EorxError::Positional<EorxInvalidFormat>(12, "Недопустимый символ", "",
                                                            "D00900A1AE5xED");
  EXPECT_STREQ(pos.what(),
               " Ошибка Неверный формат пакета в позиции 12 пакета(D00900A1AE5xED): "
               "Недопустимый символ");
  EXPECT_EQ(pos.FPos, 12);
  EXPECT_EQ(pos.FMsg, "Недопустимый символ");
  EXPECT_EQ(EorxError::Prefixed<EorxOverflow>("RX", "x").Message(), "RX Ошибка Переполнение: x");
  EXPECT_EQ(EorxNotEnouthLength("Не хватает 2 символов").Message(), "Не хватает 2 символов");

  const std::pair<std::unique_ptr<EorxError>, const char*> words[] = {
      {std::make_unique<EorxError>(""), "Ошибка программы"},
      {std::make_unique<EorxEOF>(""), "Попытка чтения из конца потока"},
      {std::make_unique<EorxOverflow>(""), "Переполнение"},
      {std::make_unique<EorxInvalidFormat>(""), "Неверный формат пакета"},
      {std::make_unique<EorxInvalidOperation>(""), "Недопустимая операция"},
      {std::make_unique<EorxInvalidArgType>(""), "Неверный тип аргумента"},
      {std::make_unique<EorxNotEnouthLength>(""), "Недостаточно места в буфере"},
  };
  // Called through a base pointer, so it is each class's own kind word that is checked.
  for (const auto& [e, word] : words) EXPECT_EQ(e->Error(), word);
}

// Clone returns a base pointer, yet Raise still throws the original derived class with the same
// message.
TEST(Exceptions, CloneKeepsClassAndMessage) {
  const auto pos = EorxError::Positional<EorxOverflow>(3, "d", "P", "ABC");
  std::unique_ptr<EorxError> copy = pos.Clone();
  EXPECT_EQ(copy->Message(), pos.Message());
  EXPECT_THROW(copy->Raise(), EorxOverflow);
  const EorxNotEnouthLength plain("Не хватает 4 символов");
  EXPECT_EQ(plain.Clone()->Message(), "Не хватает 4 символов");
  EXPECT_THROW(plain.Clone()->Raise(), EorxNotEnouthLength);
}

}  // namespace
}  // namespace kelmar
