// The line settings of a DCB as terminal settings: the terminal body of the
// port only.
#pragma once

#include <termios.h>

#include "transport/my_dcb.h"

namespace kelmar {

// Raw-mode terminal settings for a DCB: no echo, no line editing, no
// translation, flow control only as the DCB asks. False for a baud rate or
// data size the system cannot set.
bool DcbToTermios(const TMyDCB& dcb, termios& t);

}  // namespace kelmar
