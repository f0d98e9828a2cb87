// Parameter actions: moving parameter values between the device and the
// "PARAMETERS" section of the image document, writing chosen records, and
// reading or writing one arbitrary register.
#pragma once

#include <cstdint>
#include <locale>
#include <optional>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "device/action.h"

namespace kelmar {

// The user's default locale (the environment's), or the classic one when the
// environment names a locale the system does not have.
std::locale UserLocale();

// A value the document holds as text, converted by its variant type code for
// writing. Decimal numbers take the locale's decimal separator or ".", the
// form the document itself is written in. Throws EUserError for a number type
// whose text is not a number.
TorxValue WrittenValue(const std::string& text, int type, const std::locale& loc);

// Stores a value into a "value" element as reading does: the text of a single
// value, or one "sub" per element with its type code.
void StoreValue(pugi::xml_node valueEl, const TValueEx& value);

// The "value" elements of the parameter section in document order, and one
// record per element. Read mode: empty values. Write mode: the values of the
// document; elements with a read error are left out. Write-only parameters
// are always left out; code -1 takes every parameter.
struct TParamRecords {
  std::vector<pugi::xml_node> nodes;
  TParArray pars;
};
TParamRecords BuildParamRecords(TXmlTree& doc, std::int32_t code, bool writeMode,
                                const std::locale& loc);

class TActionReadParams : public TOrxAction {
 public:
  explicit TActionReadParams(TCompleteEvent onComplete = nullptr, std::int32_t logDev = 1)
      : TOrxAction(std::move(onComplete), logDev) {}

  std::int32_t fCode = -1;  // only the parameter with this code; -1: all

 protected:
  void DoExecute(TErrCode& err) override;
};

class TActionWriteParams : public TActionReadParams {
 public:
  using TActionReadParams::TActionReadParams;

  std::locale fLocale = UserLocale();  // of the values typed by the user

 protected:
  void DoExecute(TErrCode& err) override;
};

// Writes the records and puts the written values into the document.
class TActionWriteParam : public TOrxAction {
 public:
  TActionWriteParam(TCompleteEvent onComplete, TParArray pars, std::int32_t logDev = 1)
      : TOrxAction(std::move(onComplete), logDev), fPars(std::move(pars)) {}

  const TParArray& Pars() const { return fPars; }
  // A new administrator password whose reply was lost and which the device
  // was then found to take: kPasswordChanged; empty otherwise.
  const std::string& PasswordVerdict() const { return fPasswordVerdict; }
  // What the device holds after the write, read back record by record (in
  // the order of Pars()); none where the record was not taken, is a
  // password, or the read failed.
  const std::vector<std::optional<TValueEx>>& ReadBack() const { return fReadBack; }

  static constexpr const char* kPasswordChanged = "Пароль изменён";
  static constexpr const char* kPasswordUnchanged = "Пароль не изменён; действует прежний";
  static constexpr const char* kPasswordUnknown = "Не удалось проверить, изменён ли пароль";

 protected:
  void DoExecute(TErrCode& err) override;
  TParArray fPars;
  std::string fPasswordVerdict;
  std::vector<std::optional<TValueEx>> fReadBack;

 private:
  void ReadWrittenBack(TProtoOrvex& pr);
};

class TActionRandPar : public TOrxAction {
 public:
  TActionRandPar(TCompleteEvent onComplete, TParRec par, std::int32_t logDev = 1)
      : TOrxAction(std::move(onComplete), logDev), fPar(std::move(par)) {}

  const TParRec& Par() const { return fPar; }

 protected:
  TParRec fPar;
};

class TActionReadRandPar : public TActionRandPar {
 public:
  using TActionRandPar::TActionRandPar;

 protected:
  void DoExecute(TErrCode& err) override;
};

class TActionWriteRandPar : public TActionRandPar {
 public:
  using TActionRandPar::TActionRandPar;

 protected:
  void DoExecute(TErrCode& err) override;
};

}  // namespace kelmar
