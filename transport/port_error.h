// Error codes of the serial port. Two codes keep the meaning the rest of the
// program and its texts rely on: 2, the port does not exist, and 5, the port
// is held by another program. Every other system error gets a code of its own,
// kOsErrorBase + the system's number (errno, or Windows' GetLastError), so its
// reason can be told to the user. The system's part lives in
// port_error_posix.cpp and port_error_win32.cpp.
#pragma once

#include <string>

namespace kelmar {

inline constexpr int kPortNotFound = 2;
inline constexpr int kPortBusy = 5;
inline constexpr int kOsErrorBase = 1000;

// The error code for a failed system call with this system error number.
int PortErrorFromSystem(int systemError);

// The system's reason for a code made by PortErrorFromSystem, in the
// technician's words; empty for codes that are not of that kind.
std::string PortErrorReason(int code);

// What to do about a code that means the user may not use the port; empty
// for every other code.
std::string PortAccessHint(int code);

// A port error in the technician's words, naming the port (its path; may be
// empty) where that helps; empty for codes that are not port errors.
std::string PortErrorText(int code, const std::string& port);

// A port error in words alone, for a line that names the port before it
// ("/dev/ttyS0: это не COM-порт"); empty for codes that are not port errors.
std::string PortErrorInWords(int code);

}  // namespace kelmar
