// Protocol kinds with their display names, and parameter access kinds.
#pragma once

#include <string>

namespace kelmar {

enum TProtoType : int {
  prUnknown,
  prOrvex,
  pr20,
  pr2H,
  prIskra,
  prPde,
  prModbus,
  prDevImg,
  prOrvexAZS,
  prIfsf,
  prLoader,
};
inline constexpr int kProtoTypeCount = prLoader + 1;

// The name under which a protocol is shown to the user ("Орвекс", "2.0" ...).
const std::string& ProtoTypeName(TProtoType t);

enum TIOType : int { ioRW, ioRO, ioWO };

}  // namespace kelmar
