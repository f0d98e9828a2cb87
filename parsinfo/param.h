// The typed parameter values of a device or image: each parameter holds one
// element per instance (side, nozzle, channel ...), every element as text in
// two versions, as read from the device and as edited.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/proto_type.h"
#include "common/value_ex.h"

namespace kelmar {

enum TValueType { vtCur, vtDev };
enum TParamType { ptNum, ptFloat, ptList, ptStr, ptMask, ptTitle };

struct TParamValue {
  std::string DevValue;
  std::string CurValue;
  std::string Err;
  std::string ErrCode;

  std::string Value(TValueType vt) const { return vt == vtCur ? CurValue : vt == vtDev ? DevValue : ""; }
  bool IsChanged() const { return CurValue != DevValue; }
};

inline constexpr const char* kNotSupportedText = "[не поддерживается]";

class TMaskParam;

class TParam {
 public:
  // Takes the name (with "*** " for a hidden one), units, description and
  // link from the parameter database when it knows the code.
  TParam(int code, int group, std::string name, std::string units, TIOType io);
  virtual ~TParam() = default;
  TParam(const TParam&) = delete;
  TParam& operator=(const TParam&) = delete;

  const std::string& Name() const { return fName; }
  int Code() const { return fCode; }
  std::string CodeStr() const { return std::to_string(fCode); }
  int Group() const { return fGroup; }
  TIOType IOType() const { return fIOType; }
  // Switching to write-only empties both versions of every element.
  void SetIOType(TIOType io);
  bool Supported() const { return fSupported; }
  void SetSupported(bool s) { fSupported = s; }
  int CommonValueIndex() const { return fCommonIndex; }
  void SetCommonValueIndex(int i) { fCommonIndex = i; }
  int ValuesCount() const { return static_cast<int>(fValues.size()); }
  const std::string& Units() const { return fUnits; }
  const std::string& Desc() const { return fDesc; }
  const std::string& URL() const { return fURL; }
  const std::vector<std::pair<std::string, std::string>>& SpecValues() const { return fSpecValues; }

  virtual TParamType ParType() const { return ptStr; }
  virtual std::string DefaultStrValue() const { return std::string(); }
  virtual const std::vector<std::string>* Items() const { return nullptr; }
  virtual std::string Mask() const { return std::string(); }
  virtual bool CheckStrValue(const std::string&) const { return true; }
  virtual bool SetStrValue(const std::string& text, int num);
  virtual std::string RawToStr(const std::string& raw) const { return raw; }
  // The current value of element num for writing; empty when there is none.
  // Throws EConvertError for a number that does not read.
  virtual TValueEx AsValueEx(int num) const;

  TParam& AddSpecValue(std::string name, std::string raw);
  bool SpecValueName(const std::string& raw, std::string& name) const;

  // Elements are numbered from 1.
  TParamValue* GetValues(int num);
  const TParamValue* GetValues(int num) const;
  void SetValues(std::vector<TParamValue> values) { fValues = std::move(values); }
  bool SetCurValue(const std::string& text, int num);
  std::string StrValue(int num, TValueType vt) const;
  // A value as the technician reads it: its name when it has one, else the
  // type's own form (a date with its points and colons, a mask's literals).
  std::string RawToText(const std::string& raw) const;
  bool StrToValue(const std::string& text, int num);
  // False when the elements hold different values; equal numbers count as
  // one value however they are written.
  bool CommonStrValue(TValueType vt, std::string& value) const;
  bool SameValue(const std::string& a, const std::string& b) const;
  bool HasErrors(std::string* commonErr, std::string* commonErrCode) const;
  bool HasError(int num, std::string* errCode = nullptr) const;
  bool HasProtoError(int num, const std::string& err) const;
  bool OnlyProtoError(const std::string& err) const;
  bool IsChanged(int num) const;
  void CopyDevToCur();
  void CopyCurToDev();
  // The parameter as a mask parameter; std::bad_cast for any other class.
  TMaskParam& AsMask();

 protected:
  // One number per blank-separated part of the current text (TryTextToNumber).
  TValueEx NumbersOf(int num, bool asDouble) const;

  std::string fName;
  int fCode;
  int fGroup;
  TIOType fIOType;
  bool fSupported = true;
  int fCommonIndex = 0;
  std::vector<TParamValue> fValues;
  std::vector<std::pair<std::string, std::string>> fSpecValues;  // (name, raw)
  std::string fUnits, fDesc, fURL;
};

class TIntParam : public TParam {
 public:
  using TParam::TParam;
  TParamType ParType() const override { return ptNum; }
};

class TFloatParam : public TParam {
 public:
  using TParam::TParam;
  TParamType ParType() const override { return ptFloat; }
};

class TStrParam : public TParam {
 public:
  using TParam::TParam;
  TValueEx AsValueEx(int num) const override;
};

// An edit mask "pattern;0;_": "0" (a digit, required), "9" (a digit, may be
// left blank) and "#" (a digit or sign, may be left blank) take a character
// each, the rest are literals not stored with the value.
class TMaskParam : public TParam {
 public:
  TMaskParam(int code, int group, std::string name, std::string units, TIOType io, std::string mask)
      : TParam(code, group, std::move(name), std::move(units), io), fMask(std::move(mask)) {}
  TParamType ParType() const override { return ptMask; }
  std::string Mask() const override { return fMask; }
  std::string RawToStr(const std::string& raw) const override;
  // A typed text fits the mask: raw characters, or the display form with the
  // literals in place (blank places may be the mask's blank character).
  bool CheckStrValue(const std::string& text) const override;
  // Stores the raw characters, without the literals.
  bool SetStrValue(const std::string& text, int num) override;
  static std::string FormatMaskText(const std::string& mask, const std::string& raw);
  // The one rule for values typed into a mask: the raw characters, or
  // nothing when a required place is empty, a character does not fit its
  // place, or there are more characters than places.
  static std::optional<std::string> MaskRawValue(const std::string& mask, const std::string& typed);
  // The pattern part of the mask, as shown to say what is expected; its
  // blank character; whether a pattern character takes a typed character.
  static std::string MaskPattern(const std::string& mask) { return mask.substr(0, mask.find(';')); }
  static char MaskBlank(const std::string& mask);
  static bool IsMaskPlace(char c) { return c == '0' || c == '9' || c == '#'; }

 protected:
  std::string fMask;
};

// Date and time: six numbers day, month, year in the century, hour, minute, second.
class TDateParam : public TMaskParam {
 public:
  using TMaskParam::TMaskParam;
  std::string DefaultStrValue() const override;
  std::string RawToStr(const std::string& raw) const override;
  bool SetStrValue(const std::string& text, int num) override;
  TValueEx AsValueEx(int num) const override;
};

// Holds the position of the chosen item.
class TListParam : public TParam {
 public:
  // items: texts in double quotes separated by ";", or the list itself.
  TListParam(int code, int group, std::string name, std::string units, TIOType io,
             std::vector<std::string> items)
      : TParam(code, group, std::move(name), std::move(units), io), fItems(std::move(items)) {}
  TParamType ParType() const override { return ptList; }
  const std::vector<std::string>* Items() const override { return &fItems; }
  bool SetStrValue(const std::string& text, int num) override;
  std::string RawToStr(const std::string& raw) const override;
  static std::vector<std::string> SplitItems(const std::string& delimited);

 protected:
  std::vector<std::string> fItems;
};

// Holds the chosen item's text itself (a baud rate, say).
class TIntListParam : public TListParam {
 public:
  using TListParam::TListParam;
  bool SetStrValue(const std::string& text, int num) override { return TParam::SetStrValue(text, num); }
  std::string RawToStr(const std::string& raw) const override { return raw; }
};

}  // namespace kelmar
