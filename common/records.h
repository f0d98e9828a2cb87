// Request records of the protocol operations, progress, dose and password
// records, and the group position table that places an instance index into a
// register field.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/err_code.h"
#include "common/value_ex.h"
#include "values/orx_values.h"

namespace kelmar {

// Register field position of an instance group (side, nozzle, channel ...);
// -1 for a group that has no field. Throws EorxInvalidArgType for a group
// outside 0..9.
int GroupPosition(int group);

// A register from a code and a flat list of (group, index) pairs. Groups
// without a field are left out of the register.
TorxValue orxBuildRegAddr(std::int32_t code, const std::vector<std::int32_t>& groupAndIndex);

struct TParRec {
  TorxValue Reg;
  TErrCode Err = errNotProcessed;
  TValueEx Value;

  void InitForWrite(const TorxValue& reg, const TValueEx& value);
  void SetRegRaw(std::int32_t code, std::int32_t groupIdx, std::int32_t index);
  void SetReg(std::int32_t code, std::int32_t group, std::int32_t index);
  void SetReg(std::int32_t code, const std::vector<std::int32_t>& groupAndIndex);
};
using TParArray = std::vector<TParRec>;

struct TCmdRec {
  std::int32_t Code = 0;
  TErrCode Err = errNotProcessed;
  TValueEx Values;

  void Init(std::int32_t code, const std::vector<TorxValue>& values);
};
using TCmdArray = std::vector<TCmdRec>;

struct TProgressInfo {
  std::int32_t Total = 0;
  std::int32_t Progress = 0;  // percent 0..100; -4 marks a pure abort query
  std::string Text;

  static constexpr std::int32_t kAbortQuery = -4;
  void Clear() { *this = TProgressInfo(); }
  void Init(std::int32_t total, const std::string& text) {
    Total = total;
    Progress = 0;
    Text = text;
  }
};

// Called with the progress; the callee sets abort to true to stop the operation.
using TProgressEvent = std::function<void(const TProgressInfo& info, bool& abort)>;

enum TDoseFlag : std::uint8_t { dfLiters = 0, dfMass = 1, dfRub = 2, dfFullTank = 3 };
using TDoseFlags = std::uint8_t;  // bit n for enumerator n
constexpr TDoseFlags DoseFlag(TDoseFlag f) { return static_cast<TDoseFlags>(1u << f); }

struct TFuelDoseInfo {
  std::int32_t nozzle = 0;
  TDoseFlags doseFlags = 0;
  TCurrency volume;
  TCurrency price;
  TCurrency density;
};

// Passwords sent with signed writes: [0] administrator, [1] adjustment; 0 = none.
struct TPassRec {
  std::array<std::uint32_t, 2> fData{0, 0};

  bool HasAnyPass() const { return fData[0] != 0 || fData[1] != 0; }
  // Packet characters the signature arguments of the passwords take.
  int FullLength() const;
};
using PPassRec = TPassRec*;

}  // namespace kelmar
