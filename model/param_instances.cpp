/*
 * Lists the instances a parameter has under its scope group and turns each into a register
 * address. ParamInstances is the shared source: BuildParamSection walks it to lay out empty value
 * elements, and CollectWriteRecords walks it to build writes. Side and nozzle counts come from the
 * document's sides. Driver, channel and control-system counts come from the TDevInfo that
 * ApplyConfigToParamList fills, so they are only as current as its last run. CheckScope guards
 * every entry point and throws for unknown groups.
 */
#include "model/param_instances.h"

#include "model/config_table.h"

#include <algorithm>

#include "common/exceptions.h"
#include "image/xml_tree.h"
#include "parsinfo/param_list.h"
#include "common/records.h"

namespace kelmar {

namespace {

}  // namespace

// Group 3 on a dv740 names its first three drivers by the channels they serve, and group 8 names
// its first two by protocol. A higher k or another kind falls back to the numbered word, and a
// group without a case gives the bare number: group 5, k 2 gives "2".
std::string InstanceCaption(int group, int k, TCmdDevice kind) {
  const std::string n = std::to_string(k);
  switch (group) {
    case 1: return "Сторона " + n;
    case 3:
      if (kind == dv740 && k <= 3) return k == 1 ? "Каналы 1-3" : k == 2 ? "Каналы 4-6" : "Канал 7";
      return "Драйвер " + n;
    case 7: return "Канал " + n;
    case 8:
      if (kind == dv740 && k <= 2) return k == 1 ? "Искра" : "2.0";
      return "СУ " + n;
    default: return n;
  }
}

namespace {

// Instance k is numbered k and addressed as the pair {group, k}; a count of 0 or less gives an
// empty list.
std::vector<TParamInstance> Series(int group, int count, TCmdDevice kind) {
  std::vector<TParamInstance> out;
  for (int k = 1; k <= count; ++k) out.push_back({k, {group, k}, InstanceCaption(group, k, kind)});
  return out;
}

// The longest side's nozzle count, 0 with no sides. This is M in the nozzle layout that
// CollectWriteRecords and the editor also rely on.
int MaxNozzles(const std::vector<pugi::xml_node>& sides) {
  std::size_t m = 0;
  for (pugi::xml_node s : sides) m = std::max(m, TXmlTree::Nozzles(s).size());
  return static_cast<int>(m);
}

// Accepts 0 to 5, 7 and 8. Callers check before changing anything, so an unknown group leaves the
// document untouched.
void CheckScope(int group) {
  if (group < 0 || group == 6 || group > 8) throw EUserError("Неизвестный тип параметра");
}

}  // namespace

std::vector<TParamInstance> ParamInstances(int group, TXmlTree& doc, const TDevInfo& info) {
  CheckScope(group);
  const std::vector<pugi::xml_node> sides = doc.Sides();
  switch (group) {
    case 1: return Series(1, static_cast<int>(sides.size()), info.DevType);
    case 2: {
      // Sides of 3 and 1 nozzles give m = 3: side 1 takes numbers 1-3 and side 2 takes 4-6,
      // although only 4 is a real nozzle there. The address {1, s, 2, n} holds the side at index 1
      // and the nozzle at index 3.
      const int m = MaxNozzles(sides);
      std::vector<TParamInstance> out;
      for (int s = 1; s <= static_cast<int>(sides.size()); ++s)
        for (int n = 1; n <= m; ++n)
          out.push_back({(s - 1) * m + n, {1, s, 2, n},
                         "Сторона " + std::to_string(s) + ", рукав " + std::to_string(n)});
      return out;
    }
    // ProtoCount is read from info, not the document.
    case 3: return Series(3, info.ProtoCount, info.DevType);
    case 7: return Series(7, info.ChanCount(), info.DevType);
    case 8: return Series(8, info.SUCount(), info.DevType);
    default: return {{1, {}, {}}};  // one instance at the code's plain register
  }
}

void BuildParamSection(TXmlTree& doc, TParamList& list, int first, int last) {
  // Every group in the range is checked first, so an unknown one throws before any record has been
  // cleared.
  for (int i = first; i <= last; ++i) CheckScope(list.Items(i).Group());
  const bool hasSides = !doc.Sides().empty();
  for (int i = first; i <= last; ++i) {
    TParam& p = list.Items(i);
    // The record is stripped of all children and attributes and rebuilt, so old values and a stale
    // WriteOnly flag never survive a rebuild.
    pugi::xml_node par = doc.ParByCode(p.CodeStr());
    while (par.first_child()) par.remove_child(par.first_child());
    while (par.first_attribute()) par.remove_attribute(par.first_attribute());
    SetAttribute(par, "code", p.CodeStr());
    p.SetSupported(true);
    // A side parameter on a device without sides keeps its bare record with no value elements.
    if (p.Group() == 1 && !hasSides) p.SetSupported(false);
    // Entries of one code share the record: it holds the registers of each
    // (one element per register), and each entry reads its own back.
    std::vector<std::string> added;
    for (int k : list.IndexesByCode(p.Code())) {
      const TParam& e = list.Items(k);
      // One write-only entry marks the whole shared record write-only.
      if (e.IOType() == ioWO) SetAttribute(par, "WriteOnly", "1");
      if (e.Group() == 1 && !hasSides) continue;
      for (const TParamInstance& inst : ParamInstances(e.Group(), doc, list.DevInfo())) {
        const TorxValue reg = orxBuildRegAddr(e.Code(), inst.groupAndIndex);
        // Keys are canonical text, so addresses that differ only in notation add one element, not
        // two.
        const std::string key = orxRegToStr(orxRegCanonical(reg));
        if (std::find(added.begin(), added.end(), key) != added.end()) continue;
        added.push_back(key);
        TXmlTree::AddEmptyValue(par, reg);
      }
    }
  }
}

// The instance numbers match the value order that BuildParamSection created, so inst.num picks the
// right value slot.
TParArray CollectWriteRecords(const TParam& p, TXmlTree& doc, const TDevInfo& info) {
  std::vector<TParamInstance> instances = ParamInstances(p.Group(), doc, info);
  if (p.Group() == 2) {
    // Only the nozzles a side has; the layout keeps room for the longest side.
    const std::vector<pugi::xml_node> sides = doc.Sides();
    std::erase_if(instances, [&](const TParamInstance& inst) {
      // The side index is 1-based in the address, hence the minus one before indexing sides.
      const auto side = static_cast<std::size_t>(inst.groupAndIndex[1] - 1);
      return inst.groupAndIndex[3] > static_cast<int>(TXmlTree::Nozzles(sides[side]).size());
    });
  }
  TParArray out;
  for (const TParamInstance& inst : instances) {
    if (!p.IsChanged(inst.num) || p.HasProtoError(inst.num, "5")) continue;
    // A write-only instance counts as changed, but one left empty has nothing to write.
    const TParamValue* v = p.GetValues(inst.num);
    // Only the write-only case is checked for an empty value; other changed instances are always
    // written.
    if (p.IOType() == ioWO && (!v || v->CurValue.empty())) continue;
    TParRec r;
    r.InitForWrite(orxBuildRegAddr(p.Code(), inst.groupAndIndex), p.AsValueEx(inst.num));
    out.push_back(std::move(r));
  }
  return out;
}

void ApplyConfigToParamList(TXmlTree& doc, TParamList& list) {
  // Refill runs before the DevInfo fields are set, and each later step reads the same kind.
  const TCmdDevice kind = DocumentKind(doc);
  list.Refill(kind);
  TDevInfo& info = list.DevInfo();
  info.DevType = kind;
  // Any kind other than the four listed keeps the ProtoCount it had.
  if (kind == dv740) info.ProtoCount = 3;
  else if (kind == dv61244 || kind == dv288 || kind == dvR2VzM) info.ProtoCount = 1;
  const std::vector<pugi::xml_node> sides = doc.Sides();
  info.SideCount = static_cast<int>(sides.size());
  info.MaxNozzleCountPerSide = MaxNozzles(sides);
  // When the catalogue has no code 125, nothing changes. Otherwise its I/O type is chosen by kind.
  const int i125 = list.IndexByCode(125);
  if (i125 >= 0) list.Items(i125).SetIOType(kind == dv61244 ? ioWO : ioRW);
}

}  // namespace kelmar
