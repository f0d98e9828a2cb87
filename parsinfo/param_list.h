// TParamList: the catalogue of a device kind's parameters with their values,
// which the image document fills.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "device/cmd_device.h"
#include "parsinfo/param.h"
#include "parsinfo/param_table.h"

namespace kelmar {

class TXmlTree;

struct TDevInfo {
  TCmdDevice DevType = dvNull;
  int MaxNozzleCountPerSide = 0;
  int SideCount = 0;
  int ProtoCount = 0;
  int SUCount() const { return DevType == dv61244 || DevType == dv288 ? 1 : 3; }
  int ChanCount() const { return DevType == dv61244 || DevType == dv288 ? 1 : 7; }
};

class TParamList {
 public:
  TParamList() { Refill(dvNull); }

  // Rebuilds the catalogue for a kind; values are gone, and so is the
  // device information of the device before (counts of drivers, sides ...).
  void Refill(TCmdDevice kind);
  // Drops every value; the catalogue stays.
  void Clear();

  int Count() const { return static_cast<int>(fList.size()); }
  TParam& Items(int i) const { return *fList.at(static_cast<std::size_t>(i)); }
  // The first entry with the code in list order. Where a kind repeats a
  // common code in another scope (871MC, 119), its own row stands first.
  int IndexByCode(int code) const;
  // Every entry with the code, in list order.
  std::vector<int> IndexesByCode(int code) const;
  // The document's value elements that belong to an entry, in its element
  // order. Entries of one code share one record; where they differ in scope
  // each takes the elements of its own registers.
  std::vector<pugi::xml_node> ValuesOf(TXmlTree& xml, const TParam& p) const;
  // Copies the values of one entry (index >= 0) or of all (-1) from the document.
  void LoadFromXml(TXmlTree& xml, int index);
  std::string GetDbgStr() const;
  TDevInfo& DevInfo() { return fDevInfo; }
  bool IsRead() const { return fIsRead; }
  void SetIsRead(bool r) { fIsRead = r; }

  // "устройства", "стороны" ... for a scope; empty for an unknown one.
  static std::string ScopeName(int group);
  static std::unique_ptr<TParam> Make(const TParamRow& row, int group);

 private:
  void InsertInGroup(std::unique_ptr<TParam> p);
  void LoadEntry(TXmlTree& xml, TParam& p);

  std::vector<std::unique_ptr<TParam>> fList;
  TDevInfo fDevInfo;
  bool fIsRead = false;
};

}  // namespace kelmar
