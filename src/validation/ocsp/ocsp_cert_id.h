#pragma once

#include <string_view>

#include "x509/certificate.h"

namespace vellumark {

/// How OCSP names a certificate (RFC 6960 section 4.1.1). The parameters of the hash algorithm are
/// not kept, since responders differ in whether they write NULL.
struct OcspCertId {
  static Status Build(std::string_view hash_name, const X509Certificate& issuer,
                      const X509Certificate& subject, OcspCertId& out);
  /// The digest of the bits of the certificate's subjectPublicKey.
  static Status HashPublicKey(std::string_view hash_name, const X509Certificate& certificate,
                              ByteString& digest);

  Status Read(DerFields& fields);
  Status Write(DerBuffer& out) const;
  /// Whether this, in whichever hash algorithm it uses, is the ID of `subject`.
  bool Identifies(const X509Certificate& subject, const X509Certificate& issuer) const;

  friend bool operator==(const OcspCertId&, const OcspCertId&) = default;

  ByteString hash_oid;
  ByteString issuer_name_hash;
  ByteString issuer_key_hash;
  /// The complete INTEGER.
  ByteString serial_encoded;
};

}  // namespace vellumark
