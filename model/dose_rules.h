// The dose dialog's fields turned into a dose, and the sides and nozzles a
// dose can be set on. The dispensing page and the command line's "dose" use
// the same rules and texts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/records.h"

namespace kelmar {

class TXmlTree;

// The unit list's items in order; the value is the item's index (-1: none).
enum TDoseUnit : std::int32_t { duNone = -1, duLiters = 0, duMass = 1, duRub = 2 };

// "литры", "килограммы", "рубли", in TDoseUnit order.
const std::vector<std::string>& DoseUnitNames();
// Preselected the first time the dialog opens.
inline constexpr TDoseUnit kDefaultDoseUnit = duMass;

// "Задание дозы на Рукав " followed by the nozzle number.
std::string DoseDialogCaption(std::int32_t nozzle);

struct TDoseInput {
  std::int32_t nozzle = 0;
  TDoseUnit unit = kDefaultDoseUnit;
  bool fullTank = false;
  // As typed; "," or "." as the decimal separator. Blank dose means 0, blank
  // price or density means "not given" (-1).
  std::string dose;
  std::string price;
  std::string density;
};

// The control a message is about, so a window can focus it.
enum TDoseField { dfiUnit, dfiDose, dfiPrice, dfiDensity };

struct TDoseMessage {
  TDoseField field;
  std::string text;
  friend bool operator==(const TDoseMessage&, const TDoseMessage&) = default;
};

struct TDoseCheck {
  TFuelDoseInfo info;  // complete only when there are no messages
  // Every failure in the dialog's order; the dialog shows the first one.
  std::vector<TDoseMessage> messages;

  bool Ok() const { return messages.empty(); }
};

// The dialog's "Задать дозу": unit and full tank to dose flags, the three
// numbers to four-decimal amounts. A negative amount is refused as incorrect:
// the device takes a negative price or density for "not given", and a
// negative dose for no dose at all.
TDoseCheck CheckDose(const TDoseInput& in);

inline constexpr std::string_view kNoActiveSides = "Нет активных сторон";

struct TDoseSide {
  int num = -1;         // the side's number, also its logical device
  std::string caption;  // "Сторона " + the "num" text
  friend bool operator==(const TDoseSide&, const TDoseSide&) = default;
};

// Sides offered for dispensing: those with at least one nozzle in use (mode 1),
// in document order. Empty: "Нет активных сторон".
std::vector<TDoseSide> DoseSides(const TXmlTree& doc);

// Nozzle numbers (1-based position) of the side whose mode is not 0; empty
// when the document has no such side.
std::vector<int> DoseNozzles(const TXmlTree& doc, int side);

}  // namespace kelmar
