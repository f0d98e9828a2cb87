// A small configuration document for the model suites: a device kind and
// sides with the given nozzle counts.
#pragma once

#include <string>
#include <vector>

#include "image/xml_tree.h"

namespace kelmar::testing {

inline void MakeConfig(TXmlTree& doc, const std::vector<int>& nozzles, const char* kind = "740") {
  doc.Clear();
  doc.SetDevTypeName(kind);
  for (std::size_t s = 0; s < nozzles.size(); ++s) {
    pugi::xml_node side = doc.Root().append_child("SIDE");
    SetAttribute(side, "num", std::to_string(s + 1));
    for (int n = 0; n < nozzles[s]; ++n) side.append_child("Nozzle");
  }
}

}  // namespace kelmar::testing
