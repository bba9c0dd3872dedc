#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "auth/errors.h"
#include "core/configurable_object.h"
#include "core/inline_string.h"
#include "crypto/cipher/cipher_interface.h"
#include "crypto/hash/digest.h"

/// The cryptographic profile of the Kerberos client: string-to-key, encryption with integrity,
/// decryption with its check, checksums and the key derivations under them, for the encryption
/// types of RFC 3961 (des-cbc-md5), RFC 3962 (AES with HMAC-SHA1-96), RFC 4757 (RC4-HMAC) and
/// RFC 8009 (AES with HMAC-SHA2). Encryption types, key usages and checksum types are the numbers
/// of RFC 3961 and RFC 4120. A failure leaves its text on `errors`; an output may then hold a
/// partial result and must not be used.
namespace vellumark::KerberosCrypto {

inline constexpr int kDesCbcMd5 = 3;
inline constexpr int kAes128CtsHmacSha1 = 17;
inline constexpr int kAes256CtsHmacSha1 = 18;
inline constexpr int kAes128CtsHmacSha256 = 19;
inline constexpr int kAes256CtsHmacSha384 = 20;
inline constexpr int kRc4Hmac = 23;

/// The most PBKDF2 iterations that string-to-key runs for the parameters a KDC announces: they
/// come unauthenticated, and a larger count would only stall the client.
inline constexpr uint32_t kMaxIterations = 1u << 24;

/// "aes256-cts-hmac-sha1-96" and the like; "Unknown" for a type that is not supported.
std::string_view GetEncryptionTypeName(int encryption_type);
bool IsSupported(int encryption_type);

/// The long-term key of a password. For rc4-hmac the password must be UTF-16LE already, and salt
/// and parameters are not used. `s2k_params` are the KDC's string-to-key parameters, or empty.
Status StringToKey(int encryption_type, std::string_view password, std::string_view salt,
                   std::string_view s2k_params, ByteString& key, ConfigurableObject& errors);

/// The whole cipher field of an EncryptedData, confounder and integrity value included. A
/// confounder of the right size may be given, as test vectors fix it; otherwise it is random.
Status Encrypt(int encryption_type, std::string_view plaintext, std::string_view key, int key_usage,
               ByteString& ciphertext, ConfigurableObject& errors,
               std::string_view confounder = {});
/// Checks the integrity (kIntegrityCheck otherwise) and gives the message without its confounder;
/// for des-cbc-md5 the padding stays at the end.
Status Decrypt(int encryption_type, std::string_view ciphertext, std::string_view key,
               int key_usage, ByteString& plaintext, ConfigurableObject& errors);

/// The checksum that goes with the encryption type; a usage below 1 counts as 6. An unsupported
/// type gives Ok with an empty checksum and checksum type 0, for the caller to notice.
Status ComputeChecksum(int encryption_type, int key_usage, std::string_view key,
                       std::string_view data, ByteString& checksum, int& checksum_type);

/// Ke and Ki, and Kc, of an AES type for a usage.
Status DeriveEncryptionKeys(int encryption_type, int key_usage, std::string_view base_key,
                            ByteString& ke, ByteString& ki);
Status DeriveChecksumKey(int encryption_type, int key_usage, std::string_view base_key,
                         ByteString& kc);

/// The length of a random key of the type: 8 for des-cbc-md5, 32 for the 256-bit AES types, 16
/// for the others.
size_t KeySize(int encryption_type);

/// What a message fed in pieces needs of an AES type: its HMAC, the length the MAC is cut to,
/// and whether the MAC covers the ciphertext (RFC 8009) or the plaintext (RFC 3962). False for a
/// type that is not AES.
struct AesMacProfile {
  DigestAlgorithm hmac = DigestAlgorithm::kSha1;
  size_t mac_size = 0;
  bool over_ciphertext = false;
};
bool GetAesMacProfile(int encryption_type, AesMacProfile& profile);
/// CBC-CS3 with a zero IV, as the AES types use it, for a message fed in pieces: the cipher holds
/// back what its last two blocks need until the final piece.
Status MakeAesCts(std::string_view key, CipherDirection direction,
                  std::unique_ptr<CipherInterface>& cipher);

// The building blocks, for whoever checks them against the standards' vectors.

/// RFC 3961 section 5.1.
ByteString NFold(size_t bits, std::string_view input);
/// DK of RFC 3961 section 5.1 with AES as the cipher, cut to `bits`.
ByteString DeriveKeyDk(std::string_view base_key, std::string_view constant, size_t bits);
/// KDF-HMAC-SHA2 of RFC 8009 section 3, with an empty context.
ByteString KdfHmacSha2(int encryption_type, std::string_view key, std::string_view label,
                       size_t bits);
/// CRC-32 of RFC 3961 section 6.1.3: reflected, initial 0, no final inversion, least significant
/// byte first.
ByteString Crc32Checksum(std::string_view data);

}  // namespace vellumark::KerberosCrypto
