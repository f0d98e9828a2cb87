// Port error codes from errno.
#include "transport/port_error.h"

#include <cerrno>
#include <string>

namespace kelmar {

namespace {
// Shared by PortAccessHint and by the reason text for access errors.
constexpr const char* kDialoutHint =
    "добавьте пользователя в группу dialout (sudo usermod -aG dialout имя_пользователя) и "
    "войдите в систему заново";

// Both "permission denied" and "operation not permitted" count as lacking rights to the port.
bool IsAccessDenied(int err) { return err == EACCES || err == EPERM; }
}  // namespace

// A missing device node maps to kPortNotFound, and a held port to kPortBusy. Any other errno e
// becomes kOsErrorBase + e, which PortErrorReason subtracts again.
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

// The strict comparison keeps kPortNotFound, kPortBusy and kOsErrorBase itself from being read as
// errno values.
std::string PortAccessHint(int code) {
  return code > kOsErrorBase && IsAccessDenied(code - kOsErrorBase) ? kDialoutHint : "";
}

std::string PortErrorReason(int code) {
  // Codes at or below kOsErrorBase, including 2 and 5, are not system codes and get no reason
  // here.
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
    case EISDIR:
      return "это папка, а не COM-порт";
    case ENOTDIR:
      return "путь к порту проходит через файл, а не через папку";
    case ELOOP:
      return "путь к порту содержит кольцевые ссылки";
    case ENAMETOOLONG:
      return "слишком длинное имя порта";
    case EROFS:
      return "порт находится на диске только для чтения";
    case EMFILE:
    case ENFILE:
      return "открыто слишком много файлов";
    // Any errno not listed above falls through to the numbered text.
    default:
      // The system's own text is English: the number lets a technician look it up.
      return "системная ошибка " + std::to_string(err);
  }
}

}  // namespace kelmar
