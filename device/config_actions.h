// Reading a device's configuration into the image document: the operating
// scheme, the side split, the protocols, and per side and nozzle their
// addresses, channels and modes.
#pragma once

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

}  // namespace kelmar
