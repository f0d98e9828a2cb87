#include "device/change_values.h"

#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>

#include "common/common_logger.h"
#include "common/text_case.h"
#include "device/service_actions.h"
#include "image/xml_tree.h"

namespace kelmar {

namespace {

// The administrator password's register: its value never reaches a journal.
constexpr std::int32_t kPasswordCode = 101;

// A value element of the document as text: its text, or its sub-elements'.
std::string DocValueText(pugi::xml_node value) {
  if (!value) return {};
  std::string text;
  for (pugi::xml_node sub : value.children("sub")) text += (text.empty() ? "" : " ") + std::string(sub.text().get());
  return text.empty() ? std::string(value.text().get()) : text;
}

}  // namespace

std::vector<TChangeValue> ParamChanges(const TParArray& pars, TXmlTree* doc) {
  std::vector<TChangeValue> out;
  for (const TParRec& p : pars) {
    const std::int32_t code = orxRegField(p.Reg, 0);
    TChangeValue v{std::to_string(code), orxRegToStr(p.Reg), {}, WrittenValueText(p.Value)};
    if (doc)
      if (pugi::xml_node par = doc->ParByCode(v.code))
        v.oldValue = DocValueText(par.find_child_by_attribute("value", "addr", v.instance.c_str()));
    if (code == kPasswordCode) v.oldValue = v.newValue = kHiddenText;
    v.oldValue = ShortValueText(v.oldValue);
    v.newValue = ShortValueText(v.newValue);
    out.push_back(std::move(v));
  }
  return out;
}

std::vector<TChangeValue> ConfigChanges(TXmlTree* doc) {
  std::vector<TChangeValue> out;
  if (!doc) return out;
  for (pugi::xml_node side : doc->Sides()) {
    const std::string name = std::string("Сторона ") + side.attribute("num").value();
    out.push_back({"", name + ": адрес", "", ShortValueText(side.attribute("addr").value())});
    int n = 0;
    for (pugi::xml_node nozzle : TXmlTree::Nozzles(side))
      out.push_back({"", name + ", рукав " + std::to_string(++n) + ": режим", "",
                     ShortValueText(nozzle.attribute("mode").value())});
  }
  return out;
}

std::vector<TChangeValue> ImageChanges(TXmlTree* doc, const TCodeSet& readOnly, const TImageWriteList* only) {
  std::vector<TChangeValue> out;
  if (!doc) return out;
  std::set<std::string> written;
  if (only)
    for (const TParRec& r : only->pars) written.insert(orxRegToStr(orxRegCanonical(r.Reg)));
  auto isWritten = [&](const char* addr) {
    if (!only) return true;
    try {
      return written.count(orxRegToStr(orxRegCanonical(orxRegFromStr(addr)))) > 0;
    } catch (const std::exception&) {
      return false;
    }
  };
  for (pugi::xml_node par : doc->Params()) {
    const std::string code = par.attribute("code").value();
    if (!RestoreWritesParam(code, readOnly) || std::string_view(par.attribute("WriteOnly").value()) == "1") continue;
    for (pugi::xml_node value : TXmlTree::ParValues(par)) {
      if (*value.attribute("err").value()) continue;  // nothing the image can write
      if (!isWritten(value.attribute("addr").value())) continue;
      TChangeValue v{code, value.attribute("addr").value(), {}, ShortValueText(DocValueText(value))};
      if (code == std::to_string(kPasswordCode)) v.newValue = kHiddenText;
      out.push_back(std::move(v));
    }
  }
  return out;
}

void FillOldValues(std::vector<TChangeValue>& values, TXmlTree& before) {
  std::map<std::pair<std::string, std::string>, std::string> was;
  for (TChangeValue& v : ConfigChanges(&before)) was[{v.code, v.instance}] = std::move(v.newValue);
  for (TChangeValue& v : ImageChanges(&before)) was[{v.code, v.instance}] = std::move(v.newValue);
  for (TChangeValue& v : values) {
    if (!v.oldValue.empty()) continue;
    if (const auto it = was.find({v.code, v.instance}); it != was.end()) v.oldValue = it->second;
  }
}

}  // namespace kelmar
