/*
 * Builds Orvex packet addresses and checks them against the rules of their kind. Create fills in
 * what a kind implies: a device number of at least 1 for broadcasts and IDs, and a zero address
 * for answered broadcasts. CheckValid throws on the first rule an address breaks, and also on
 * kinds without rules, such as addrUnknown and _addrAuto.
 */
#include "common/orx_address.h"

#include "values/orx_values.h"

namespace kelmar {

TorxAddress TorxAddress::Create(std::int64_t addr, std::int32_t devInd, TorxAddressKind kind) {
  TorxAddress a;
  a.Addr = static_cast<std::uint32_t>(addr);
  a.DevInd = devInd;
  if (kind == _addrAuto) {
    // The kind is chosen from the full 64-bit value before it is cut to 32 bits, which would turn
    // -1 into 0xFFFFFFFF.
    kind = addr == 0 ? addrBroadcastNoAnswer : addr == -1 ? addrBroadcastAnswer : addrSimple;
  }
  a.Kind = kind;
  const bool broadcast = kind == addrBroadcastNoAnswer || kind == addrBroadcastAnswer;
  if ((broadcast || kind == addrID) && a.DevInd == 0) a.DevInd = 1;
  // For example, Create(-1, 0, _addrAuto) gives Kind addrBroadcastAnswer, DevInd 1 and Addr 0,
  // which CheckValid accepts.
  if (kind == addrBroadcastAnswer) a.Addr = 0;
  return a;
}

void TorxAddress::CheckValid() const {
  switch (Kind) {
    case addrBroadcastNoAnswer:
    case addrBroadcastAnswer:
      if (Addr != 0)
        throw EorxInvalidArgType("Для широковещательных адресов адрес устройства должен быть 0");
      if (DevInd <= 0) throw EorxInvalidArgType("Номер устройства должен быть >= 1");
      return;
    case addrSimple:
      if (Addr == 0)
        throw EorxInvalidArgType("В простом адресе адрес устройства должен быть больше 0");
      if (DevInd != 0)
        throw EorxInvalidArgType(
            "В простом адресе номер устройства недопустим и должен быть равен 0");
      return;
    case addrID:
      if (Addr == 0) throw EorxInvalidArgType("ID номер должен быть не нулевым");
      if (DevInd <= 0) throw EorxInvalidArgType("Номер устройства должен быть >= 1");
      return;
    case addrMissed:
      return;
    default:
      throw EorxInvalidArgType("Недопустимый тип адреса " + std::to_string(static_cast<int>(Kind)));
  }
}

}  // namespace kelmar
