// A journal entry's values as a person reads them, in the window, on the
// command line and in the report: each parameter by its name from the
// parameter database with the place it applies to, list values by their
// item names, the values that changed before those written unchanged.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "device/change_journal.h"

namespace kelmar {

class TParInfoList;

struct TNamedValue {
  std::string code;      // empty for a configuration cell
  std::string name;      // "Адрес рукава (сторона 1, рукав 2)", or the cell's own name
  std::string units;
  std::string oldValue;  // as the parameter's list names it where it has one; empty when not known
  std::string newValue;
  std::string refused;   // the device's refusal; empty when taken
  bool adjusted = false; // written under the adjustment password
  bool changed = true;   // differs from the value before, or that one is not known
};

// One value named; names may be null (numbers stay numbers). kind: the
// entry's device kind ("740"), for the units and the elements its
// parameter pages name; empty when not known.
TNamedValue NameValue(const TChangeValue& v, const TParInfoList* names, const std::string& kind = {});

struct TNamedValues {
  std::vector<TNamedValue> shown;  // changed (and refused) first, each group in the write's order
  std::size_t unchanged = 0;       // written with the value the device held; left out unless all
};
TNamedValues NameValues(const std::vector<TChangeValue>& values, const TParInfoList* names, bool all,
                        const std::string& kind = {});

// "Адрес рукава (сторона 1, рукав 1): 1 → 5 ед." with the refusal and the
// adjustment mark.
std::string NamedValueText(const TNamedValue& v);
// "ещё 12 значений записаны без изменений"; empty for none.
std::string UnchangedText(std::size_t count);

}  // namespace kelmar
