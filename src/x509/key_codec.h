#pragma once

#include <string_view>

#include "x509/algorithm_identifier.h"
#include "x509/asymmetric_key.h"

namespace vellumark {

/// SubjectPublicKeyInfo (RFC 5280 section 4.1.2.7).
struct PublicKeyInfo {
  /// "RSA", "DSA", "IdEcPublicKey", "EdDSA" or "Unknown", by the OID.
  std::string_view GetAlgorithmName() const;

  /// Only the OID is kept; the parameters go into the key.
  AlgorithmIdentifier algorithm;
  AsymmetricKey key;
};

/// PrivateKeyInfo (RFC 5208) and OneAsymmetricKey (RFC 5958).
struct PrivateKeyInfo {
  int version = 0;
  /// A dotted OID.
  ByteString algorithm;
  AsymmetricKey key;
};

namespace X509Codec {

// RSA and DSA values are read with the sign octet of their INTEGER, so the length of a string is
// not the size of a key. Bytes after the outer element are ignored.

/// An unknown algorithm is no error and leaves the key of kind kNone. An unknown curve is kFailed.
Status ParsePublicKeyInfo(std::string_view der, PublicKeyInfo& out);
/// An unknown algorithm is kDerMalformed. The public point of an EC key may stay empty.
Status ParsePrivateKeyInfo(std::string_view der, PrivateKeyInfo& out);
/// The name of a key that a certificate may carry but that ParsePrivateKeyInfo refuses to read
/// as a private key: "RSASSA-PSS" (RFC 4055 1.2). Empty for any other bytes.
std::string_view RefusedPrivateKeyType(std::string_view der);
/// Sets the curve from an ECParameters element (SEC 1): an OID, kFailed when unknown, or the
/// explicit parameters of a secp curve, kDerMalformed for others.
Status ParseEcParameters(std::string_view der, EcKey& out);
/// Appends the OID and the content of the first value of each element of a SET OF Attribute.
Status ParseAttributeValues(std::string_view der, ObjectArray<AsymmetricKey::Attribute>& out);

/// Writes the public part of any key; kFailed for no key and for X25519 and X448.
Status EncodePublicKeyInfo(const AsymmetricKey& key, DerBuffer& out);
/// Writes a completed copy of the key as version 0 without attributes; kNoPrivateKey when a value
/// is missing.
Status EncodePrivateKeyInfo(const AsymmetricKey& key, DerBuffer& out);

// The structures inside those two, which are also the traditional key files. They write the key as
// it is and give kNoPrivateKey when a private value is missing.

/// RSAPublicKey and RSAPrivateKey (RFC 8017 appendix A.1).
Status EncodeRsaPublicKey(const RsaKey& key, DerBuffer& out);
Status EncodeRsaPrivateKey(const RsaKey& key, DerBuffer& out);
/// ECPrivateKey (RFC 5915), with the [0] curve for `name_curve`.
Status EncodeEcPrivateKey(const EcKey& key, bool name_curve, DerBuffer& out);

}  // namespace X509Codec
}  // namespace vellumark
