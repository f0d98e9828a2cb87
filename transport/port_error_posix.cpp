// Port error codes from errno.
#include "transport/port_error.h"

#include <cerrno>
#include <cstring>

namespace kelmar {

namespace {
constexpr const char* kDialoutHint =
    "добавьте пользователя в группу dialout (sudo usermod -aG dialout имя_пользователя) и "
    "войдите в систему заново";

bool IsAccessDenied(int err) { return err == EACCES || err == EPERM; }
}  // namespace

int PortErrorFromSystem(int err) {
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

std::string PortAccessHint(int code) {
  return code > kOsErrorBase && IsAccessDenied(code - kOsErrorBase) ? kDialoutHint : "";
}

std::string PortErrorReason(int code) {
  if (code <= kOsErrorBase) return std::string();
  const int err = code - kOsErrorBase;
  if (IsAccessDenied(err)) return std::string("нет прав доступа к порту: ") + kDialoutHint;
  switch (err) {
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
