#pragma once

#include <string_view>

#include "certs/certificate.h"

namespace vellumark {

/// How a signature is made or checked. Edwards keys ignore all of it.
struct SignatureScheme {
  /// Such as "SHA256".
  std::string_view hash_name;
  /// RSA: PSS in place of PKCS#1 v1.5.
  bool use_pss = false;
  /// Checking PSS: -1 for the length of the hash, which signing always uses.
  int salt_length = -1;
  /// Checking PKCS#1 v1.5: whether the DigestInfo must be exact, or only the padding and the hash.
  bool strict_digest_info = true;
  /// Signing with DSA and ECDSA: a DER SEQUENCE in place of r and s side by side.
  bool der_encode = true;
};

/// Signing, verifying and RSA encryption with a key of any kind. A certificate without a key gives
/// kNoCertificate. A signature is good only when the result is 0 and `valid` is true.
namespace PublicKeyOps {

Status VerifyData(const AsymmetricKey& key, std::string_view signature, std::string_view data,
                  const SignatureScheme& scheme, bool& valid);
Status VerifyData(const Certificate& certificate, std::string_view signature, std::string_view data,
                  const SignatureScheme& scheme, bool& valid);
/// Not for Edwards keys, which need the data.
Status VerifyHash(const AsymmetricKey& key, std::string_view signature, std::string_view hash,
                  const SignatureScheme& scheme, bool& valid);
Status VerifyHash(const Certificate& certificate, std::string_view signature, std::string_view hash,
                  const SignatureScheme& scheme, bool& valid);

/// VerifyHash, and for a PKCS#1 v1.5 signature that fails it a second try that looks only at the
/// padding and the hash: some signers write the DigestInfo in ways of their own.
Status VerifyLeniently(const Certificate& certificate, std::string_view signature,
                       std::string_view hash, SignatureScheme scheme, bool& valid);

Status SignData(const AsymmetricKey& key, std::string_view data, const SignatureScheme& scheme,
                ByteString& signature);
/// The only operation that reaches a key on a token, whose failure is told in `token_error`.
Status SignData(const Certificate& certificate, std::string_view data,
                const SignatureScheme& scheme, ByteString& signature,
                ByteString* token_error = nullptr);
Status SignHash(const AsymmetricKey& key, std::string_view hash, const SignatureScheme& scheme,
                ByteString& signature);
Status SignHash(const Certificate& certificate, std::string_view hash,
                const SignatureScheme& scheme, ByteString& signature);

/// RSAES-PKCS1-v1_5.
Status Encrypt(const Certificate& certificate, std::string_view data, ByteString& out);
Status Decrypt(const Certificate& certificate, std::string_view data, ByteString& out);

}  // namespace PublicKeyOps
}  // namespace vellumark
