#pragma once

#include "asn1/pkix/attribute_certificate.h"
#include "asn1/pkix/policy.h"

namespace vellumark {

// The attributes that bind a signature to its certificate (RFC 2634 section 5.4, RFC 5035).

struct CAsnESSCertID : CAsnObject<CAsnESSCertID> {
  /// SHA-1.
  ByteString cert_hash;
  CAsnIssuerSerial issuer_serial;

  void Define(AsnFields& f);
};

struct CAsnESSCertIDv2 : CAsnObject<CAsnESSCertIDv2> {
  /// SHA-256 when it was absent. It is always built, though DER would leave that default out.
  CAsnAlgorithmIdentifier hash_algorithm;
  ByteString cert_hash;
  CAsnIssuerSerial issuer_serial;

  void Define(AsnFields& f);
};

template <typename CertId>
struct SigningCertificateOf : CAsnObject<SigningCertificateOf<CertId>> {
  ObjectArray<CertId> certs;
  ObjectArray<CAsnPolicyInformation> policies;

  bool IsEmpty() const { return certs.empty(); }
  void Define(AsnFields& f) {
    f.Object(certs);
    if (f.Has(kAnyTag, !policies.empty())) f.Object(policies);
  }
};

using CAsnSigningCertificate = SigningCertificateOf<CAsnESSCertID>;
using CAsnSigningCertificateV2 = SigningCertificateOf<CAsnESSCertIDv2>;

}  // namespace vellumark
