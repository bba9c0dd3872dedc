#pragma once

#include <string_view>

#include "core/inline_string.h"

/// The password-based cryptography of PKCS#12 files.
namespace vellumark {

/// The key derivation of RFC 7292 appendix B.2. The texts are borrowed.
struct Pkcs12KeyDerivation {
  /// UTF-8 as UTF-16BE, and other bytes one character each, with the terminator; nothing for an
  /// empty password.
  static ByteString PasswordToBmp(std::string_view password);

  Status DeriveKey(int iterations, size_t length, ByteString& out) const;
  Status DeriveIv(int iterations, size_t length, ByteString& out) const;
  Status DeriveMacKey(int iterations, size_t length, ByteString& out) const;

  std::string_view digest_name = "SHA1";
  ByteString bmp_password = {};
  std::string_view salt = {};
};

/// One encrypted part of a file: a scheme with its parameters. The texts are borrowed.
struct Pkcs12Cipher {
  /// Whether `oid` is one of the six PKCS#12 schemes, or else one of the three ciphers that PBES2
  /// may use here.
  static bool IsPkcs12Scheme(std::string_view oid);
  static bool IsPbes2Cipher(std::string_view oid);

  /// PBES2 derives from `password` with HMAC-SHA256, the other schemes from `bmp_password`. An
  /// unknown OID gives kUnsupportedEncryption.
  ///
  /// Encrypt sets `iv` for PBES2, whose padding Decrypt leaves in place.
  Status Encrypt(std::string_view plaintext, ByteString& out);
  Status Decrypt(std::string_view ciphertext, ByteString& out) const;

  ByteString oid = {};
  std::string_view password = {};
  ByteString bmp_password = {};
  std::string_view salt = {};
  int iterations = 1;
  ByteString iv = {};
};

namespace X509Codec {

/// The HMAC of RFC 7292 appendix B.4 with the digest of `derivation`.
Status Pkcs12Mac(std::string_view data, const Pkcs12KeyDerivation& derivation, int iterations,
                 ByteString& mac);

}  // namespace X509Codec

namespace X509Codec {

/// For salts and IVs.
Status RandomBytes(size_t count, ByteString& out);

}  // namespace X509Codec
}  // namespace vellumark
