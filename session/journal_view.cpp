#include "session/journal_view.h"

#include <charconv>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <cstdint>
#include <vector>

#include "common/records.h"
#include "common/text_case.h"
#include "device/cmd_device.h"
#include "model/param_instances.h"
#include "parsinfo/par_info.h"
#include "parsinfo/param_list.h"
#include "values/orx_values.h"

namespace kelmar {

namespace {

// Written where the value itself is kept out of the journal (a password).
constexpr const char* kHiddenValue = "******";

bool Number(const std::string& text, int& n) {
  const auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  return !text.empty() && ec == std::errc() && p == text.data() + text.size();
}

// The side and nozzle a register names, "сторона 2, рукав 1", from the
// fields it gives (the side's field 8, the nozzle's field 1); empty for a
// register of another scope or a text that is no register.
std::string PlaceOf(const std::string& instance, TCmdDevice kind) {
  std::vector<std::int32_t> el;
  try {
    el = orxRegFromStr(instance).RegElements();
  } catch (const std::exception&) {
    return {};
  }
  std::map<std::int64_t, std::int32_t> given;  // field position -> value
  std::int64_t pos = 0;
  for (std::size_t i = 1; i < el.size(); ++i) {
    if (el[i] < 0) pos += -static_cast<std::int64_t>(el[i]);
    else given[++pos] = el[i];
  }
  constexpr std::int64_t kSide = 8, kNozzle = 1;
  if (given.size() == 1 && given.count(kSide)) return "сторона " + std::to_string(given[kSide]);
  if (given.size() == 2 && given.count(kSide) && given.count(kNozzle))
    return "сторона " + std::to_string(given[kSide]) + ", рукав " + std::to_string(given[kNozzle]);
  // A driver, channel or control system: named as the parameter pages name it.
  if (given.size() == 1)
    for (int group : {3, 7, 8})
      if (given.count(GroupPosition(group))) return InstanceCaption(group, given.begin()->second, kind);
  return {};
}

// A parameter as the device kind's catalogue names it, with its units: what
// the parameter pages show where the database says nothing. Empty when the
// kind has no such parameter.
struct TCatalogueName {
  std::string name, units;
};
TCatalogueName CatalogueName(int code, TCmdDevice kind) {
  static std::mutex m;
  static std::map<TCmdDevice, std::unique_ptr<TParamList>> lists;
  std::lock_guard lock(m);
  std::unique_ptr<TParamList>& list = lists[kind];
  if (!list) {
    list = std::make_unique<TParamList>();
    list->Refill(kind);
  }
  const int i = list->IndexByCode(code);
  if (i < 0) return {};
  return {list->Items(i).Name(), list->Items(i).Units()};
}

// A value by the name its list gives it, when the parameter has a list.
std::string ItemName(const TParInfo* info, const std::string& value) {
  if (!info || value.empty() || value == kHiddenValue) return value;
  std::string name;
  if (info->GetValueBySpec(value, name) && !name.empty()) return name;
  return value;
}

}  // namespace

TNamedValue NameValue(const TChangeValue& v, const TParInfoList* names, const std::string& kindName) {
  const TCmdDevice kind = CmdDeviceByName(kindName).value_or(dvNull);
  TNamedValue r;
  r.code = v.code;
  r.refused = v.refused;
  r.adjusted = v.adjusted;
  const TParInfo* info = nullptr;
  IParInfo found;
  int code = 0;
  const bool numeric = Number(v.code, code);
  if (numeric && names && names->FindByCode(code, found)) info = found.get();
  if (!numeric) {
    r.name = v.instance.empty() ? "Команда" : v.instance;  // a configuration cell, a register line
  } else {
    const TCatalogueName catalogue = kind != dvNull ? CatalogueName(code, kind) : TCatalogueName{};
    r.name = info ? info->Name() : !catalogue.name.empty() ? catalogue.name : "Параметр " + v.code;
    if (!v.instance.empty() && v.instance != v.code) {
      const std::string place = PlaceOf(v.instance, kind);
      r.name += " (" + (place.empty() ? v.instance : place) + ")";
    }
    if (info) r.units = info->Units();
    if (r.units.empty()) r.units = catalogue.units;
  }
  r.oldValue = ItemName(info, v.oldValue);
  r.newValue = ItemName(info, v.newValue);
  // A password is never shown, so its write always counts as a change.
  r.changed = v.oldValue.empty() || v.oldValue != v.newValue || v.newValue == kHiddenValue;
  return r;
}

TNamedValues NameValues(const std::vector<TChangeValue>& values, const TParInfoList* names, bool all,
                        const std::string& kind) {
  TNamedValues out;
  std::vector<TNamedValue> same;
  for (const TChangeValue& v : values) {
    TNamedValue n = NameValue(v, names, kind);
    if (n.changed || !n.refused.empty()) out.shown.push_back(std::move(n));
    else if (all) same.push_back(std::move(n));
    else ++out.unchanged;
  }
  for (TNamedValue& n : same) out.shown.push_back(std::move(n));
  return out;
}

std::string NamedValueText(const TNamedValue& v) {
  std::string text = v.name + ": ";
  if (!v.oldValue.empty()) text += v.oldValue + " → ";
  text += v.newValue;
  if (!v.units.empty()) text += " " + v.units;
  std::string mark;
  if (!v.refused.empty()) mark = "отклонено: " + v.refused;
  if (v.adjusted) mark += std::string(mark.empty() ? "" : "; ") + "под паролем юстировки";
  return mark.empty() ? text : text + " (" + mark + ")";
}

std::string UnchangedText(std::size_t count) {
  if (count == 0) return {};
  return "ещё " + std::to_string(count) + " " + ValuesWord(count) + " без изменений";
}

}  // namespace kelmar
