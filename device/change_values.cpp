/*
 * Builds the lists of changed values that the journal of changes records for a parameter write, a
 * configuration write and an image restore, and fills in old values from a snapshot taken before
 * the write. ParamChanges follows the records it is given; ConfigChanges rebuilds the exact
 * records the configuration write sends; ImageChanges walks the document's parameter values.
 * FillOldValues reuses the last two on the snapshot, taking their new values as old values keyed
 * by code and register address. Values are shortened for display, and the administrator password's
 * values are replaced by a hidden text.
 */
#include "device/change_values.h"

#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>

#include "common/common_logger.h"
#include "common/text_case.h"
#include "device/config_actions.h"
#include "device/service_actions.h"
#include "image/xml_tree.h"

namespace kelmar {

namespace {

// The administrator password's register: its value never reaches a journal.
constexpr std::int32_t kPasswordCode = 101;

// A value element of the document as text: its text, or its sub-elements'.
std::string DocValueText(pugi::xml_node value) {
  // A null node, meaning no value element matched, gives an empty text, which FillOldValues treats
  // as an old value not yet known.
  if (!value) return {};
  std::string text;
  // Sub-element texts are joined with single spaces, so subs "1" and "2" give "1 2". The element's
  // own text is used only when the subs gave no text at all.
  for (pugi::xml_node sub : value.children("sub")) text += (text.empty() ? "" : " ") + std::string(sub.text().get());
  return text.empty() ? std::string(value.text().get()) : text;
}

}  // namespace

// The code is the register's first field and the instance its full address. The old value is the
// text of the value element, under the parameter with that code, whose addr equals the instance
// exactly.
std::vector<TChangeValue> ParamChanges(const TParArray& pars, TXmlTree* doc) {
  std::vector<TChangeValue> out;
  for (const TParRec& p : pars) {
    const std::int32_t code = orxRegField(p.Reg, 0);
    TChangeValue v{std::to_string(code), orxRegToStr(p.Reg), {}, WrittenValueText(p.Value)};
    if (doc)
      if (pugi::xml_node par = doc->ParByCode(v.code))
        v.oldValue = DocValueText(par.find_child_by_attribute("value", "addr", v.instance.c_str()));
    // Both sides are hidden before shortening, so the password's text never reaches an entry even
    // when the document held it.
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
  // Exactly the records the write sends, so that each is recorded with the
  // snapshot's value of the same record.
  TParArray recs;
  try {
    recs = TActionWriteConfig::HeadRecords(*doc);
    for (TParRec& r : TActionWriteConfig::SideRecords(*doc)) recs.push_back(std::move(r));
  } catch (const std::exception&) {
    return out;  // a document the write refuses sends nothing
  }
  // Without protoInfoReg the register is -1, which turns the protocol branch off. Protocol names
  // are indexed in document order, so a written number n is shown as the n-th Proto name, counting
  // from 0.
  const pugi::xml_node common = doc->Root().child("Common");
  const std::int32_t protoReg = common.attribute("protoInfoReg").as_int(-1);
  std::vector<std::string> protoNames;
  for (pugi::xml_node p : common.children("Proto")) protoNames.push_back(p.attribute("name").as_string());
  for (const TParRec& r : recs) {
    const std::vector<std::int32_t> at = r.Reg.RegElements();
    const std::int32_t code = at.empty() ? 0 : at[0];
    std::string value = WrittenValueText(r.Value);
    // Only a three-field address of the protocol register is renamed. Field 1 tells channel group
    // or side, and field 2 tells which one. For example, protoReg/10/2 with value 1 and names
    // {"A","B"} gives instance "Каналы 4-6: протокол" and value "B". The code is left empty.
    if (protoReg >= 0 && code == protoReg && at.size() == 3) {
      // The protocol by its name, per side or per group of channels.
      std::int64_t proto = -1;
      // A value that is not an integer leaves proto at -1, so the raw written text is kept.
      try {
        proto = r.Value.AsInt64();
      } catch (const std::exception&) {
      }
      if (proto >= 0 && proto < static_cast<std::int64_t>(protoNames.size()) && !protoNames[static_cast<std::size_t>(proto)].empty())
        value = protoNames[static_cast<std::size_t>(proto)];
      const std::string where = at[1] == TActionWriteConfig::kProtoChannelField
                                    ? (at[2] == 1 ? std::string("Каналы 1-3") : std::string("Каналы 4-6"))
                                    : "Сторона " + std::to_string(at[2]);
      out.push_back({"", where + ": протокол", "", ShortValueText(value)});
      continue;
    }
    // An address without elements gives code 0.
    out.push_back({std::to_string(code), orxRegToStr(r.Reg), "", ShortValueText(value)});
  }
  return out;
}

// When only is given, entries are limited to value elements whose canonical address matches one of
// its records; otherwise every writable value is listed.
std::vector<TChangeValue> ImageChanges(TXmlTree* doc, const TCodeSet& readOnly, const TImageWriteList* only) {
  std::vector<TChangeValue> out;
  if (!doc) return out;
  std::set<std::string> written;
  if (only)
    for (const TParRec& r : only->pars) written.insert(orxRegToStr(orxRegCanonical(r.Reg)));
  auto isWritten = [&](const char* addr) {
    if (!only) return true;
    // An address that fails to parse counts as not written instead of stopping the list.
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
      // The old value stays empty here. FillOldValues fills it from a snapshot's ImageChanges,
      // which hides the password there too.
      if (code == std::to_string(kPasswordCode)) v.newValue = kHiddenText;
      out.push_back(std::move(v));
    }
  }
  return out;
}

// Keys are (code, instance) pairs, so the configuration's protocol entries match by their empty
// code and side or group text. A pair found in both lists takes the image's value, because it is
// assigned later. Entries that already have an old value are left unchanged.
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
