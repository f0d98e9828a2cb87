/*
 * Turns the dose dialog's typed fields into a dose record and lists, from the configuration
 * document, the sides and nozzles a dose can be set on. CheckDose maps the unit to its dose flag,
 * adds the full-tank flag, and reads each amount through ReadAmount, where a blank field takes a
 * default chosen per field. It collects one message per bad field rather than stopping at the
 * first. DoseSides and DoseNozzles only read the side and nozzle elements' "num" and "mode"
 * attributes.
 */
#include "model/dose_rules.h"

#include "common/num_format.h"
#include "image/xml_tree.h"

namespace kelmar {

namespace {

// A count of minus one scale unit, so the amount reads as -1.
constexpr TCurrency kNotGiven = TCurrency::FromCount(-TCurrency::kScale);

bool IsBlank(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) > ' ') return false;
  return true;
}

// Blank gives `blank`; false for text that is no number or a negative one.
bool ReadAmount(std::string_view text, TCurrency blank, TCurrency& value) {
  if (IsBlank(text)) {
    value = blank;
    return true;
  }
  // Text that parses to a negative number still fails: "-5" gives false.
  return TryTextToCurrency(text, value) && value.count >= 0;
}

}  // namespace

const std::vector<std::string>& DoseUnitNames() {
  static const std::vector<std::string> names{"литры", "килограммы", "рубли"};
  return names;
}

std::string DoseDialogCaption(std::int32_t nozzle) {
  return "Задание дозы на Рукав " + std::to_string(nozzle);
}

TDoseCheck CheckDose(const TDoseInput& in) {
  TDoseCheck r;
  r.info.nozzle = in.nozzle;
  switch (in.unit) {
    case duLiters: r.info.doseFlags = DoseFlag(dfLiters); break;
    case duMass: r.info.doseFlags = DoseFlag(dfMass); break;
    case duRub: r.info.doseFlags = DoseFlag(dfRub); break;
    // duNone leaves the flags 0, but with full tank the full-tank flag alone makes them non-zero,
    // so no unit message follows.
    default: break;
  }
  if (in.fullTank) r.info.doseFlags |= DoseFlag(dfFullTank);
  if (r.info.doseFlags == 0) r.messages.push_back({dfiUnit, "Не указан тип ограничения"});

  if (!ReadAmount(in.dose, TCurrency{}, r.info.volume))
    r.messages.push_back({dfiDose, "Указано некорректное значение дозы"});
  if (!ReadAmount(in.price, kNotGiven, r.info.price))
    r.messages.push_back({dfiPrice, "Указано некорректное значение цены"});
  if (!ReadAmount(in.density, kNotGiven, r.info.density))
    r.messages.push_back({dfiDensity, "Указано некорректное значение плотности"});
  return r;
}

std::vector<TDoseSide> DoseSides(const TXmlTree& doc) {
  std::vector<TDoseSide> sides;
  for (const pugi::xml_node side : doc.Sides()) {
    bool inUse = false;
    // A side counts when any of its nozzles has mode 1; a side whose nozzles are all 0 or 2 is
    // skipped.
    for (const pugi::xml_node n : TXmlTree::Nozzles(side)) inUse = inUse || n.attribute("mode").as_int() == 1;
    if (!inUse) continue;
    const char* numText = side.attribute("num").as_string();
    std::int32_t num = -1;
    // A "num" that is no integer keeps -1 while the caption still shows its text.
    if (!orxTryParseInt32(numText, num)) num = -1;
    sides.push_back({num, "Сторона " + std::string(numText)});
  }
  return sides;
}

std::vector<int> DoseNozzles(const TXmlTree& doc, int side) {
  std::vector<int> nums;
  const pugi::xml_node s = doc.Side(side);
  if (!s) return nums;
  int k = 0;
  for (const pugi::xml_node n : TXmlTree::Nozzles(s)) {
    ++k;
    // Positions count every nozzle, skipped ones included, so modes 1, 0, 2 give {1, 3}; unlike
    // DoseSides, any non-zero mode is kept.
    if (n.attribute("mode").as_int() != 0) nums.push_back(k);
  }
  return nums;
}

}  // namespace kelmar
