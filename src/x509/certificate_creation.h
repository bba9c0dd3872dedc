#pragma once

#include <string_view>

#include "x509/certificate.h"
#include "x509/pkcs12_writer.h"

namespace vellumark {

/// What a new certificate says and who signs it. The texts and the key are borrowed.
struct CertificateTemplate {
  /// Distinguished-name text.
  std::string_view subject = {};
  std::string_view serial_hex = {};
  /// Both are counted from now.
  int not_before_days = 0;
  int not_after_days = 365;
  /// Empty for a self-signed certificate, whatever `issuer_key` is.
  std::string_view issuer = {};
  const AsymmetricKey* issuer_key = nullptr;
  ObjectArray<X509Extension> extensions = {};
  /// See X509Codec::SignatureOidForKey.
  std::string_view hash_name = "SHA256";
};

namespace X509Codec {

/// Makes and signs a version 3 certificate; `out` is as if it had been read from its DER. An issuer
/// without a key gives kNoSigningKey.
Status CreateCertificate(const AsymmetricKey& subject_key, const CertificateTemplate& content,
                         X509Certificate& out);

/// Makes a key with X509Codec::GenerateKey and a certificate for it, and writes both as a PFX.
/// Without a `key_algorithm` the key is of the issuer's family, or else RSA.
Status CreateCertificatePfx(const CertificateTemplate& content, std::string_view key_algorithm,
                            int key_bits, std::string_view password,
                            const Pkcs12Algorithms& algorithms, ByteString& out);

/// A PKCS#10 request signed with `key`. An attribute is a dotted OID and the DER of its one value.
/// A `subject_der` is written in place of the subject text.
Status WriteCertificationRequest(const AsymmetricKey& key, std::string_view subject,
                                 std::string_view hash_name,
                                 const ObjectArray<AsymmetricKey::Attribute>& attributes,
                                 ByteString& out, std::string_view subject_der = {});

}  // namespace X509Codec
}  // namespace vellumark
