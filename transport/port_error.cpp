/*
 * Turns port error codes into texts for the user. Not-found and busy are checked first, then an
 * access hint, then the system's reason. A code that matches none of these gives empty text.
 */
#include "transport/port_error.h"

namespace kelmar {

std::string PortErrorText(int code, const std::string& port) {
  if (code == kPortNotFound)
    return port.empty() ? "COM-порт не найден" : "Порт " + port + " не найден: такого порта нет в системе";
  if (code == kPortBusy) return "COM-порт занят другим приложением";
  // An access hint takes precedence over the plain reason for the same code.
  if (const std::string hint = PortAccessHint(code); !hint.empty())
    return "Нет прав доступа к порту" + (port.empty() ? std::string() : " " + port) + ": " + hint;
  const std::string reason = PortErrorReason(code);
  return reason.empty() ? std::string() : "Ошибка с кодом " + std::to_string(code) + ": " + reason;
}

std::string PortErrorInWords(int code) {
  if (code == kPortNotFound) return "такого порта нет в системе";
  if (code == kPortBusy) return "COM-порт занят другим приложением";
  return PortErrorReason(code);
}

}  // namespace kelmar
