#include "transport/port_error.h"

#include <cerrno>
#include <cstring>

namespace kelmar {

int PortErrorFromErrno(int err) {
  switch (err) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
      return kPortNotFound;
    case EBUSY:
    case EWOULDBLOCK:
      return kPortBusy;
    default:
      return kOsErrorBase + err;
  }
}

std::string PortErrorReason(int code) {
  if (code <= kOsErrorBase) return std::string();
  const int err = code - kOsErrorBase;
  switch (err) {
    case EACCES:
    case EPERM:
      return "нет доступа к COM-порту, проверьте права доступа к порту (группа dialout)";
    case EIO:
      return "ошибка ввода-вывода, порт пропал или устройство отключено";
    case ENOTTY:
      return "это не COM-порт";
    case EINVAL:
      return "порт не принимает такие настройки";
    default:
      return std::strerror(err);
  }
}

}  // namespace kelmar
