/*
 * Passes errors on to an optional owner and reads back its last text; without one, the status
 * alone survives.
 */
#include "core/owned_object.h"

#include "core/configurable_object.h"

namespace vellumark {

Status ReportError(ConfigurableObject* owner, Status status, std::string_view text) {
  return owner ? owner->SetError(status, text) : status;
}

std::string_view OwnedObject::LastErrorText() const {
  return owner_ ? owner_->last_error_text().view() : "";
}

}  // namespace vellumark
