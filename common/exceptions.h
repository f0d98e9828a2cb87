// Exceptions that carry a user-visible text through the layers that raise
// them; the action layer turns them into result codes (-3 with the text, -7).
#pragma once

#include <stdexcept>
#include <string>

namespace kelmar {

// A failure described by its text, shown to the user as it is.
class EUserError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The user asked to stop the running operation.
class EMyAbort : public std::runtime_error {
 public:
  EMyAbort() : std::runtime_error("Прервано пользователем") {}
};

}  // namespace kelmar
