#include "parsinfo/param_list.h"

#include "image/xml_tree.h"
#include "parsinfo/par_info.h"
#include "protocols/proto_orvex.h"

namespace kelmar {

std::string TParamList::ScopeName(int group) {
  static const char* const kNames[] = {"устройства", "стороны", "рукава", "драйвера", "оплаты",
                                       "купюроприемника", "емкости", "канала", "системы управления"};
  return group >= 0 && group <= 8 ? kNames[group] : "";
}

namespace {
template <class P, class... Extra>
std::unique_ptr<TParam> New(const TParamRow& row, int group, Extra&&... extra) {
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
  const auto& common = CommonParamRows();
  const std::size_t inserted = common.size() >= 5 ? common.size() - 5 : 0;
  auto groupOf = [kind](const TParamRow& r) { return kind == dvTQ && r.groupTQ >= 0 ? r.groupTQ : r.group; };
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
  for (auto& p : fList) p->SetValues({});
}

int TParamList::IndexByCode(int code) const {
  for (std::size_t i = 0; i < fList.size(); ++i)
    if (fList[i]->Code() == code) return static_cast<int>(i);
  return -1;
}

void TParamList::LoadEntry(TXmlTree& xml, TParam& p) {
  std::vector<TParamValue> values;
  for (const pugi::xml_node& v : TXmlTree::ParValues(xml.ParByCode(p.CodeStr()))) {
    TParamValue pv;
    if (v.child("sub")) {
      for (const pugi::xml_node& sub : v.children("sub")) {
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
  p.CopyCurToDev();
  p.SetSupported(true);  // judged afresh from what was loaded
  std::string code;
  const bool allUnsupported = p.HasErrors(nullptr, &code) && TProtoOrvex::IsOrvexError(code, "5");
  p.SetSupported(any && !allUnsupported);
}

void TParamList::LoadFromXml(TXmlTree& xml, int index) {
  if (index >= 0) {
    LoadEntry(xml, Items(index));
    return;
  }
  for (auto& p : fList) LoadEntry(xml, *p);
}

std::string TParamList::GetDbgStr() const {
  std::string out;
  for (const auto& p : fList) out += std::to_string(p->Code()) + ": " + ScopeName(p->Group()) + "\r\n";
  return out;
}

}  // namespace kelmar
