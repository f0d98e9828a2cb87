// The line settings of a DCB as Windows' own DCB structure: the Windows body
// of the port only.
#pragma once

#include <windows.h>

#include "transport/my_dcb.h"

namespace kelmar {

// Fills the line settings into d and leaves its other fields as they are:
// binary mode, no error replacement, no DSR handshake, DTR and RTS as the
// settings hold them.
void DcbToWin32(const TMyDCB& dcb, DCB& d);

}  // namespace kelmar
