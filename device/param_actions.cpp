#include "device/param_actions.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>

#include "common/exceptions.h"
#include "common/num_format.h"
#include "common/text_case.h"
#include "image/xml_tree.h"
#include "protocols/proto_orvex.h"

namespace kelmar {

namespace {

bool IsIntegerType(int type) {
  switch (type) {
    case varSmallint: case varInteger: case varShortInt: case varByte: case varWord:
    case varLongWord: case varInt64:
      return true;
    default:
      return false;
  }
}

// The text with the locale's decimal separator turned into "."; false when it
// holds a "," that is not the locale's separator ("12,5" is no number where
// the separator is ".").
bool CanonicalDecimal(const std::string& text, const std::locale& loc, std::string& out) {
  const char dp = std::use_facet<std::numpunct<char>>(loc).decimal_point();
  out = text;
  for (char& c : out) {
    if (c == dp) c = '.';
    else if (c == ',') return false;
  }
  return true;
}

std::string NotANumber(const std::string& text) {
  return "Значение \"" + ShortValueText(text) + "\" не является числом";
}

std::string ElementText(const TorxValue& v) {
  if (v.IsNull() || v.IsEmpty() || v.Type() == varByteArray) return std::string();
  return TValueEx(v).ToStr();
}

bool IsTrue(pugi::xml_attribute a) { return a && a.as_bool(); }

TorxValue RegisterOf(pugi::xml_node valueEl, std::string_view parCode) {
  const char* addr = valueEl.attribute("addr").value();
  try {
    return orxRegFromStr(addr);
  } catch (const std::exception&) {
    throw EUserError("Неверный адрес значения параметра " + std::string(parCode) + ": \"" + ShortValueText(addr) +
                     "\"");
  }
}

TValueEx ValueToWrite(pugi::xml_node valueEl, const std::locale& loc) {
  auto convert = [&](pugi::xml_node el) {
    return WrittenValue(el.text().as_string(), el.attribute("type").as_int(0), loc);
  };
  TValueEx v;
  if (valueEl.child("sub")) {
    for (pugi::xml_node sub : valueEl.children("sub")) v.Add(convert(sub));
  } else {
    v.Add(convert(valueEl));
  }
  return v;
}

bool SameRegister(pugi::xml_node valueEl, const TorxValue& reg) {
  try {
    return orxRegCanonical(orxRegFromStr(valueEl.attribute("addr").value())) == orxRegCanonical(reg);
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

std::locale UserLocale() {
  try {
    return std::locale("");
  } catch (const std::runtime_error&) {
    return std::locale::classic();
  }
}

TorxValue WrittenValue(const std::string& text, int type, const std::locale& loc) {
  std::string canonical;
  if (type == 0) {
    // A number with more than four decimals goes as a double: read from the
    // device and written back unchanged, it must arrive unchanged.
    TorxValue number;
    if (CanonicalDecimal(text, loc, canonical) && TryTextToNumber(canonical, number)) return number;
    return TorxValue::Str(text);
  }
  // Null and byte-array elements carry no text; writing them back as empty
  // strings would overwrite the fields, so they stay skipped.
  if (type == varNull || type == varByteArray) return TorxValue::Null();
  if (IsIntegerType(type)) {
    std::int64_t v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
      throw EUserError("Значение \"" + ShortValueText(text) + "\" не является целым числом");
    return TorxValue::Int(v, static_cast<TorxVarType>(type));
  }
  if (type == varSingle || type == varDouble) {
    double d = 0;
    if (!CanonicalDecimal(text, loc, canonical) || !TryTextToFloat(canonical, d)) throw EUserError(NotANumber(text));
    return TorxValue::Double(d, static_cast<TorxVarType>(type));
  }
  if (type == varCurrency) {
    TCurrency c;
    if (!CanonicalDecimal(text, loc, canonical) || !TryTextToCurrency(canonical, c)) throw EUserError(NotANumber(text));
    return TorxValue::Currency(c);
  }
  return TorxValue::Str(text, type == varUString ? varUString : varString);
}

void StoreValue(pugi::xml_node valueEl, const TValueEx& value) {
  if (value.Count() < 2) {
    SetElementText(valueEl, ElementText(value.Get(0)));
    return;
  }
  SetElementText(valueEl, {});
  for (const TorxValue& v : value.data) {
    pugi::xml_node sub = valueEl.append_child("sub");
    SetAttribute(sub, "type", std::to_string(v.Type()));
    const std::string text = ElementText(v);
    if (!text.empty()) sub.text().set(text.c_str());
  }
}

TParamRecords BuildParamRecords(TXmlTree& doc, std::int32_t code, bool writeMode, const std::locale& loc) {
  TParamRecords out;
  const std::string wanted = std::to_string(code);
  for (pugi::xml_node par : doc.Params()) {
    if (IsTrue(par.attribute("WriteOnly"))) continue;
    const std::string_view parCode = par.attribute("code").value();
    if (code != -1 && parCode != wanted) continue;
    for (pugi::xml_node v : TXmlTree::ParValues(par)) {
      if (writeMode && *v.attribute("err").value() != '\0') continue;
      TParRec r;
      r.Reg = RegisterOf(v, parCode);
      r.Err = errNotProcessed;
      if (writeMode) {
        try {
          r.Value = ValueToWrite(v, loc);
        } catch (const EUserError& e) {
          throw EUserError("Параметр " + std::string(parCode) + " (" + v.attribute("addr").value() + "): " + e.what());
        }
      } else {
        r.Value = TValueEx(TorxValue::Null());
      }
      out.nodes.push_back(v);
      out.pars.push_back(std::move(r));
    }
  }
  return out;
}

void TActionReadParams::DoExecute(TErrCode& err) {
  TProtoOrvex& pr = Orvex();
  if (!XmlTree) throw EUserError("Нет документа образа устройства");
  TParamRecords list = BuildParamRecords(*XmlTree, fCode, false, std::locale::classic());
  err = pr.ReadParams(GetAddr(), list.pars, OnProgress);
  if (err != errOk) return;  // the document stays as it was
  for (std::size_t i = 0; i < list.pars.size(); ++i) {
    const TParRec& r = list.pars[i];
    pugi::xml_node el = list.nodes[i];
    if (r.Err == errOk) {
      StoreValue(el, r.Value);
      el.remove_attribute("err");
      el.remove_attribute("errCode");
    } else {
      SetElementText(el, {});
      SetAttribute(el, "err", ErrToStr(r.Err, 1));
      SetAttribute(el, "errCode", orxRegToStr(r.Err.GetDevErr()));
      el.remove_attribute("type");
    }
  }
}

void TActionWriteParams::DoExecute(TErrCode& err) {
  TProtoOrvex& pr = Orvex();
  if (!XmlTree) throw EUserError("Нет документа образа устройства");
  TParamRecords list = BuildParamRecords(*XmlTree, fCode, true, fLocale);
  err = pr.WriteParams(GetAddr(), list.pars, OnProgress);
}

namespace {

// Whether the device takes password as its administrator's: a signed read,
// whose reply the device signs for that password only when it is its own.
// The salt the lost reply carried is learned first (a bare 98); a lost reply
// on the way is asked again a few times.
TErrCode AdminPasswordTaken(TProtoOrvex& pr, const TorxAddress& addr, std::uint32_t password, bool& taken) {
  TPassRec pass = pr.Pass();
  pass.fData[0] = password;
  TErrCode err = errNoAnswer;
  for (int attempt = 0; attempt < 3; ++attempt) {
    TCmdArray salt(1);
    salt[0].Init(orxCmdSignature, {});
    int done = 0;
    err = pr.SendCmds(addr, salt, done, nullptr, "Проверка пароля", nullptr);
    if (err != errOk) continue;
    TCmdArray read(1);
    read[0].Init(orxCmdRead, {orxRegFromCode(52)});
    err = pr.SendCmds(addr, read, done, nullptr, "Проверка пароля", &pass);
    if (err == errOk) {
      taken = pr.AdminProofTaken();
      return err;
    }
  }
  return err;
}

}  // namespace

void TActionWriteParam::DoExecute(TErrCode& err) {
  TProtoOrvex& pr = Orvex();
  const std::uint32_t before = pr.Pass().fData[0];
  err = pr.WriteParams(GetAddr(), fPars, OnProgress);
  const bool lineFault = err == errNoAnswer || err == errBadAnswer || err == errParse;
  if (lineFault && fPars.size() == 1 && TProtoOrvex::IsAdminPasswordReg(fPars[0].Reg)) {
    // The new password may have been taken with only its reply lost: which
    // password the device now takes decides, never a write sent again.
    const auto password = static_cast<std::uint32_t>(fPars[0].Value.AsInt64());
    bool changed = false, unchanged = false;
    const TErrCode checkNew = AdminPasswordTaken(pr, GetAddr(), password, changed);
    if (!(checkNew == errOk && changed)) {
      const TErrCode checkOld = AdminPasswordTaken(pr, GetAddr(), before, unchanged);
      unchanged = checkOld == errOk && unchanged;
    }
    if (changed) {
      fPars[0].Err = errOk;
      fPasswordVerdict = kPasswordChanged;
      err = errOk;
    } else {
      err = TErrCode::Text(unchanged ? kPasswordUnchanged : kPasswordUnknown);
    }
    return;
  }
  if (err != errOk || fPars.empty()) return;
  ReadWrittenBack(pr);

  pugi::xml_node par;
  if (XmlTree && !fPars[0].Reg.RegElements().empty()) {
    const std::string code = std::to_string(fPars[0].Reg.RegElements()[0]);
    for (pugi::xml_node p : XmlTree->Params())
      if (code == p.attribute("code").value()) {
        par = p;
        break;
      }
  }
  std::vector<std::string> failed;
  for (const TParRec& r : fPars) {
    if (r.Err != errOk) {
      failed.push_back(pr.ErrToStr(r.Err, 2));
      continue;
    }
    // The document holds what the device holds: the value read back, or the one written.
    const std::size_t i = static_cast<std::size_t>(&r - fPars.data());
    const TValueEx& held = i < fReadBack.size() && fReadBack[i] ? *fReadBack[i] : r.Value;
    for (pugi::xml_node v : TXmlTree::ParValues(par))
      if (SameRegister(v, r.Reg)) {
        StoreValue(v, held);
        v.remove_attribute("err");
        v.remove_attribute("errCode");
        break;
      }
  }
  if (failed.empty()) return;
  if (failed.size() == 1) throw EUserError("Ошибка при записи параметра: " + failed[0]);
  std::vector<std::string> distinct;
  for (std::string& t : failed)
    if (std::find(distinct.begin(), distinct.end(), t) == distinct.end()) distinct.push_back(std::move(t));
  std::string joined;
  for (const std::string& t : distinct) joined += (joined.empty() ? "" : "; ") + t;
  throw EUserError("При записи параметра возникли ошибки: " + joined);
}

void TActionWriteParam::ReadWrittenBack(TProtoOrvex& pr) {
  // Every write is checked against the device: what it took may differ from
  // what was sent (a value rounded or limited by the device).
  TParArray back;
  std::vector<std::size_t> of;
  for (std::size_t i = 0; i < fPars.size(); ++i) {
    if (fPars[i].Err != errOk || TProtoOrvex::IsAdminPasswordReg(fPars[i].Reg)) continue;
    TParRec r;
    r.Reg = fPars[i].Reg;
    back.push_back(std::move(r));
    of.push_back(i);
  }
  fReadBack.assign(fPars.size(), std::nullopt);
  if (back.empty()) return;
  // A read that fails leaves the write as it was: the values stay as written.
  if (pr.ReadParams(GetAddr(), back, nullptr) != errOk) return;
  for (std::size_t k = 0; k < back.size(); ++k)
    if (back[k].Err == errOk) fReadBack[of[k]] = back[k].Value;
}

void TActionReadRandPar::DoExecute(TErrCode& err) {
  err = Orvex().ReadParam(GetAddr(), fPar.Reg, fPar.Value, nullptr);
}

void TActionWriteRandPar::DoExecute(TErrCode& err) {
  err = Orvex().WriteParam(GetAddr(), fPar.Reg, fPar.Value, nullptr);
}

}  // namespace kelmar
