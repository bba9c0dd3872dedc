#pragma once

#include <string_view>

#include "asn1/der/oids.h"
#include "x509/certificate.h"

namespace vellumark {

/// How the two parts of a PFX are encrypted: the OID of one of the six PKCS#12 schemes, or of
/// AES-256-CBC (the default), AES-128-CBC or DES-EDE3-CBC for PBES2.
struct Pkcs12Algorithms {
  std::string_view key = oid::kAes256Cbc;
  std::string_view certificate = oid::kAes256Cbc;
};

namespace X509Codec {

/// Writes a PFX of one certificate and, unless it is of kind kNone, its private key. Another
/// algorithm gives kUnsupportedEncryption. A failure leaves `out` alone.
Status WritePkcs12(const X509Certificate& certificate, std::string_view password,
                   const AsymmetricKey& key, const Pkcs12Algorithms& algorithms, ByteString& out);

}  // namespace X509Codec
}  // namespace vellumark
