/*
 * Exercises the small shared types: TErrCode with the device error or text it carries, TValueEx
 * lists of values with gaps, how TorxAddress::Create fills in the kind and device index and what
 * CheckValid says for each bad form, and how TParRec turns parameter groups into register field
 * lists. Smaller checks cover TPassRec lengths, protocol display names, progress info and dose
 * flags.
 */
#include <gtest/gtest.h>

#include "common/err_code.h"
#include "common/orx_address.h"
#include "common/proto_type.h"
#include "common/records.h"
#include "common/value_ex.h"

namespace kelmar {
namespace {

TEST(ErrCode, IntegerAssignmentAndData) {
  TErrCode e;
  // SetDevErr both stores the device error and sets the code to errDevice.
  e.SetDevErr(TorxValue::DevError({4, 5}));
  EXPECT_EQ(e, errDevice);
  e = errDevice;  // -4 keeps the device error it had
  EXPECT_EQ(e.GetDevErr(), TorxValue::DevError({4, 5}));
  e = errNoAnswer;  // any other code drops it
  EXPECT_TRUE(e.fData.IsEmpty());
  EXPECT_EQ(e.GetDevErr(), TorxValue::Int(0));

  // SetErrText switches the code to errText; assigning 0 later drops the text.
  e.SetErrText("Нет ответа");
  EXPECT_EQ(e.fCode, errText);
  EXPECT_EQ(e.GetErrText(), "Нет ответа");
  e = 0;
  EXPECT_EQ(e.GetErrText(), "");
  EXPECT_TRUE(e == 0);

  TErrCode keep = errNoAnswer;
  keep.SetDevErr(TorxValue::Null());  // a null error leaves the code as it was
  EXPECT_EQ(keep, errNoAnswer);
}

TEST(ValueEx, MissedTextAndSetting) {
  // A position past the end counts as missed.
  TValueEx v(TorxValue::Int(5));
  EXPECT_FALSE(v.IsMissed(0));
  EXPECT_TRUE(v.IsMissed(5));
  // Setting index 2 on a one-element list pads index 1 with a missed entry, which ToStr prints as
  // nothing between the dots.
  v.Set(2, TorxValue::Str("x"));
  ASSERT_EQ(v.Count(), 3);
  EXPECT_TRUE(v.IsMissed(1));
  EXPECT_EQ(v.ToStr(), "5..x");
  v.Set(0, TorxValue::Int(7));  // element 0 makes the list one long
  EXPECT_EQ(v.Count(), 1);

  TValueEx nullFirst;
  nullFirst.Add(TorxValue::Null());
  nullFirst.Add(TorxValue::Int(3));
  // A null first element empties the whole text, even with a value after it.
  EXPECT_EQ(nullFirst.ToStr(), "");
  EXPECT_EQ(TValueEx().ToStr(), "");
  EXPECT_EQ(TValueEx().AsString(), "");

  TValueEx ints;
  // FromStrInt reads dot-separated integers, negatives included, and throws std::invalid_argument
  // on a non-number such as "a".
  ints.FromStrInt("12.-3.0");
  ASSERT_EQ(ints.Count(), 3);
  EXPECT_EQ(ints.Get(1), TorxValue::Int(-3));
  EXPECT_EQ(ints.ToStr(), "12.-3.0");
  EXPECT_THROW(ints.FromStrInt("1.a"), std::invalid_argument);
  // A currency of 12.5 reads back as 12, and a string such as "4x" throws.
  EXPECT_EQ(TValueEx(TorxValue::Currency({125000})).AsInt64(), 12);
  EXPECT_EQ(TValueEx(TorxValue::Str("42")).AsInt64(), 42);
  EXPECT_THROW(TValueEx(TorxValue::Str("4x")).AsInt64(), std::invalid_argument);
}

TEST(Address, CreateChoosesKindAndIndex) {
  // With _addrAuto, 0 gives a broadcast without answer, -1 a broadcast with answer and a positive
  // value a simple address; broadcasts and ID addresses get device index 1 when 0 is passed.
  EXPECT_EQ(TorxAddress::Create(0, 0, _addrAuto), (TorxAddress{0, 1, addrBroadcastNoAnswer}));
  EXPECT_EQ(TorxAddress::Create(-1, 0, _addrAuto), (TorxAddress{0, 1, addrBroadcastAnswer}));
  EXPECT_EQ(TorxAddress::Create(7, 0, _addrAuto), (TorxAddress{7, 0, addrSimple}));
  EXPECT_EQ(TorxAddress::Create(1638, 0, addrID), (TorxAddress{1638, 1, addrID}));
  EXPECT_EQ(TorxAddress::Create(0x100000005LL, 0, addrSimple).Addr, 5u);  // low 32 bits
  EXPECT_EQ(TorxAddress::Create(0, 0, addrUnknown).DevInd, 0);
  EXPECT_NO_THROW(TorxAddress::Create(7, 0, _addrAuto).CheckValid());
  EXPECT_NO_THROW(TorxAddress::Create(0, 0, addrMissed).CheckValid());
}

TEST(Address, CheckValidTexts) {
  const std::pair<TorxAddress, const char*> table[] = {
      {{3, 1, addrBroadcastNoAnswer}, "Для широковещательных адресов адрес устройства должен быть 0"},
      {{0, 0, addrBroadcastAnswer}, "Номер устройства должен быть >= 1"},
      {{0, 0, addrSimple}, "В простом адресе адрес устройства должен быть больше 0"},
      {{5, 1, addrSimple}, "В простом адресе номер устройства недопустим и должен быть равен 0"},
      {{0, 1, addrID}, "ID номер должен быть не нулевым"},
      {{5, 0, addrID}, "Номер устройства должен быть >= 1"},
      {{0, 0, addrUnknown}, "Недопустимый тип адреса 5"},
  };
  // ADD_FAILURE, unlike FAIL, lets the remaining rows run after one is wrongly accepted.
  for (const auto& [a, text] : table) {
    try {
      a.CheckValid();
      ADD_FAILURE() << "accepted: " << text;
    } catch (const EorxInvalidArgType& e) {
      EXPECT_STREQ(e.what(), text);
    }
  }
}

TEST(ParRec, RegistersFromGroups) {
  TParRec p;
  // Err starts at 0 so the errNotProcessed checked below shows that SetReg set it.
  p.Err = 0;
  p.SetReg(607, 0, 1);  // group 0 has no field
  EXPECT_EQ(p.Reg, orxRegFromCode(607));
  EXPECT_EQ(p.Err, errNotProcessed);
  p.SetReg(106, 1, 2);
  // Group 1 sits at field position 8 in the table below, so the value 2 is preceded by a run of -7
  // covering fields 1..7.
  EXPECT_EQ(p.Reg, TorxValue::Register({106, -7, 2}));
  // The list is read as (group, value) pairs: (1,2) puts 2 at field 8, (2,3) puts 3 at field 1,
  // and group 4 has position -1; in field order this gives 3, a run of 6, then 2.
  p.SetReg(106, {1, 2, 2, 3, 4, 9});  // sides to 8, nozzles to 1, group 4 left out
  EXPECT_EQ(p.Reg, TorxValue::Register({106, 3, -6, 2}));
  p.Err = 0;
  p.SetRegRaw(659, 10, 3);  // a raw field position, not a group
  // Position 10 leaves a run of 9 before the value, and unlike SetReg this leaves Err at 0.
  EXPECT_EQ(p.Reg, TorxValue::Register({659, -9, 3}));
  EXPECT_EQ(p.Err, 0);
  // Group 10 lies past the table and a negative group is refused; both throw EorxInvalidArgType.
  EXPECT_THROW(p.SetReg(106, 10, 1), EorxInvalidArgType);
  EXPECT_THROW(p.SetReg(106, {-1, 1}), EorxInvalidArgType);

  // -1 marks a group without a field position.
  const int positions[] = {-1, 8, 1, 10, -1, -1, 16, 11, 12, 3};
  for (int g = 0; g < 10; ++g) EXPECT_EQ(GroupPosition(g), positions[g]);

  TParRec w;
  // InitForWrite and TCmdRec::Init both set Err to errNotProcessed.
  w.InitForWrite(orxRegFromCode(52), TValueEx(TorxValue::Int(3)));
  EXPECT_EQ(w.Err, errNotProcessed);
  EXPECT_EQ(w.Value.AsValue(), TorxValue::Int(3));
  TCmdRec c;
  c.Init(68, {TorxValue::Str("a"), TorxValue::Int(1)});
  EXPECT_EQ(c.Values.Count(), 2);
  EXPECT_EQ(c.Err, errNotProcessed);
}

TEST(PassRec, FullLength) {
  const std::tuple<std::uint32_t, std::uint32_t, int> table[] = {
      {0, 0, 0}, {123, 0, 11}, {0, 456, 13}, {123, 456, 22}};
  // The table pins the length for each combination of the two values; HasAnyPass is true when
  // either is non-zero.
  for (const auto& [a, b, len] : table) {
    TPassRec p;
    p.fData = {a, b};
    EXPECT_EQ(p.FullLength(), len) << a << "," << b;
    EXPECT_EQ(p.HasAnyPass(), a || b);
  }
}

TEST(ProtoType, DisplayNames) {
  EXPECT_EQ(ProtoTypeName(prUnknown), "Неизвестно");
  EXPECT_EQ(ProtoTypeName(prOrvex), "Орвекс");
  EXPECT_EQ(ProtoTypeName(pr20), "2.0");
  EXPECT_EQ(ProtoTypeName(pr2H), "2-Н");
  EXPECT_EQ(ProtoTypeName(prIskra), "Искра");
  EXPECT_EQ(ProtoTypeName(prPde), "BG-PDE");
  EXPECT_EQ(ProtoTypeName(prModbus), "Modbus");
  EXPECT_EQ(ProtoTypeName(prDevImg), "Редактирование образа");
  EXPECT_EQ(ProtoTypeName(prOrvexAZS), "Dizare");
  EXPECT_EQ(ProtoTypeName(prIfsf), "Ifsf");
  EXPECT_EQ(ProtoTypeName(prLoader), "Загрузчик");
}

TEST(Progress, InitAndClear) {
  TProgressInfo p;
  p.Init(12, "Чтение параметров");
  EXPECT_EQ(p.Total, 12);
  EXPECT_EQ(p.Progress, 0);
  p.Progress = 50;
  p.Clear();
  EXPECT_EQ(p.Total, 0);
  EXPECT_EQ(p.Text, "");
  // dfRub and dfFullTank are distinct bits that together make 0b1100.
  EXPECT_EQ(DoseFlag(dfRub) | DoseFlag(dfFullTank), 0b1100);
}

}  // namespace
}  // namespace kelmar
