// Reading a device's configuration into the image document and writing it
// back: the operating scheme, the side split, the protocols, and per side and
// nozzle their addresses, channels and modes.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "device/action.h"

namespace kelmar {

class TActionReadConfig : public TOrxAction {
 public:
  using TOrxAction::TOrxAction;

  // Channel of side index i (0-based) in the document (1..7) from the device's 1..3.
  static int DocumentChannel(int deviceValue, int sideIndex, int sideCount13, int sideCount46);

 protected:
  void DoExecute(TErrCode& err) override;
};

class TActionWriteConfig : public TOrxAction {
 public:
  // How long a restarting controller may take to answer again.
  static constexpr std::chrono::seconds kRestartBound{30};
  using TOrxAction::TOrxAction;

  // Where a protocol register carries the side, or the group of channels.
  static constexpr int kProtoSideField = 8;
  static constexpr int kProtoChannelField = 10;

  // Room of the side and nozzle write list.
  static constexpr std::size_t kMaxRecords = 300;

  // The device's 1..3 form of a document channel (1..7).
  static int DeviceChannel(int documentChannel);
  // The side and nozzle records of the document; throws EUserError for a
  // document that cannot be written (too many records, a bad value).
  static TParArray SideRecords(TXmlTree& doc);
  // The scheme and side counts a "740" takes before it restarts; none for
  // other kinds.
  static TParArray HeadRecords(TXmlTree& doc);

  // What reached the device, in words, for a write that failed or was
  // stopped: "в устройство ничего не записано", "записаны схема и число
  // сторон, ...", "конфигурация записана".
  std::string WrittenState() const;
  // The failure's own text already says what was written.
  bool StateTold() const { return fStateTold; }
  // Nothing of the configuration reached the device.
  bool NothingWritten() const { return !fHeadWritten && fSidesWritten == 0 && !fSidesStarted; }
  // The configuration read back right after a write that succeeded: what the
  // device took (null when that read failed).
  TXmlTree* ReadBack() const { return fReadBack.get(); }
  std::shared_ptr<TXmlTree> SharedReadBack() const { return fReadBack; }

 protected:
  void DoExecute(TErrCode& err) override;

 private:
  bool fHeadWritten = false;  // the scheme and side counts (a "740")
  bool fApplied = false;      // the device restarted on them
  bool fSidesStarted = false;
  std::size_t fSidesWritten = 0, fSidesTotal = 0;
  bool fStateTold = false;
  std::shared_ptr<TXmlTree> fReadBack;
};

}  // namespace kelmar
