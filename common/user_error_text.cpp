/*
 * Passes on the text of the program's own exception types as it is, and replaces any other
 * exception's text with a fixed internal-error text.
 */
#include "common/user_error_text.h"

#include "common/exceptions.h"
#include "values/orx_values.h"

namespace kelmar {

std::string UserErrorText(const std::exception& e) {
  if (dynamic_cast<const EUserError*>(&e) || dynamic_cast<const EMyAbort*>(&e) ||
      dynamic_cast<const EorxError*>(&e))
    return e.what();
  return kInternalErrorText;
}

}  // namespace kelmar
