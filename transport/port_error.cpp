#include "transport/port_error.h"

#include <cerrno>
#include <cstring>

namespace kelmar {

namespace {
constexpr const char* kDialoutHint =
    "добавьте пользователя в группу dialout (sudo usermod -aG dialout имя_пользователя) и "
    "войдите в систему заново";
}  // namespace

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
      return std::string("нет прав доступа к порту: ") + kDialoutHint;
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

std::string PortErrorText(int code, const std::string& port) {
  if (code == kPortNotFound)
    return port.empty() ? "COM-порт не найден" : "Порт " + port + " не найден: такого порта нет в системе";
  if (code == kPortBusy) return "COM-порт занят другим приложением";
  const int err = code - kOsErrorBase;
  if (err == EACCES || err == EPERM)
    return "Нет прав доступа к порту" + (port.empty() ? std::string() : " " + port) + ": " +
           kDialoutHint;
  const std::string reason = PortErrorReason(code);
  return reason.empty() ? std::string() : "Ошибка с кодом " + std::to_string(code) + ": " + reason;
}

}  // namespace kelmar
