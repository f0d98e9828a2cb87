#include "model/image_values.h"

#include <cstdlib>

#include "common/text_case.h"
#include "image/xml_tree.h"
#include "model/param_instances.h"
#include "model/param_view.h"
#include "parsinfo/param_list.h"

namespace kelmar {

std::string ImageValuesProblem(TXmlTree& doc) {
  // A copy: fitting the catalogue to the document must not touch it.
  TXmlTree copy;
  copy.Xml().reset(doc.Xml());
  TParamList list;
  ApplyConfigToParamList(copy, list);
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

}  // namespace kelmar
