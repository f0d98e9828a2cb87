// Port error codes from Windows' GetLastError. Opening a port that another
// program holds gives "access denied" on Windows, so that is code 5.
#include "transport/port_error.h"

#include <windows.h>

namespace kelmar {

int PortErrorFromSystem(int err) {
  switch (err) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_UNIT:
    case ERROR_DEV_NOT_EXIST:
      return kPortNotFound;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_BUSY:
      return kPortBusy;
    default:
      return kOsErrorBase + err;
  }
}

// Access to a port is not a matter of user rights on Windows.
std::string PortAccessHint(int) { return std::string(); }

std::string PortErrorReason(int code) {
  if (code <= kOsErrorBase) return std::string();
  const int err = code - kOsErrorBase;
  switch (err) {
    case ERROR_INVALID_FUNCTION:
    case ERROR_NOT_SUPPORTED:
      return "это не COM-порт";
    case ERROR_INVALID_PARAMETER:
      return "порт не принимает такие настройки";
    case ERROR_INVALID_HANDLE:
      return "порт не открыт";
    case ERROR_GEN_FAILURE:
    case ERROR_BAD_COMMAND:
    case ERROR_NOT_READY:
    case ERROR_OPERATION_ABORTED:
    case ERROR_IO_DEVICE:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_DEVICE_REMOVED:
      return "ошибка ввода-вывода, порт пропал или устройство отключено";
    case ERROR_SEM_TIMEOUT:
    case ERROR_TIMEOUT:
      return "порт не ответил за отведённое время";
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
    case ERROR_NO_SYSTEM_RESOURCES:
      return "не хватает памяти или системных ресурсов";
    default:
      return "системная ошибка " + std::to_string(err);
  }
}

}  // namespace kelmar
