// TorxAddress: the device address of an Orvex packet.
#pragma once

#include <cstdint>

namespace kelmar {

enum TorxAddressKind : int {
  addrBroadcastNoAnswer = 0,  // broadcast, no device answers
  addrBroadcastAnswer = 1,    // broadcast, the device answers
  addrSimple = 2,             // plain numeric address
  addrID = 3,                 // device ID number plus logical device index
  addrMissed = 4,             // the packet carries no address
  addrUnknown = 5,            // the address could not be read
  _addrAuto = 6,              // only for Create: choose the kind from the address
};

struct TorxAddress {
  std::uint32_t Addr = 0;
  std::int32_t DevInd = 0;
  TorxAddressKind Kind = addrMissed;

  // Addr keeps the low 32 bits. _addrAuto: 0 -> broadcast without answer,
  // -1 -> broadcast with answer, anything else -> simple.
  static TorxAddress Create(std::int64_t addr, std::int32_t devInd, TorxAddressKind kind);

  // Throws EorxInvalidArgType with the exact text of the first violated rule.
  void CheckValid() const;

  friend bool operator==(const TorxAddress&, const TorxAddress&) = default;
};

}  // namespace kelmar
