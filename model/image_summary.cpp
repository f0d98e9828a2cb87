#include "model/image_summary.h"

#include "image/xml_tree.h"

namespace kelmar {

TImageSummary SummarizeImage(TXmlTree& tree) {
  TImageSummary s;
  // Look without creating: a summary must not change the document.
  s.id = tree.Root().find_child_by_attribute("par", "code", "-1").child("value").text().as_string();
  s.kind = tree.DevTypeName();
  s.protoName = tree.ProtoName();
  s.allowFueling = tree.AllowFueling();
  const pugi::xml_node common = tree.Root().child("Common");
  s.scheme = common.attribute("scheme").as_int();
  s.sideCount = common.attribute("sideCount").as_int();
  for (const pugi::xml_node p : common.children("Proto"))
    s.protocols.push_back({p.attribute("name").as_string(), p.attribute("allow").as_bool(true)});
  for (const pugi::xml_node side : tree.Sides()) {
    TSideSummary ss;
    ss.num = side.attribute("num").as_int();
    ss.nozzles = static_cast<int>(TXmlTree::Nozzles(side).size());
    ss.addr = side.attribute("addr").as_int();
    ss.channel = side.attribute("channel").as_int();
    ss.protoName = side.attribute("protoName").as_string();
    ss.ifsfAddr = side.attribute("IFSFAddr").as_string();
    for (const pugi::xml_node n : TXmlTree::Nozzles(side))
      ss.nozzleList.push_back({n.attribute("addr").as_int(), n.attribute("mode").as_int()});
    s.sides.push_back(ss);
  }
  const pugi::xml_node params = tree.Root().child("PARAMETERS");
  for (const pugi::xml_node par : params.children("PAR")) {
    (void)par;
    ++s.paramCount;
  }
  return s;
}

}  // namespace kelmar
