/*
 * Decides what restoring an image to a device must write: the whole configuration with every
 * value, or only the values that differ from the device's. ConfigurationDiffers compares kind, the
 * Common attributes, the sides with their nozzles, and the side records a configuration write
 * would send. PlanRestore uses it, and when the configuration matches it compares value by value
 * through canonical register keys. RestoreSummary and RestoreQuestion turn a plan into text,
 * counting distinct registers rather than records.
 */
#include "model/restore_plan.h"

#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "common/exceptions.h"
#include "common/text_case.h"
#include "device/config_actions.h"
#include "image/xml_tree.h"

namespace kelmar {

namespace {

// Canonical form, so two notations of one register give one key.
std::string RegisterKey(const TorxValue& reg) { return orxRegToStr(orxRegCanonical(reg)); }

// SameWrittenValue is required in both directions, so a one-sided match does not count as equal.
bool SameBothWays(const TValueEx& a, const TValueEx& b) { return SameWrittenValue(a, b) && SameWrittenValue(b, a); }

// A missing attribute reads as empty text, so an attribute absent from both nodes counts as equal.
bool SameAttributes(pugi::xml_node a, pugi::xml_node b, std::initializer_list<const char*> names) {
  for (const char* name : names)
    if (std::string_view(a.attribute(name).value()) != b.attribute(name).value()) return false;
  return true;
}

// A register written by several records counts once.
std::size_t DistinctRegisters(const TParArray& pars) {
  std::unordered_set<std::string> keys;
  for (const TParRec& r : pars) keys.insert(RegisterKey(r.Reg));
  return keys.size();
}

}  // namespace

bool ConfigurationDiffers(TXmlTree& image, TXmlTree& device) {
  if (image.DevTypeName() != device.DevTypeName()) return true;
  const pugi::xml_node a = image.Root().child("Common"), b = device.Root().child("Common");
  if (!SameAttributes(a, b, {"scheme", "sideCount", "sideCount13", "sideCount46", "protoInfoReg", "protoInfoGroup"}))
    return true;
  const std::vector<pugi::xml_node> sa = image.Sides(), sb = device.Sides();
  if (sa.size() != sb.size()) return true;
  // Sides are compared in order: by number, by declared nozzle count, and by how many nozzle
  // elements each actually has.
  for (std::size_t i = 0; i < sa.size(); ++i)
    if (!SameAttributes(sa[i], sb[i], {"num", "nozzleCount"}) ||
        TXmlTree::Nozzles(sa[i]).size() != TXmlTree::Nozzles(sb[i]).size())
      return true;
  TParArray ra, rb;
  try {
    ra = TActionWriteConfig::SideRecords(image);
    rb = TActionWriteConfig::SideRecords(device);
  } catch (const EUserError&) {
    return true;  // not comparable: the write decides
  }
  if (ra.size() != rb.size()) return true;
  // Side records must match in order, register by register and value by value.
  for (std::size_t i = 0; i < ra.size(); ++i)
    if (RegisterKey(ra[i].Reg) != RegisterKey(rb[i].Reg) || !SameBothWays(ra[i].Value, rb[i].Value)) return true;
  return false;
}

TRestorePlan PlanRestore(TXmlTree& image, TXmlTree* device, const std::locale& loc, const TCodeSet& readOnly,
                         bool all) {
  TRestorePlan plan;
  TImageWriteList full = BuildImageWriteList(image, loc, readOnly);
  plan.valuesTotal = DistinctRegisters(full.pars);
  // No device to compare with, or a request for all, means a full write; otherwise only a
  // configuration difference forces one.
  plan.configDiffers = !device || all || ConfigurationDiffers(image, *device);
  if (plan.configDiffers) {
    plan.write.config = true;
    plan.valuesWritten = plan.valuesTotal;
    plan.write.params = std::move(full);
    return plan;
  }
  plan.write.config = false;
  // What the device holds, by register; a value it could not give is missing
  // and so differs.
  std::unordered_map<std::string, TValueEx> held;
  try {
    TImageWriteList read = BuildImageWriteList(*device, loc, readOnly);
    for (TParRec& r : read.pars) held[RegisterKey(r.Reg)] = std::move(r.Value);
  } catch (const EUserError&) {
    held.clear();  // not comparable: everything is written
  }
  TImageWriteList chosen;
  std::unordered_set<std::string> seen;
  bool costFormatWritten = false;
  for (std::size_t i = 0; i < full.pars.size(); ++i) {
    const std::string key = RegisterKey(full.pars[i].Reg);
    bool take = false;
    // A register met again is taken only once a "446" record has been taken, so repetitions that
    // follow it are written too. A register's first record is taken when the device lacks it or
    // holds a different value.
    if (!seen.insert(key).second) {
      take = costFormatWritten;  // the price format again after the cost format
    } else {
      const auto it = held.find(key);
      take = it == held.end() || !SameWrittenValue(full.pars[i].Value, it->second);
    }
    if (!take) continue;
    if (full.codes[i] == "446") costFormatWritten = true;
    chosen.pars.push_back(full.pars[i]);
    chosen.codes.push_back(full.codes[i]);
  }
  // Counted like valuesTotal, so the two numbers in the texts are comparable.
  plan.valuesWritten = DistinctRegisters(chosen.pars);
  plan.write.params = std::move(chosen);
  return plan;
}

std::string RestoreSummary(const TRestorePlan& plan) {
  if (plan.WritesNothing()) return "Образ совпадает с устройством, ничего не записано";
  // ValuesWord supplies the word that follows the count.
  return "записано " + std::to_string(plan.valuesWritten) + " " + ValuesWord(plan.valuesWritten) + " из " +
         std::to_string(plan.valuesTotal) + ", " +
         (plan.write.config ? "конфигурация записана" : "конфигурация совпадает, не записывалась");
}

std::string RestoreQuestion(const std::string& device, std::int64_t id, const TRestorePlan& plan) {
  // The id is printed as plain decimal next to the device name.
  std::string text = "Записать образ в устройство " + device + " (ID " + std::to_string(id) + ")?\n";
  text += "Будет записано значений: " + std::to_string(plan.valuesWritten) + " из " + std::to_string(plan.valuesTotal);
  text += plan.write.config ? "; будет записана конфигурация, устройство перезагрузится."
                            : "; конфигурация совпадает и записываться не будет.";
  return text;
}

}  // namespace kelmar
