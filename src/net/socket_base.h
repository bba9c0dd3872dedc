#pragma once

#include <string_view>

#include "certs/store/cert_store_types.h"
#include "core/configurable_object.h"

namespace vellumark {

/// The root of the classes that may own a connection: the certificate store that one presents, how
/// it waits, and the wording of system errors.
class SocketBase : public ConfigurableObject {
 public:
  /// kNoStore for an empty one.
  Status SetStoreBlob(std::string_view store);
  const ByteString& store_blob() const { return store_blob_; }
  void SetStorePassword(std::string_view password) { store_password_ = password; }
  const ByteString& store_password() const { return store_password_; }
  CertStoreTypes store_kind() const { return store_kind_; }

  /// Whether the host waits for the socket in its own run loop.
  void set_host_notifier(bool on) { host_notifier_ = on; }
  bool host_notifier() const { return host_notifier_; }

  /// Words a failure that left no text: "[2] No such file or directory".
  void SetErrorFromCode(Status status);

 protected:
  void set_store_kind(CertStoreTypes kind) { store_kind_ = kind; }

 private:
  ByteString store_blob_;
  ByteString store_password_;
  CertStoreTypes store_kind_ = cstUser;
  bool host_notifier_ = false;
};

namespace error {
inline constexpr Status kNoStore{1};
}

}  // namespace vellumark
