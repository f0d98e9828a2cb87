// Parameter values between the document and the device: the conversions of
// written texts, the document's value elements, and the actions against the
// simulator.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <locale>

#include "common/exceptions.h"
#include "device/param_actions.h"
#include "model/param_instances.h"
#include "parsinfo/param_list.h"
#include "protocols/proto_orvex.h"
#include "codec/orx_writer.h"
#include "support/decimal_comma_locale.h"
#include "support/device_fixture.h"
#include "support/temp_dir.h"

namespace kelmar {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// A numpunct whose decimal point is ","; the locale built from it owns the facet and is made once,
// so every case shares it.
struct CommaPunct : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
};

const std::locale& CommaLocale() {
  static const std::locale loc(std::locale::classic(), new CommaPunct);
  return loc;
}

// One conversion: the text, the type code it is written as, and what comes out or whether
// EUserError is expected.
struct WrittenCase {
  const char* text;
  int type;
  bool comma;  // the user's decimal separator is ","
  TorxValue expected;
  bool throws = false;
};

class WrittenValueTest : public ::testing::TestWithParam<WrittenCase> {};

TEST_P(WrittenValueTest, ConvertsByTypeAndLocale) {
  const WrittenCase& c = GetParam();
  const std::locale& loc = c.comma ? CommaLocale() : std::locale::classic();
  if (c.throws) {
    EXPECT_THROW(WrittenValue(c.text, c.type, loc), EUserError);
    return;
  }
  const TorxValue got = WrittenValue(c.text, c.type, loc);
  // The kind is checked on its own before the value, so a number of the wrong variant type fails
  // with its own message.
  EXPECT_EQ(got.Type(), c.expected.Type()) << got;
  EXPECT_EQ(got, c.expected) << got;
}

// As the table shows, type 0 guesses: with "," as the user's separator "12,5" becomes currency
// 12.5 (125000 counts), without it the text stays a string, and "." always makes a number. Other
// codes force a kind: 3 and 2 integers, 20 a 64-bit one past 32 bits, 5 a double that needs the
// user's separator, 6 currency, 1 with empty text gives null; text that does not parse throws.
INSTANTIATE_TEST_SUITE_P(
    Texts, WrittenValueTest,
    ::testing::Values(
        WrittenCase{"12,5", 0, true, TorxValue::Currency({125000})},
        WrittenCase{"12,5", 0, false, TorxValue::Str("12,5")},
        // The document writes numbers with "."; they stay numbers everywhere.
        WrittenCase{"12.5", 0, true, TorxValue::Currency({125000})},
        WrittenCase{"Орвекс", 0, false, TorxValue::Str("Орвекс")},
        WrittenCase{"7", 3, false, TorxValue::Int(7)},
        WrittenCase{"-3", 2, false, TorxValue::Int(-3, varSmallint)},
        WrittenCase{"5000000000", 20, false, TorxValue::Int(5000000000LL, varInt64)},
        WrittenCase{"7x", 3, false, {}, true},
        WrittenCase{"1,5", 5, true, TorxValue::Double(1.5)},
        WrittenCase{"1,5", 5, false, {}, true},
        WrittenCase{"3.25", 6, false, TorxValue::Currency({32500})},
        WrittenCase{"abc", 6, false, {}, true},
        WrittenCase{"", 1, false, TorxValue::Null()},
        WrittenCase{"текст", 258, false, TorxValue::Str("текст", varUString)}));

// The packet characters of the number a value carries (zero may go as a
// currency amount: "A0F4" and "A0" are the same zero to the device).
std::string SentForm(const TorxValue& v) { return TorxWriter::EncodeValue(TorxValue::Double(v.AsDouble())); }

// The user's locale as the writing action takes it, on a Russian desktop
// (DecimalCommaLocale has made ru_RU.UTF-8 available).
std::locale RussianUserLocale() {
  // getenv's pointer may not survive setenv, so the old value is copied first; afterwards LC_ALL
  // is restored, or removed if it was unset, and only the captured locale outlives the change.
  const char* old = std::getenv("LC_ALL");
  const std::string saved = old ? old : "";
  ::setenv("LC_ALL", "ru_RU.UTF-8", 1);
  const std::locale user = UserLocale();
  if (old) ::setenv("LC_ALL", saved.c_str(), 1);
  else ::unsetenv("LC_ALL");
  return user;
}

// A value read from the device and written back unchanged reaches the device
// unchanged: through the image (whole-document write) and through the
// catalogue (a parameter edited on the page or by "set"), whatever the user's
// decimal separator.
class ValueRoundTrip : public ::testing::Test {
 protected:
  // Each read value takes three ways back and every one must produce the packet characters the
  // read value would: its text through type 0, a two-element value through typed subs, and a float
  // catalogue parameter.
  static void ExpectSameOnTheWayBack(const std::locale& loc, const std::string& where) {
    // Small, large, negative, non-terminating and single-precision values, along with currency and
    // an integer.
    const TorxValue read[] = {
        TorxValue::Double(0.000123),  TorxValue::Double(1.5E-5),   TorxValue::Double(12.5),
        TorxValue::Double(-0.25),     TorxValue::Double(1.0 / 3),   TorxValue::Double(123456789.123456),
        TorxValue::Double(1E20),      TorxValue::Double(-7),        TorxValue::Double(0),
        TorxValue::Double(2.5E-300),  TorxValue::Double(0.1, varSingle), TorxValue::Currency({12345}),
        TorxValue::Currency({-1}),    TorxValue::Int(42)};
    for (const TorxValue& r : read) {
      // The expected form is taken once per value, through a double, so an integer or currency
      // compares by the number it carries.
      const std::string sent = SentForm(r);
      TXmlTree doc;
      pugi::xml_node par = doc.ParByCode("700");
      TXmlTree::AddEmptyValue(par, orxRegFromCode(700));
      pugi::xml_node single = TXmlTree::ParValues(par)[0];
      // Storing one value writes the element's text, which the first check parses back with type 0
      // in the given locale.
      StoreValue(single, TValueEx(r));  // as a read stores it
      const std::string text = single.text().get();
      EXPECT_EQ(SentForm(WrittenValue(text, 0, loc)), sent) << where << " " << text;

      // Two values become typed "sub" elements (4 and 5 for floating point).
      TValueEx pair(r);
      pair.Add(r);
      // Storing the pair replaces the text by two subs; only the second is compared, the first
      // being the same value.
      StoreValue(single, pair);
      const TValueEx back = ValueToWriteOf(single, loc);
      ASSERT_EQ(back.Count(), 2) << where << " " << text;
      EXPECT_EQ(SentForm(back.Get(1)), sent) << where << " " << text;

      // The catalogue's float parameter, loaded from the document.
      TFloatParam p(700, 0, "Параметр", "", ioRW);
      // The catalogue parameter is fed the same text the document holds, and the value it would
      // write is compared.
      p.SetValues({TParamValue{text, text, {}, {}}});
      const TValueEx edited = p.AsValueEx(1);
      ASSERT_EQ(edited.Count(), 1) << where << " " << text;
      EXPECT_EQ(SentForm(edited.Get(0)), sent) << where << " " << text;
    }
  }
  // Rebuilds the value a write would send from the element's subs, using each sub's type
  // attribute, 0 when absent.
  static TValueEx ValueToWriteOf(pugi::xml_node valueEl, const std::locale& loc) {
    TValueEx v;
    for (pugi::xml_node sub : valueEl.children("sub"))
      v.Add(WrittenValue(sub.text().get(), sub.attribute("type").as_int(0), loc));
    return v;
  }
};

TEST_F(ValueRoundTrip, PointLocale) { ExpectSameOnTheWayBack(std::locale::classic(), "classic"); }

TEST_F(ValueRoundTrip, DecimalCommaLocale) {
  testing::DecimalCommaLocale comma;
  // Without a system locale with a decimal comma the test cannot run; it stops here rather than
  // passing on the classic locale.
  ASSERT_TRUE(comma.Active()) << "could not set up a locale with a decimal comma";
  const std::locale user = RussianUserLocale();
  // The user locale must really use ",", or the round trip below would only repeat the classic
  // test.
  ASSERT_EQ(std::use_facet<std::numpunct<char>>(user).decimal_point(), ',');
  ExpectSameOnTheWayBack(user, "ru_RU");
  // A value the user typed with the comma keeps its digits as well.
  EXPECT_EQ(WrittenValue("0,000123", 5, user), TorxValue::Double(0.000123));
  // Type 0 gives a double here too, not currency: 0.000123 has digits past the fourth decimal
  // place that ten-thousandths cannot hold.
  EXPECT_EQ(WrittenValue("0,000123", 0, user), TorxValue::Double(0.000123));
}

TEST(StoreValue, TextOrSubsNeverBoth) {
  testing::TempDir dir;
  TXmlTree doc;
  pugi::xml_node par = doc.ParByCode("700");
  TXmlTree::AddEmptyValue(par, orxRegFromCode(700));
  pugi::xml_node v = TXmlTree::ParValues(par)[0];

  TValueEx list;
  list.Add(TorxValue::Int(1));
  list.Add(TorxValue::Null());
  list.Add(TorxValue::Str("a"));
  StoreValue(v, list);
  std::vector<std::pair<std::string, std::string>> subs;
  for (pugi::xml_node s : v.children("sub")) subs.emplace_back(s.attribute("type").value(), s.text().get());
  // Three elements become three subs in order, each with its type: 3 for the integer, 1 with empty
  // text for the null, 256 for the string; the element's own text stays empty.
  EXPECT_EQ(subs, (std::vector<std::pair<std::string, std::string>>{{"3", "1"}, {"1", ""}, {"256", "a"}}));
  EXPECT_STREQ(v.text().get(), "");

  // A single value goes the other way: the subs are removed and the text holds the number, here
  // 12500 counts written as 1.25.
  StoreValue(v, TValueEx(TorxValue::Currency({12500})));
  EXPECT_FALSE(v.child("sub"));
  EXPECT_STREQ(v.text().get(), "1.25");

  // Stored both ways in turn, the saved image still passes its own check.
  StoreValue(v, list);
  StoreValue(v, TValueEx(TorxValue::Int(4)));
  std::string err;
  ASSERT_TRUE(doc.SaveToFile(dir / "p.dev", err)) << err;
  TXmlTree back;
  EXPECT_TRUE(back.LoadFromFile(dir / "p.dev", err)) << err;
}

TEST(BuildParamRecords, FiltersByModeAccessErrorAndCode) {
  TXmlTree doc;
  auto value = [&](const char* code, const TorxValue& reg) {
    pugi::xml_node par = doc.ParByCode(code);
    TXmlTree::AddEmptyValue(par, reg);
    return TXmlTree::ParValues(par).back();
  };
  // Code 10 is write-only, 11 has a good value and a failed one at another address, and 12 has a
  // two-element value.
  SetElementText(value("10", orxRegFromCode(10)), "1");
  SetAttribute(doc.ParByCode("10"), "WriteOnly", "1");
  SetElementText(value("11", orxRegFromCode(11)), "5");
  pugi::xml_node failed = value("11", orxRegCreate(11, {8, 2}));
  SetAttribute(failed, "err", "Параметр не поддерживается");
  pugi::xml_node multi = value("12", orxRegFromCode(12));
  TValueEx two;
  two.Add(TorxValue::Int(1));
  two.Add(TorxValue::Str("x"));
  StoreValue(multi, two);

  auto regs = [](const TParamRecords& r) {
    std::vector<std::string> out;
    for (const TParRec& p : r.pars) out.push_back(orxRegToStr(p.Reg));
    return out;
  };
  // Reading (false) takes every value but the write-only one, the failed value included, each as a
  // null waiting with errNotProcessed; -1 takes all codes.
  const TParamRecords read = BuildParamRecords(doc, -1, false, std::locale::classic());
  EXPECT_EQ(regs(read), (std::vector<std::string>{"11", "11.-7.2", "12"}));
  EXPECT_TRUE(read.pars[0].Value.Get(0).IsNull());
  EXPECT_EQ(read.pars[0].Err, errNotProcessed);

  // Writing leaves out the write-only code and the failed value; the text "5" becomes currency
  // 50000 through type 0, and the two-element value goes as stored.
  const TParamRecords write = BuildParamRecords(doc, -1, true, std::locale::classic());
  ASSERT_EQ(regs(write), (std::vector<std::string>{"11", "12"}));
  EXPECT_EQ(write.pars[0].Value, TValueEx(TorxValue::Currency({50000})));
  EXPECT_EQ(write.pars[1].Value, two);

  // A code in place of -1 limits the records to that parameter.
  EXPECT_EQ(regs(BuildParamRecords(doc, 12, false, std::locale::classic())), (std::vector<std::string>{"12"}));
}

class ParamActions : public DeviceChain {
 protected:
  // Each test starts against a default simulator with setup mode entered.
  void SetUp() override {
    Start(sim::TDeviceOptions{});
    ASSERT_EQ(Enter().err, 0);
  }
  TXmlTree& Doc() { return *Driver().XmlTree(); }
  // A "PAR" with one value element at the code's plain register.
  pugi::xml_node Value(std::int32_t code, const char* text) {
    pugi::xml_node par = Doc().ParByCode(std::to_string(code));
    TXmlTree::AddEmptyValue(par, orxRegFromCode(code));
    pugi::xml_node v = TXmlTree::ParValues(par).back();
    SetElementText(v, text);
    return v;
  }
  // Runs one write and waits; when asked, copies the action's records, with their per-register
  // errors, out before completion is passed on.
  Done WriteParam(TParArray pars, TParArray* written = nullptr) {
    return Run([&](TCompleteEvent c) {
      Dev().WriteParam(std::move(pars), [written, c](TAction& a, const TErrCode& e) {
        if (written) *written = dynamic_cast<TActionWriteParam&>(a).Pars();
        c(a, e);
      });
    });
  }
  static TParRec Rec(std::int32_t code, const TorxValue& v) {
    TParRec r;
    r.InitForWrite(orxRegFromCode(code), v);
    return r;
  }
};

TEST_F(ParamActions, ReadAllFillsValuesAndErrors) {
  // The config read and the param list fill the document with the catalogue's parameters, from
  // index 0 to Count() - 1, before the extra code is added.
  ASSERT_EQ(Run([&](TCompleteEvent c) { Dev().ReadConfig(std::move(c)); }).err, 0);
  TParamList list;
  ApplyConfigToParamList(Doc(), list);
  BuildParamSection(Doc(), list, 0, list.Count() - 1);
  // An unknown code: the device answers "not supported".
  Value(9999, "old");
  const Done d = Run([&](TCompleteEvent c) { Dev().ReadParams(std::move(c)); });
  ASSERT_EQ(d.err, 0) << d.text;

  const pugi::xml_node id = TXmlTree::ParValues(Doc().ParByCode("54"))[0];
  // Code 54 reads 52 from the default simulator, with no err attribute.
  EXPECT_STREQ(id.text().get(), "52");
  EXPECT_FALSE(id.attribute("err"));
  const pugi::xml_node unknown = TXmlTree::ParValues(Doc().ParByCode("9999"))[0];
  EXPECT_STREQ(unknown.text().get(), "");
  // An unsupported code empties the old text and records the device's code 5 plus a non-empty
  // error text.
  EXPECT_STREQ(unknown.attribute("errCode").value(), "5");
  EXPECT_STRNE(unknown.attribute("err").value(), "");

  list.LoadFromXml(Doc(), -1);
  const TParam& side = list.Items(list.IndexByCode(110));
  EXPECT_EQ(side.ValuesCount(), 2) << "one value per side";
}

TEST_F(ParamActions, WriteAllSkipsWriteOnlyAndFailedValues) {
  device_->SetValue(orxRegFromCode(201), {TorxValue::Int(1)});
  device_->SetValue(orxRegFromCode(202), {TorxValue::Int(2)});
  device_->SetValue(orxRegFromCode(203), {TorxValue::Int(3)});
  // 201 is written, 202 carries a failed read's err and 203's parameter is write-only, so the
  // device's 2 and 3 must survive.
  Value(201, "77");
  SetAttribute(Value(202, "88"), "err", "Параметр не поддерживается");
  Value(203, "99");
  SetAttribute(Doc().ParByCode("203"), "WriteOnly", "1");
  const Done d = Run([&](TCompleteEvent c) {
    Dev().Queue(std::make_unique<TActionWriteParams>(std::move(c)));
  });
  ASSERT_EQ(d.err, 0) << d.text;
  EXPECT_EQ(device_->Value(orxRegFromCode(201))[0].AsDouble(), 77);
  EXPECT_EQ(device_->Value(orxRegFromCode(202))[0].AsDouble(), 2);
  EXPECT_EQ(device_->Value(orxRegFromCode(203))[0].AsDouble(), 3);
}

// An image read from the device and written back unchanged leaves every
// floating-point register as it was, for a user whose decimal separator is
// "," (given to the action: the process's locale is not switched while the
// device's threads run).
TEST_F(ParamActions, ImageWrittenBackLeavesFloatsAsTheyWere) {
  const TorxValue held[] = {TorxValue::Double(0.000123), TorxValue::Double(1.5E-5),
                            TorxValue::Double(123456.789012), TorxValue::Double(2.5E-7),
                            TorxValue::Currency({12345})};
  auto reg = [](std::size_t i) { return orxRegFromCode(static_cast<std::int32_t>(201 + i)); };
  for (std::size_t i = 0; i < std::size(held); ++i) {
    device_->SetValue(reg(i), {held[i]});
    // Empty value elements give the read somewhere to store each register.
    Value(static_cast<std::int32_t>(201 + i), "");
  }
  ASSERT_EQ(Run([&](TCompleteEvent c) { Dev().ReadParams(std::move(c)); }).err, 0);
  // The device is zeroed so only the write can bring the values back.
  for (std::size_t i = 0; i < std::size(held); ++i) device_->SetValue(reg(i), {TorxValue::Int(0)});
  // The action is made without a completion and given one inside Run; its locale is set to the
  // comma one directly.
  auto write = std::make_unique<TActionWriteParams>(nullptr);
  write->fLocale = CommaLocale();
  const Done d = Run([&](TCompleteEvent c) {
    write->OnComplete = std::move(c);
    Dev().Queue(std::move(write));
  });
  ASSERT_EQ(d.err, 0) << d.text;
  for (std::size_t i = 0; i < std::size(held); ++i)
    EXPECT_EQ(SentForm(device_->Value(reg(i)).at(0)), SentForm(held[i])) << i;
}

TEST_F(ParamActions, WrittenValueGoesIntoTheDocument) {
  pugi::xml_node v = Value(200, "");
  SetAttribute(v, "err", "Параметр не поддерживается");
  SetAttribute(v, "errCode", "5");
  // The value element starts with a failed read's err and errCode; a successful write stores "5"
  // and clears both.
  const Done d = WriteParam({Rec(200, TorxValue::Int(5))});
  ASSERT_EQ(d.err, 0) << d.text;
  EXPECT_STREQ(v.text().get(), "5");
  EXPECT_FALSE(v.attribute("err"));
  EXPECT_FALSE(v.attribute("errCode"));
  EXPECT_EQ(device_->Value(orxRegFromCode(200)), std::vector{TorxValue::Int(5)});
}

TEST_F(ParamActions, RefusalTextsOneOrSeveral) {
  TParArray written;
  const Done one = WriteParam({Rec(52, TorxValue::Int(1))}, &written);
  // The expected refusal text comes from the protocol's own ErrToStr for the error the write
  // recorded.
  const std::string refusal = Driver().Proto()->ErrToStr(written[0].Err, 2);
  // One failed write: "Error writing the parameter: " followed by the refusal.
  EXPECT_EQ(one.text, "Ошибка при записи параметра: " + refusal);

  // Two read-only registers refuse alike: the text is given once.
  const Done several =
      WriteParam({Rec(52, TorxValue::Int(1)), Rec(200, TorxValue::Int(6)), Rec(300, TorxValue::Str("x"))}, &written);
  // "Errors arose writing the parameter: " with the refusal once, although 52 and 300 both
  // refused; 200 between them succeeded.
  EXPECT_EQ(several.text, "При записи параметра возникли ошибки: " + refusal);
  EXPECT_EQ(written[1].Err, 0);

  // Different refusals are all named, in order.
  const Done mixed = WriteParam({Rec(52, TorxValue::Int(1)), Rec(9999, TorxValue::Int(1))}, &written);
  // Two different refusals are both given, joined by "; " in record order.
  EXPECT_EQ(mixed.text, "При записи параметра возникли ошибки: " + refusal + "; " +
                            Driver().Proto()->ErrToStr(written[1].Err, 2));
}

TEST_F(ParamActions, ArbitraryRegisterRoundTrip) {
  TParRec w;
  // A register at an address other than the code's plain one goes through the single-register
  // write and read actions and comes back as the same integer.
  w.InitForWrite(orxRegCreate(102, {8, 2}), TorxValue::Int(12));
  ASSERT_EQ(Run([&](TCompleteEvent c) { Dev().WriteRandParam(w, std::move(c)); }).err, 0);
  TParRec r;
  r.Reg = orxRegCreate(102, {8, 2});
  TValueEx got;
  const Done d = Run([&](TCompleteEvent c) {
    Dev().ReadRandParam(r, [&got, c](TAction& a, const TErrCode& e) {
      got = dynamic_cast<TActionReadRandPar&>(a).Par().Value;
      c(a, e);
    });
  });
  ASSERT_EQ(d.err, 0) << d.text;
  EXPECT_EQ(got, TValueEx(TorxValue::Int(12)));
}

}  // namespace
}  // namespace kelmar
