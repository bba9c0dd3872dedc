#pragma once

#include "core/owned_object.h"
#include "pdf/errors.h"

// Failures that more than one step of the document reports.
namespace vellumark {

inline Status BadAcroForm(const OwnedObject& object) {
  return object.SetError(error::kBadAcroForm, "Invalid AcroForm entry.");
}

inline Status IndexOutOfBounds(const OwnedObject& object) {
  return object.SetError(error::kIndexOutOfBounds, "Index out of bounds.");
}

}  // namespace vellumark
