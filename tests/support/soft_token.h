#pragma once

#include <string>

#include "support/pki.h"

namespace vellumark::test {

/// A SoftHSM token in the folder of `pki`. The module reads its tokens once, so put everything on
/// the token before the library first touches it, and keep only one SoftToken at a time.
class SoftToken {
 public:
  static constexpr char kModule[] = "/usr/lib/softhsm/libsofthsm2.so";
  static constexpr char kLabel[] = "test token";
  static constexpr char kPin[] = "123456";

  explicit SoftToken(const Pki& pki);
  SoftToken(const SoftToken&) = delete;
  SoftToken& operator=(const SoftToken&) = delete;
  /// Makes the module forget the token, which the library never does.
  ~SoftToken();

  /// Stores a certificate of `pki` and its key pair, with the name as their label and id.
  void Import(const std::string& name) const;
  /// Runs pkcs11-tool, logged in to the token.
  std::string Tool(const std::string& options) const;

 private:
  const Pki& pki_;
};

}  // namespace vellumark::test
