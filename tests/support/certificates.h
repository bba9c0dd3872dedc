/*
 * Loads certificates for tests from a store given as text, and fails the test when that does not
 * work. For a private certificate, the PEM text and the key's text are joined into one store.
 */
#pragma once

#include <string>

#include "certs/certificate.h"
#include "support/expect.h"
#include "support/pki.h"

namespace vellumark::test {

inline Certificate LoadCertificate(std::string_view store, std::string_view password = "",
                                   std::string_view subject = "*") {
  Certificate certificate;
  // A failed load does not end the test, so the caller still gets the object.
  EXPECT_OK(certificate.Load(store, password, subject, cstAuto))
      << certificate.last_error_text().view();
  return certificate;
}

/// A certificate that `pki` issued, without and with its private key.
inline Certificate PublicCertificate(const Pki& pki, const std::string& name) {
  return LoadCertificate(pki.Read(name + ".pem"));
}
inline Certificate PrivateCertificate(const Pki& pki, const std::string& name) {
  return LoadCertificate(pki.Read(name + ".pem") + pki.Read(name + ".key"));
}

}  // namespace vellumark::test
