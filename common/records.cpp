/*
 * Turns instance groups into register field positions and builds register addresses for the
 * request records. orxBuildRegAddr and the group-based SetReg look up each group's field through
 * GroupPosition, leave out groups that have none, and pass the remaining (position, index) pairs
 * to orxRegCreate. Setting a register also resets the record's error to not processed.
 * TPassRec::FullLength counts the packet characters the passwords take.
 */
#include "common/records.h"

namespace kelmar {

namespace {
constexpr std::array<int, 10> kGroupPosition = {-1, 8, 1, 10, -1, -1, 16, 11, 12, 3};
}

int GroupPosition(int group) {
  if (group < 0 || group >= static_cast<int>(kGroupPosition.size()))
    throw EorxInvalidArgType("Недопустимый номер группы " + std::to_string(group));
  return kGroupPosition[group];
}

TorxValue orxBuildRegAddr(std::int32_t code, const std::vector<std::int32_t>& groupAndIndex) {
  if (groupAndIndex.size() % 2 != 0)
    throw EorxInvalidArgType("BuildRegAddr должна получить четное кол-во элементов");
  std::vector<std::int32_t> posAndValue;
  // Example: {2, 5, 0, 7} maps group 2 to position 1 and group 0 to -1, so only the pair (1, 5)
  // reaches orxRegCreate.
  for (std::size_t i = 0; i < groupAndIndex.size(); i += 2) {
    const int pos = GroupPosition(groupAndIndex[i]);
    if (pos < 0) continue;
    posAndValue.push_back(pos);
    posAndValue.push_back(groupAndIndex[i + 1]);
  }
  return orxRegCreate(code, posAndValue);
}

void TParRec::InitForWrite(const TorxValue& reg, const TValueEx& value) {
  Reg = reg;
  Err = errNotProcessed;
  Value = value;
}

// groupIdx goes in as the field position as it is, with no GroupPosition lookup, and Err keeps its
// previous value.
void TParRec::SetRegRaw(std::int32_t code, std::int32_t groupIdx, std::int32_t index) {
  Reg = orxRegCreate(code, {groupIdx, index});
}

void TParRec::SetReg(std::int32_t code, std::int32_t group, std::int32_t index) {
  const int pos = GroupPosition(group);
  // A group without a field gives a register of the code alone, and index is then ignored.
  Reg = pos < 0 ? orxRegFromCode(code) : orxRegCreate(code, {pos, index});
  Err = errNotProcessed;
}

void TParRec::SetReg(std::int32_t code, const std::vector<std::int32_t>& groupAndIndex) {
  Reg = orxBuildRegAddr(code, groupAndIndex);
  Err = errNotProcessed;
}

void TCmdRec::Init(std::int32_t code, const std::vector<TorxValue>& values) {
  Code = code;
  Err = errNotProcessed;
  Values.data = values;
}

int TPassRec::FullLength() const {
  int len = 0;
  int zeros = 0;
  // Each nonzero password adds 11 characters, and a run of zero passwords before it adds the run
  // length's digits plus one. Trailing zeros add nothing: {0, 5} gives 2 + 11 = 13, while {5, 0}
  // gives 11.
  for (std::uint32_t p : fData) {
    if (p == 0) {
      ++zeros;
      continue;
    }
    if (zeros > 0) len += static_cast<int>(std::to_string(zeros).size()) + 1;
    zeros = 0;
    len += 11;
  }
  return len;
}

}  // namespace kelmar
