#pragma once

#include <string_view>

#include "core/status.h"

namespace vellumark {

class ConfigurableObject;

/// Stores `text` as the last error of `owner`, if there is one, and returns `status`.
Status ReportError(ConfigurableObject* owner, Status status, std::string_view text);

/// The root of objects that have no error state of their own and report to the object they work
/// for: PDF objects, ASN.1 structures, security handlers. The owner is borrowed and may be null.
class OwnedObject {
 public:
  explicit OwnedObject(ConfigurableObject* owner = nullptr) : owner_(owner) {}
  OwnedObject(const OwnedObject&) = default;
  OwnedObject& operator=(const OwnedObject&) = default;
  virtual ~OwnedObject() = default;

  ConfigurableObject* owner() const { return owner_; }
  void set_owner(ConfigurableObject* owner) { owner_ = owner; }

  Status SetError(Status status, std::string_view text) const {
    return ReportError(owner_, status, text);
  }
  /// The owner's last error text, for a message that adds to it.
  std::string_view LastErrorText() const;

 private:
  ConfigurableObject* owner_;
};

}  // namespace vellumark
