// Protocol values: the tagged values that travel in Orvex packets (numbers,
// registers, device errors, strings, skips), the functions that build and take
// them apart, the codec options and the codec's exception family.
//
// This is the bottom of the code base: it depends on nothing but the standard
// library.
#pragma once

#include <compare>
#include <cstdint>
#include <exception>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kelmar {

// Type codes are those of the OLE Automation variant, plus 256 and 258 for
// strings. The code travels with the value and is stored in device images.
enum TorxVarType : std::uint16_t {
  varEmpty = 0,
  varNull = 1,
  varSmallint = 2,
  varInteger = 3,
  varSingle = 4,
  varDouble = 5,
  varCurrency = 6,
  varDate = 7,  // a date-time argument; written as its six (or three) numbers
  varBoolean = 11,
  varShortInt = 16,
  varByte = 17,
  varWord = 18,
  varLongWord = 19,
  varInt64 = 20,
  varString = 256,   // single-byte string (code page 1251 on the line)
  varUString = 258,  // wide string
  varByteArray = 0x2011,
  varRegister = 0x2003,  // array of 32-bit signed integers
  varDevError = 0x2012,  // array of 16-bit unsigned integers
};

enum class TorxValueKind { Number, Register, DevError, String, Skip, Unknown };

struct TorxDateTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  // A date-time typed with a time carries 1 ms, so that midnight still goes
  // out as six numbers and not as a date alone.
  int millisecond = 0;
  bool HasTime() const { return hour != 0 || minute != 0 || second != 0 || millisecond != 0; }
  friend auto operator<=>(const TorxDateTime&, const TorxDateTime&) = default;
};

// Currency: a signed 64-bit count of ten-thousandths.
struct TCurrency {
  std::int64_t count = 0;
  static constexpr std::int64_t kScale = 10000;
  static constexpr TCurrency FromCount(std::int64_t c) { return TCurrency{c}; }
  double ToDouble() const { return static_cast<double>(count) / kScale; }
  friend bool operator==(TCurrency, TCurrency) = default;
};

// One protocol value. Strings are held as UTF-8 whatever their type code; the
// code page conversion happens at the packet and file boundaries.
class TorxValue {
 public:
  TorxValue() = default;  // empty (type code 0, unassigned)

  static TorxValue Null() { return TorxValue(varNull); }
  static TorxValue Int(std::int64_t v, TorxVarType type = varInteger);
  static TorxValue Int64(std::int64_t v) { return Int(v, varInt64); }
  static TorxValue Bool(bool v);
  static TorxValue Currency(TCurrency v);
  static TorxValue Double(double v, TorxVarType type = varDouble);
  static TorxValue Str(std::string utf8, TorxVarType type = varString);
  static TorxValue Register(std::vector<std::int32_t> elements);
  static TorxValue DevError(std::vector<std::uint16_t> fields);
  static TorxValue Bytes(std::vector<std::uint8_t> bytes);
  static TorxValue DateTime(const TorxDateTime& dt);

  TorxVarType Type() const { return type_; }
  bool IsEmpty() const { return type_ == varEmpty; }
  bool IsNull() const { return type_ == varNull; }
  bool IsInteger() const;  // integer widths and Boolean
  bool IsFloat() const { return type_ == varSingle || type_ == varDouble; }
  bool IsCurrency() const { return type_ == varCurrency; }
  bool IsString() const { return type_ == varString || type_ == varUString; }

  // Payload access; each is meaningful only for its own kinds.
  std::int64_t AsInt() const { return int_; }           // integers, Boolean (-1/0), currency count
  double AsDouble() const;                              // any number
  TCurrency AsCurrency() const { return TCurrency{int_}; }
  const std::string& AsString() const { return str_; }  // strings (UTF-8)
  const std::vector<std::int32_t>& RegElements() const { return reg_; }
  const std::vector<std::uint16_t>& ErrFields() const { return err_; }
  const std::vector<std::uint8_t>& ByteElements() const { return bytes_; }
  const TorxDateTime& AsDateTime() const { return dt_; }

  friend bool operator==(const TorxValue&, const TorxValue&);

 private:
  explicit TorxValue(TorxVarType t) : type_(t) {}
  TorxVarType type_ = varEmpty;
  std::int64_t int_ = 0;
  double dbl_ = 0;
  std::string str_;
  std::vector<std::int32_t> reg_;
  std::vector<std::uint16_t> err_;
  std::vector<std::uint8_t> bytes_;
  TorxDateTime dt_;
};

TorxValueKind orxValueKind(const TorxValue& v);

// Display text: "<Reg 106.-7.2>", "<ERR 4.5>", "<Missed>", "<Missed 3>",
// "<Unknown>", or the ordinary text of a number or string.
std::string orxValueToStr(const TorxValue& v);

// Type code and display text, for logs and test output: "3:<Reg 52>".
std::ostream& operator<<(std::ostream& os, const TorxValue& v);

// Ordinary text of a number ("." as the decimal separator) or a string.
std::string orxNumberOrStringText(const TorxValue& v);

// A finite double rounded to 15 significant digits: the digits (first one
// non-zero unless the value is 0, trailing zeros kept) and the decimal
// exponent of the first digit. Independent of the C locale.
struct TDecimalDigits {
  bool negative = false;
  std::string digits;  // 15 characters
  int exp10 = 0;
};
TDecimalDigits orxDecimalDigits15(double v);

// Shortest general text of a double with 15 significant digits: "0.0001",
// "1E-5", "123456789012345", "1.5E20", "NAN".
std::string orxFloatToStrGeneral(double v);

// ---- codec options -------------------------------------------------------

enum TorxOption : unsigned {
  toptInfoOnly = 1u << 0,
  toptRaiseErrorsImmediately = 1u << 1,
  toptNotRaise = 1u << 2,
};
using TorxOptions = unsigned;  // a set of TorxOption bits

// ---- exceptions ------------------------------------------------------------

class EorxError : public std::exception {
 public:
  // Plain construction: the message alone.
  explicit EorxError(std::string message) : message_(std::move(message)) { FMsg = message_; }
  ~EorxError() override = default;

  // Positional: "%s Ошибка %s в позиции %d пакета(%s): %s" (prefix, kind word,
  // position, packet text, detail).
  template <class E = EorxError>
  static E Positional(int pos, const std::string& detail, const std::string& prefix,
                      const std::string& buf) {
    E e{std::string()};
    e.SetPositional(pos, detail, prefix, buf);
    return e;
  }
  // Prefixed: "%s Ошибка %s: %s" (prefix, kind word, detail).
  template <class E = EorxError>
  static E Prefixed(const std::string& prefix, const std::string& detail) {
    E e{std::string()};
    e.SetPrefixed(prefix, detail);
    return e;
  }
  // The "formatted" construction is the plain one with a message the caller formatted.

  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& Message() const { return message_; }

  // The kind word used in composed messages.
  virtual std::string Error() const { return "Ошибка программы"; }
  // A copy of the same class. A positionally built error is rebuilt from its
  // fields, which gives the same message; any other keeps its message as is.
  virtual std::unique_ptr<EorxError> Clone() const { return std::make_unique<EorxError>(*this); }
  [[noreturn]] virtual void Raise() const { throw *this; }

 private:
  std::string message_;

 public:
  int FPos = 0;       // 1-based character position in the packet text, 0 when none
  std::string FBuf;   // the packet text
  std::string FMsg;   // the detail
  std::string FPref;  // the reader's or writer's error prefix

 protected:
  void SetPositional(int pos, const std::string& detail, const std::string& prefix,
                     const std::string& buf);
  void SetPrefixed(const std::string& prefix, const std::string& detail);
};

#define KELMAR_ORX_ERROR_CLASS(Name, Word)                                     \
  class Name : public EorxError {                                              \
   public:                                                                     \
    using EorxError::EorxError;                                                \
    std::string Error() const override { return Word; }                        \
    std::unique_ptr<EorxError> Clone() const override {                        \
      return std::make_unique<Name>(*this);                                    \
    }                                                                          \
    [[noreturn]] void Raise() const override { throw *this; }                  \
  };

KELMAR_ORX_ERROR_CLASS(EorxEOF, "Попытка чтения из конца потока")
KELMAR_ORX_ERROR_CLASS(EorxOverflow, "Переполнение")
KELMAR_ORX_ERROR_CLASS(EorxInvalidFormat, "Неверный формат пакета")
KELMAR_ORX_ERROR_CLASS(EorxInvalidOperation, "Недопустимая операция")
KELMAR_ORX_ERROR_CLASS(EorxInvalidArgType, "Неверный тип аргумента")
KELMAR_ORX_ERROR_CLASS(EorxNotEnouthLength, "Недостаточно места в буфере")

#undef KELMAR_ORX_ERROR_CLASS

// ---- registers -------------------------------------------------------------

TorxValue orxRegFromCode(std::int32_t code);
// posAndValue: flat list of (field position, value) pairs.
TorxValue orxRegCreate(std::int32_t code, const std::vector<std::int32_t>& posAndValue);
std::int32_t orxRegField(const TorxValue& reg, int pos);
bool orxRegCheckMissedExcept(const TorxValue& reg, const std::vector<int>& positions);
// The canonical form of a register: no field value 1 written out, runs of
// default fields merged, no run at the end ((106, -7, 1) is (106)).
TorxValue orxRegCanonical(const TorxValue& reg);
// Dotted text of a register or device error ("106.-7.2", "4.5").
std::string orxRegToStr(const TorxValue& v);
// Throws std::invalid_argument for a part that is not a decimal integer.
TorxValue orxRegFromStr(std::string_view text);

// ---- device errors ---------------------------------------------------------

std::int32_t orxErrField(const TorxValue& err, int i);
int orxErrFieldCnt(const TorxValue& err);

// ---- skips -----------------------------------------------------------------

TorxValue orxSkip(int n);
int orxSkipCount(const TorxValue& v);

// ---- hex -------------------------------------------------------------------

std::string orxBinToHex(std::string_view bytes);
std::string orxHexToBin(std::string_view text);

// Decimal text of a 32-bit-range integer, strict: an optional "-" and digits only.
bool orxTryParseInt32(std::string_view text, std::int32_t& out);

}  // namespace kelmar
