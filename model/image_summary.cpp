/*
 * Builds a TImageSummary from a copy of an image document. TConfigTable loads the copy, and its
 * common info, protocol list and side rows give the configuration fields. The id and the parameter
 * count are read straight from the XML. When the table refuses the document, the result is nothing
 * and error holds the table's reason.
 */
#include "model/image_summary.h"

#include "image/xml_tree.h"
#include "model/config_table.h"

namespace kelmar {

// The note is appended only when allowTwo is false.
std::string ProtoSummaryText(const TProtoSummary& p) {
  return p.allowTwo ? p.name : p.name + " (одна сторона на канал)";
}

std::optional<TImageSummary> SummarizeImage(const TXmlTree& tree, std::string& error) {
  // Read from a copy: loading the table fills in what a page needs, and a
  // summary must not change the document it describes.
  TXmlTree copy;
  copy.Xml().reset(tree.Xml());
  TConfigTable table;
  if (!table.LoadFromXmlTree(copy, error)) return std::nullopt;

  TImageSummary s;
  // The id is the value of the PAR whose code is -1. pugixml hands back empty nodes down the
  // chain, so a missing record gives an empty string.
  s.id = copy.Root().find_child_by_attribute("par", "code", "-1").child("value").text().as_string();
  s.kind = copy.DevTypeName();
  s.protoName = copy.ProtoName();
  const TCommonInfo& info = table.Info();
  s.allowFueling = info.AllowFuelling;
  s.scheme = info.Scheme;
  s.sideCount = table.SideCount();
  // A protocol beyond the end of ProtosInfo counts as not allowing two sides.
  for (std::size_t i = 0; i < table.ProtoList().size(); ++i)
    s.protocols.push_back({table.ProtoList()[i], i < info.ProtosInfo.size() && info.ProtosInfo[i].AllowTwo});
  for (const auto& row : table.Sides()) {
    TSideSummary side;
    side.num = row->Num();
    side.nozzles = row->NozzleCount();
    // A side without this element keeps addr at -1; the IFSF address likewise stays empty without
    // its element.
    if (row->Find("TDrawAddr")) side.addr = row->Addr();
    side.channel = row->Channel();
    if (const TDrawProto* proto = row->DrawProto()) side.protoName = proto->Text();
    if (row->Find("TDrawIFSFAddr")) side.ifsfAddr = row->IFSFAddr();
    for (int k = 0; k < row->NozzleCount(); ++k)
      side.nozzleList.push_back({row->GetNozzle(k)->Addr(), row->GetNozzle(k)->On() ? 1 : 0});
    s.sides.push_back(std::move(side));
  }
  for (const pugi::xml_node par : copy.Root().child("PARAMETERS").children("PAR")) {
    (void)par;
    ++s.paramCount;
  }
  return s;
}

}  // namespace kelmar
