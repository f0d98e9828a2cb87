/*
 * Builds the parameter catalogue for a device kind and fills it from the image document. Refill
 * creates one TParam subclass object per table row through Make. It keeps each scope's entries
 * together and orders inserted rows by code within their scope. LoadFromXml then fills each
 * entry's elements through ValuesOf and LoadEntry. Entries that share a code across scopes share
 * one document record, so ValuesOf splits that record by register fields. Refill drops all values
 * and the read flag, so values must be loaded again after it.
 */
#include "parsinfo/param_list.h"

#include <algorithm>

#include "common/records.h"
#include "image/xml_tree.h"
#include "parsinfo/par_info.h"
#include "codec/orx_codes.h"

namespace kelmar {

std::string TParamList::ScopeName(int group) {
  static const char* const kNames[] = {"устройства", "стороны", "рукава", "драйвера", "оплаты",
                                       "купюроприемника", "емкости", "канала", "системы управления"};
  // Groups 0 to 8 map to the names in table order; any other group, negative ones included, gives
  // an empty name.
  return group >= 0 && group <= 8 ? kNames[group] : "";
}

namespace {
template <class P, class... Extra>
std::unique_ptr<TParam> New(const TParamRow& row, int group, Extra&&... extra) {
  // Any extra arguments, a mask or an item list, follow the five common constructor arguments.
  return std::make_unique<P>(row.code, group, row.name, row.units, row.io, std::forward<Extra>(extra)...);
}
}  // namespace

std::unique_ptr<TParam> TParamList::Make(const TParamRow& row, int group) {
  std::unique_ptr<TParam> p;
  switch (row.cls) {
    case TParamClass::Param: p = New<TParam>(row, group); break;
    case TParamClass::Int: p = New<TIntParam>(row, group); break;
    case TParamClass::Float: p = New<TFloatParam>(row, group); break;
    case TParamClass::Str: p = New<TStrParam>(row, group); break;
    case TParamClass::Mask: p = New<TMaskParam>(row, group, row.mask); break;
    case TParamClass::Date: p = New<TDateParam>(row, group, row.mask); break;
    case TParamClass::List: p = New<TListParam>(row, group, row.items); break;
    case TParamClass::IntList: p = New<TIntListParam>(row, group, row.items); break;
  }
  for (const auto& [name, raw] : row.specValues) p->AddSpecValue(name, raw);
  return p;
}

void TParamList::InsertInGroup(std::unique_ptr<TParam> p) {
  // The first entry of the same group marks the scope's run; a group not yet in the list starts a
  // new run at the end.
  auto it = fList.begin();
  while (it != fList.end() && (*it)->Group() != p->Group()) ++it;
  if (it == fList.end()) {
    fList.push_back(std::move(p));
    return;
  }
  while (it != fList.end() && (*it)->Group() == p->Group() && (*it)->Code() <= p->Code()) ++it;
  fList.insert(it, std::move(p));
}

void TParamList::Refill(TCmdDevice kind) {
  Clear();
  fList.clear();
  fDevInfo = TDevInfo{};
  fDevInfo.DevType = kind;
  const auto& common = CommonParamRows();
  // Only the last five common rows are inserted by code into their scope's run, the rest keep
  // table order; with fewer than five rows all are inserted.
  const std::size_t inserted = common.size() >= 5 ? common.size() - 5 : 0;
  // For kind TQ a row with groupTQ of 0 or more goes to that scope; the kind's extra rows below
  // always use their own group.
  auto groupOf = [kind](const TParamRow& r) { return kind == dvTQ && r.groupTQ >= 0 ? r.groupTQ : r.group; };
  // Internal rows are skipped unless IsOrvex() holds.
  auto wanted = [](const TParamRow& r) { return !r.internalOnly || IsOrvex(); };
  for (std::size_t i = 0; i < common.size(); ++i) {
    if (!wanted(common[i])) continue;
    auto p = Make(common[i], groupOf(common[i]));
    if (i < inserted) fList.push_back(std::move(p));
    else InsertInGroup(std::move(p));
  }
  const std::vector<TParamRow>* extra = kind == dvTQ ? &TqParamRows() : kind == dv871MC ? &Mc871ParamRows() : nullptr;
  if (extra)
    for (const TParamRow& r : *extra)
      if (wanted(r)) InsertInGroup(Make(r, r.group));
  fIsRead = false;
}

void TParamList::Clear() {
  fIsRead = false;
  // Entries keep their place and class; only their elements go, so ValuesCount becomes 0.
  for (auto& p : fList) p->SetValues({});
}

int TParamList::IndexByCode(int code) const {
  for (std::size_t i = 0; i < fList.size(); ++i)
    if (fList[i]->Code() == code) return static_cast<int>(i);
  // Items throws std::out_of_range for -1, so callers must check the result first.
  return -1;
}

std::vector<int> TParamList::IndexesByCode(int code) const {
  std::vector<int> out;
  for (std::size_t i = 0; i < fList.size(); ++i)
    if (fList[i]->Code() == code) out.push_back(static_cast<int>(i));
  return out;
}

namespace {

// The register fields a scope numbers its elements by, outermost first.
std::vector<int> ScopeFields(int group) {
  // Group 2 is keyed by position 1 then position 2; groups 1, 3, 7 and 8 by one field each.
  switch (group) {
    case 1: return {GroupPosition(1)};
    case 2: return {GroupPosition(1), GroupPosition(2)};
    case 3: case 7: case 8: return {GroupPosition(group)};
    default: return {};
  }
}

}  // namespace

std::vector<pugi::xml_node> TParamList::ValuesOf(TXmlTree& xml, const TParam& p) const {
  std::vector<pugi::xml_node> all = TXmlTree::ParValues(xml.ParByCode(p.CodeStr()));
  // Splitting is needed only when another entry has this code in a different scope; otherwise the
  // whole record belongs to this entry.
  const bool shared = std::any_of(fList.begin(), fList.end(), [&](const std::unique_ptr<TParam>& o) {
    return o.get() != &p && o->Code() == p.Code() && o->Group() != p.Group();
  });
  if (!shared) return all;
  // The elements whose register has no field outside the entry's scope, in
  // the order of the scope's fields (element k is register k).
  const std::vector<int> fields = ScopeFields(p.Group());
  std::vector<std::pair<std::vector<std::int32_t>, pugi::xml_node>> own;
  for (const pugi::xml_node& v : all) {
    try {
      const TorxValue reg = orxRegFromStr(v.attribute("addr").value());
      if (!orxRegCheckMissedExcept(reg, fields)) continue;
      // The key lists field values in ScopeFields order, so sorting compares the outermost field
      // first: (1,2) comes before (2,1).
      std::vector<std::int32_t> key;
      for (int f : fields) key.push_back(orxRegField(reg, f));
      own.emplace_back(std::move(key), v);
    } catch (const std::exception&) {
      // An element without a readable register belongs to no scope.
    }
  }
  // stable_sort keeps document order among elements with equal keys.
  std::stable_sort(own.begin(), own.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<pugi::xml_node> out;
  for (auto& [key, v] : own) out.push_back(v);
  return out;
}

void TParamList::LoadEntry(TXmlTree& xml, TParam& p) {
  std::vector<TParamValue> values;
  for (const pugi::xml_node& v : ValuesOf(xml, p)) {
    TParamValue pv;
    if (v.child("sub")) {
      for (const pugi::xml_node& sub : v.children("sub")) {
        // Sub-element texts join with one blank, the form NumbersOf splits into parts: subs 12 and
        // 7 give "12 7".
        if (!pv.CurValue.empty()) pv.CurValue += ' ';
        pv.CurValue += sub.text().as_string();
      }
    } else {
      pv.CurValue = v.text().as_string();
    }
    pv.ErrCode = v.attribute("errCode").as_string();
    pv.Err = v.attribute("err").as_string();
    values.push_back(std::move(pv));
  }
  const bool any = !values.empty();
  p.SetValues(std::move(values));
  // Copying to the device version makes freshly loaded values count as unchanged.
  p.CopyCurToDev();
  p.SetSupported(true);  // judged afresh from what was loaded
  std::string code;
  // Unsupported when nothing was loaded, or when HasErrors holds and its code matches "5" by
  // IsOrvexError.
  const bool allUnsupported = p.HasErrors(nullptr, &code) && IsOrvexError(code, "5");
  p.SetSupported(any && !allUnsupported);
}

void TParamList::LoadFromXml(TXmlTree& xml, int index) {
  if (index >= 0) {
    // Items throws std::out_of_range for an index past the list.
    LoadEntry(xml, Items(index));
    return;
  }
  for (auto& p : fList) LoadEntry(xml, *p);
}

std::string TParamList::GetDbgStr() const {
  std::string out;
  // One line per entry, its code and scope name, ended by CR LF.
  for (const auto& p : fList) out += std::to_string(p->Code()) + ": " + ScopeName(p->Group()) + "\r\n";
  return out;
}

}  // namespace kelmar
