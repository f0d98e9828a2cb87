// The text of an exception as a user may read it: the program's own
// exceptions carry texts in the system's words; any other exception (a
// library's or the standard library's message) is never shown as it is.
#pragma once

#include <exception>
#include <string>

namespace kelmar {

inline constexpr const char* kInternalErrorText = "Внутренняя ошибка программы";

std::string UserErrorText(const std::exception& e);

}  // namespace kelmar
