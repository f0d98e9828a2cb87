/*
 * Lists where an image document and one read from the device differ, as a label and the two values
 * as shown. TDiffer holds both documents and appends one record per mismatch. CompareImages runs
 * its sections in a fixed order (identity, common, sides, parameters), which is the order of the
 * list Take hands over. ConfigurationNotTaken reuses the common and side sections and keeps only
 * the values both documents report. BuildCompareSection gives the device document a PARAMETERS
 * section of empty values mirroring the image's, to be filled by a read before the parameter
 * comparison.
 */
#include "model/image_compare.h"

#include <algorithm>
#include <utility>

#include "device/service_actions.h"
#include "image/xml_tree.h"
#include "model/param_instances.h"
#include "parsinfo/param_list.h"

namespace kelmar {

namespace {

// ConfigurationNotTaken treats this text as "not reported", so a real value equal to it is dropped
// as well.
constexpr const char* kNone = "—";

// An identity record's value, read without touching the document.
std::string IdentityValue(TXmlTree& doc, const char* code) {
  // A missing record gives an empty string, not "—", so a record missing on one side equals an
  // empty value on the other.
  const pugi::xml_node par = doc.Root().find_child_by_attribute("par", "code", code);
  return par ? par.child("value").text().get() : std::string();
}

std::string Attr(pugi::xml_node el, const char* name) {
  const pugi::xml_attribute a = el.attribute(name);
  // A null element has no attributes, so a missing side, nozzle or Common section yields "—" for
  // each attribute.
  return a ? a.value() : kNone;
}

// A value element as the technician reads it: its text, its parts, or the
// device's refusal.
std::string ValueText(pugi::xml_node value) {
  if (!value) return kNone;
  // A refusal wins over any text the element holds.
  if (const pugi::xml_attribute err = value.attribute("err")) return "[" + std::string(err.value()) + "]";
  if (!value.child("sub")) return value.text().get();
  std::string out;
  // Parts are joined by single spaces: parts "1" and "2" give "1 2".
  for (pugi::xml_node sub : value.children("sub")) out += (out.empty() ? "" : " ") + std::string(sub.text().get());
  return out;
}

pugi::xml_node ParametersOf(TXmlTree& doc) { return doc.Root().child("PARAMETERS"); }

// Only the exact text "1" marks write-only.
bool WriteOnly(pugi::xml_node par) { return std::string_view(par.attribute("WriteOnly").value()) == "1"; }

class TDiffer {
 public:
  TDiffer(TXmlTree& image, TXmlTree& device) : fImage(image), fDevice(device) {}

  void Check(std::string what, std::string image, std::string device, std::string addr = {}) {
    if (image != device) fOut.push_back({std::move(what), std::move(addr), std::move(image), std::move(device)});
  }
  // Values compared as stored, shown as the parameter list shows them.
  void Check(std::string what, pugi::xml_node image, pugi::xml_node device, std::string addr, const TParam* par) {
    const auto shown = [par](pugi::xml_node v) {
      // Missing or refused values are shown as they are, since they hold no raw value to convert.
      return par && v && !v.attribute("err") ? par->RawToText(ValueText(v)) : ValueText(v);
    };
    // The check is on the stored text, so values that display alike but are stored differently
    // still count.
    if (ValueText(image) != ValueText(device))
      fOut.push_back({std::move(what), std::move(addr), shown(image), shown(device)});
  }

  void Identity() {
    Check("Тип устройства", IdentityValue(fImage, "-7"), IdentityValue(fDevice, "-7"));
    Check("Налив разрешен", IdentityValue(fImage, "-8"), IdentityValue(fDevice, "-8"));
  }

  void Common() {
    const pugi::xml_node a = fImage.Root().child("Common"), b = fDevice.Root().child("Common");
    static const std::pair<const char*, const char*> kAttrs[] = {{"scheme", "Схема работы"},
                                                                 {"sideCount", "Количество сторон"},
                                                                 {"sideCount13", "Сторон на каналах 1-3"},
                                                                 {"sideCount46", "Сторон на каналах 4-6"}};
    // Each attribute is compared on its own, giving one row per differing attribute.
    for (const auto& [attr, label] : kAttrs) Check(label, Attr(a, attr), Attr(b, attr));
  }

  void Sides() {
    static const std::pair<const char*, const char*> kSide[] = {{"nozzleCount", "количество рукавов"},
                                                                {"addr", "адрес"},
                                                                {"channel", "канал"},
                                                                {"IFSFAddr", "адрес IFSF"},
                                                                {"protoName", "протокол"}};
    static const std::pair<const char*, const char*> kNozzle[] = {{"addr", "адрес"}, {"mode", "режим"}};
    std::vector<pugi::xml_node> imageSides = fImage.Sides(), deviceSides = fDevice.Sides();
    // Sides pair by position up to the longer list: with 2 image sides and 1 device side, side 2
    // lists all five attributes against "—".
    const std::size_t count = std::max(imageSides.size(), deviceSides.size());
    for (std::size_t i = 0; i < count; ++i) {
      const pugi::xml_node a = i < imageSides.size() ? imageSides[i] : pugi::xml_node();
      const pugi::xml_node b = i < deviceSides.size() ? deviceSides[i] : pugi::xml_node();
      const std::string side = "Сторона " + std::to_string(i + 1);
      for (const auto& [attr, label] : kSide) Check(side + ": " + label, Attr(a, attr), Attr(b, attr));
      const std::vector<pugi::xml_node> na = TXmlTree::Nozzles(a), nb = TXmlTree::Nozzles(b);
      for (std::size_t n = 0; n < std::max(na.size(), nb.size()); ++n) {
        const std::string nozzle = side + ", рукав " + std::to_string(n + 1) + ": ";
        for (const auto& [attr, label] : kNozzle)
          Check(nozzle + label, Attr(n < na.size() ? na[n] : pugi::xml_node(), attr),
                Attr(n < nb.size() ? nb[n] : pugi::xml_node(), attr));
      }
    }
  }

  void Parameters(const TParamList* names) {
    const pugi::xml_node deviceParams = ParametersOf(fDevice);
    // Only the image's parameters are walked; a parameter found only in the device never shows.
    for (pugi::xml_node par : ParametersOf(fImage).children("PAR")) {
      if (WriteOnly(par)) continue;  // nothing to read back
      const char* code = par.attribute("code").value();
      // Only what a restore would set counts: not the clock, and not the
      // device's own read-only registers (a restart alone changes its counters).
      if (!RestoreWritesParam(code)) continue;
      std::string what = code;
      const TParam* known = nullptr;
      if (names) {
        int number = 0;
        // A code that is no integer skips the name lookup but is still compared, labelled by its
        // code alone.
        if (orxTryParseInt32(code, number))
          if (const int i = names->IndexByCode(number); i >= 0) {
            known = &names->Items(i);
            // A parameter the list marks read-only is skipped.
            if (known->IOType() == ioRO) continue;
            what += " " + known->Name();
          }
      }
      // When the device lacks the parameter the lookup yields a null element, and each value then
      // shows "—".
      const pugi::xml_node other = deviceParams.find_child_by_attribute("PAR", "code", code);
      for (pugi::xml_node value : par.children("value")) {
        const char* addr = value.attribute("addr").value();
        Check(what, value, other.find_child_by_attribute("value", "addr", addr), addr, known);
      }
    }
  }

  // Moves the list out, so it is called once after all sections.
  std::vector<TImageDifference> Take() { return std::move(fOut); }

 private:
  TXmlTree& fImage;
  TXmlTree& fDevice;
  std::vector<TImageDifference> fOut;
};

}  // namespace

std::vector<TImageDifference> CompareImages(TXmlTree& image, TXmlTree& device, const TParamList* names) {
  // The order of these calls is the order of the returned differences.
  TDiffer d(image, device);
  d.Identity();
  d.Common();
  d.Sides();
  d.Parameters(names);
  return d.Take();
}

std::vector<std::string> ConfigurationNotTaken(TXmlTree& written, TXmlTree& readBack) {
  TDiffer d(written, readBack);
  d.Common();
  d.Sides();
  std::vector<std::string> out;
  // Pairs missing on either side are dropped; only values both documents hold yet differ count.
  for (const TImageDifference& diff : d.Take())
    // What the device does not report (a register its firmware lacks) is not refused.
    if (diff.device != kNone && diff.image != kNone)
      out.push_back(diff.what + ": " + diff.image + ", в устройстве " + diff.device);
  return out;
}

std::string NotTakenText(const std::vector<std::string>& notTaken) {
  if (notTaken.empty()) return {};
  std::string text = "Устройство не приняло: ";
  // Entries are joined by "; ": "Устройство не приняло: a; b".
  for (std::size_t i = 0; i < notTaken.size(); ++i) text += (i ? "; " : "") + notTaken[i];
  return text;
}

void BuildCompareSection(TXmlTree& image, TXmlTree& device) {
  // The old section is removed first, so repeated builds do not pile up sections.
  device.Root().remove_child("PARAMETERS");
  pugi::xml_node target = device.Root().append_child("PARAMETERS");
  for (pugi::xml_node par : ParametersOf(image).children("PAR")) {
    if (WriteOnly(par)) continue;
    pugi::xml_node copy = target.append_child("PAR");
    copy.append_attribute("code").set_value(par.attribute("code").value());
    // "0" is written so each copied parameter reads back; write-only ones were skipped above and
    // never appear here.
    copy.append_attribute("WriteOnly").set_value("0");
    for (pugi::xml_node value : par.children("value"))
      copy.append_child("value").append_attribute("addr").set_value(value.attribute("addr").value());
  }
}

}  // namespace kelmar
