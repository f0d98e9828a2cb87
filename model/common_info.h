// TCommonInfo: the device kind and configuration summary that the
// configuration page fills and the main window and the other pages read.
#pragma once

#include <cstdint>
#include <vector>

#include "device/cmd_device.h"

namespace kelmar {

struct TProtoInfo {
  bool AllowTwo = false;  // this protocol may serve more than one side on a channel
};

struct TCommonInfo {
  TCmdDevice CurDev = dvNull;
  bool IsRead = false;
  // A configuration write did not complete: the table is still the one to
  // edit and write, but no longer what the device holds (a save reads anew).
  bool Stale = false;
  // 0 "Искра" RS-232, 1 "2.0" RS-232, 2 "2.0" RS-485, 3 "Орвекс" RS-232; -1 none.
  // A cleared record is all zero, as a fresh page has it: scheme 0 shows the
  // (disabled) scheme selector right after start-up.
  std::int32_t Scheme = 0;
  std::int32_t protoInfoGroup = 0;
  std::int32_t ChannelType = 0;  // -1: none
  std::int32_t MaxNozzleCountPerSide = 0;
  bool AllowSideAddr = false;
  bool AllowFuelling = false;
  std::vector<TProtoInfo> ProtosInfo;

  void Clear() { *this = TCommonInfo{}; }
};

}  // namespace kelmar
