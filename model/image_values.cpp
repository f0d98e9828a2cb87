#include "model/image_values.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <unordered_set>

#include "common/text_case.h"
#include "image/xml_tree.h"
#include "model/config_table.h"
#include "model/param_instances.h"
#include "model/param_view.h"
#include "parsinfo/param_list.h"

namespace kelmar {

namespace {

// The catalogue fitted to the document's kind, from a copy: fitting must not
// touch the document.
void FitCatalogue(TXmlTree& doc, TParamList& list) {
  TXmlTree copy;
  copy.Xml().reset(doc.Xml());
  ApplyConfigToParamList(copy, list);
}

std::optional<int> CodeNumber(const char* text) {
  char* end = nullptr;
  errno = 0;
  const long code = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || errno != 0 || code < INT32_MIN || code > INT32_MAX) return std::nullopt;
  return static_cast<int>(code);
}

}  // namespace

std::string ImageValuesProblem(TXmlTree& doc) {
  TParamList list;
  FitCatalogue(doc, list);
  for (pugi::xml_node par : doc.Params()) {
    const char* codeText = par.attribute("code").value();
    char* end = nullptr;
    const long code = std::strtol(codeText, &end, 10);
    if (end == codeText || *end != '\0') continue;  // the write names a bad code itself
    const int index = list.IndexByCode(static_cast<int>(code));
    if (index < 0) continue;
    const TParam& p = list.Items(index);
    if (p.ParType() != ptNum && p.ParType() != ptFloat) continue;
    for (pugi::xml_node v : TXmlTree::ParValues(par)) {
      if (*v.attribute("err").value() || v.child("sub")) continue;
      const std::string text = v.text().get();
      if (TypedValueAcceptable(p, text)) continue;
      return "Параметр " + std::string(codeText) + " (" + v.attribute("addr").value() + "): Значение \"" +
             ShortValueText(text) + "\" не является числом";
    }
  }
  return {};
}


std::string ImageRecordsProblem(TXmlTree& doc) {
  TParamList list;
  FitCatalogue(doc, list);
  std::unordered_set<int> listed;
  for (int i = 0; i < list.Count(); ++i) listed.insert(list.Items(i).Code());
  std::unordered_set<std::string> codes, registers;
  for (pugi::xml_node par : doc.Params()) {
    const std::string code = par.attribute("code").value();
    if (!codes.insert(code).second) return "В образе повторяется параметр " + ShortValueText(code);
    const std::optional<int> number = CodeNumber(code.c_str());
    if (!number || !listed.count(*number))
      return "Параметр " + ShortValueText(code) + " отсутствует в списке параметров устройства этого типа";
    for (pugi::xml_node v : TXmlTree::ParValues(par)) {
      const std::string addr = v.attribute("addr").value();
      if (!addr.empty() && !registers.insert(addr).second)
        return "В образе повторяется значение параметра " + code + " (" + ShortValueText(addr) + ")";
    }
  }
  return {};
}

std::string ImageRestoreProblem(TXmlTree& doc) {
  // Not the configuration checks: a device's own backups (the simulator's
  // among them) hold nozzle addresses those checks refuse, and a restore must
  // bring back what the device held.
  if (std::string p = ImageRecordsProblem(doc); !p.empty()) return p;
  return ImageValuesProblem(doc);
}

TCodeSet ImageReadOnlyCodes(TXmlTree& doc) {
  TParamList list;
  FitCatalogue(doc, list);
  TCodeSet out;
  for (int i = 0; i < list.Count(); ++i) {
    const int code = list.Items(i).Code();
    bool readOnly = true;  // every entry of the code: a kind may repeat one in another scope
    for (int k : list.IndexesByCode(code)) readOnly = readOnly && list.Items(k).IOType() == ioRO;
    if (readOnly) out.insert(std::to_string(code));
  }
  return out;
}

}  // namespace kelmar
