#pragma once

#include <optional>
#include <string_view>

#include "keys/errors.h"
#include "keys/pem.h"

/// Private keys under a password: traditional PEM with a DEK-Info header, and PKCS#8 (RFC 8018).
/// Decrypted data keeps its padding, so a wrong password shows only when the key is read.
namespace vellumark {

/// How a cipher's key comes from a password.
struct PasswordScheme {
  /// "DES-EDE3-CBC", "3des-cbc", "DES-EDE3-CFB", "AES-128-CBC", "AES-256-CBC", "DES-CBC",
  /// "RC2-CBC".
  std::string_view cipher_name;
  std::string_view salt = {};
  /// Without one the IV is derived with the key, as in PBES1.
  std::optional<std::string_view> iv = {};
  /// A digest for the iterated hash, or "HMAC-" and a digest for PBKDF2.
  std::string_view hash_name = "MD5";
  int iterations = 1;
  /// The order and the zero IV of the SSH2 key format.
  bool password_first = false;
};

namespace KeyEncryption {

/// Decrypts in place. An unknown cipher name gives 2001.
Status DecryptWithPassword(const PasswordScheme& scheme, std::string_view password,
                           ByteString& data);

/// Decrypts the body of a block in place if its headers hold a DEK-Info line.
Status DecryptPemBody(std::string_view headers, std::string_view password, ByteString& body);

/// The PrivateKeyInfo of an EncryptedPrivateKeyInfo; every failure is kUnsupportedKeyFormat.
Status DecryptPkcs8(std::string_view der, std::string_view password, ByteString& out);

/// The decrypted body of the first block whose label contains `label`; binary input as it is.
/// Without `require_label`, bare base64 is accepted too.
Status DecodePemBlock(std::string_view text, std::string_view label, std::string_view password,
                      bool require_label, ByteString& out);

}  // namespace KeyEncryption

namespace CertKeyUtil {

/// KeyEncryption::DecodePemBlock with the label required.
Status DecodePem(std::string_view text, std::string_view label, ByteString& out,
                 std::string_view password = {});

/// Encrypts in place with PKCS#7 padding. The scheme names DES-EDE3-CBC.
Status EncryptTripleDesWithPassword(const PasswordScheme& scheme, std::string_view password,
                                    ByteString& data);

/// These write PEM text.
Status WriteEncryptedPkcs8(std::string_view private_key_info, std::string_view password,
                           ByteString& out);
Status WriteEncryptedTraditional(std::string_view key_der, std::string_view label,
                                 std::string_view password, ByteString& out);

}  // namespace CertKeyUtil
}  // namespace vellumark
