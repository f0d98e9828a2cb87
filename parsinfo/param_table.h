// The built-in catalogue of parameters per device kind: one row per
// parameter with its class, name, units, access, scope and list items, mask
// or named values.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "common/proto_type.h"

namespace kelmar {

enum class TParamClass { Param, Int, Float, Str, Mask, Date, List, IntList };

struct TParamRow {
  int code = 0;
  TParamClass cls = TParamClass::Param;
  std::string name;
  std::string units;
  TIOType io = ioRW;
  int group = 0;
  int groupTQ = -1;  // the scope for kind "TQ" when it differs; -1: the same
  std::vector<std::string> items;  // TListParam / TIntListParam
  std::string mask;                // TMaskParam / TDateParam
  std::vector<std::pair<std::string, std::string>> specValues;  // (name, raw value)
  bool internalOnly = false;  // created only for the maker's own staff
};

// The rows for every kind, in table order; the last five are inserted into
// the run of their scope, the others appended.
const std::vector<TParamRow>& CommonParamRows();
// Rows inserted for kind "TQ" only, and for kind "871MC" only.
const std::vector<TParamRow>& TqParamRows();
const std::vector<TParamRow>& Mc871ParamRows();

}  // namespace kelmar
