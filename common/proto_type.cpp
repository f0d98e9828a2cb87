/*
 * Maps a protocol kind to its display name by indexing a fixed table with the enumerator's value;
 * a value outside the table gets the unknown entry's name.
 */
#include "common/proto_type.h"

#include <array>

namespace kelmar {

const std::string& ProtoTypeName(TProtoType t) {
  static const std::array<std::string, kProtoTypeCount> kNames = {
      "Неизвестно", "Орвекс", "2.0",   "2-Н",  "Искра",    "BG-PDE",
      "Modbus",     "Редактирование образа", "Dizare", "Ifsf", "Загрузчик"};
  const int i = static_cast<int>(t);
  return i >= 0 && i < kProtoTypeCount ? kNames[i] : kNames[prUnknown];
}

}  // namespace kelmar
