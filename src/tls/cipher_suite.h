#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "core/inline_string.h"
#include "core/string_list.h"
#include "crypto/cipher/symmetric_cipher.h"
#include "crypto/hash/hmac.h"

namespace vellumark {

class Certificate;

/// How a suite agrees its keys. The numbers are those of the negotiated-parameter texts.
enum class KeyExchangeKind : int {
  kNone = 0,  // TLS 1.3 suites
  kRsa = 1,
  kRsaExport = 2,
  kDhDss = 3,
  kDhRsa = 4,
  kDheDss = 5,
  kDheDssExport = 6,
  kDheRsa = 7,
  kDheRsaExport = 8,
  kDhAnon = 9,
  kDhAnonExport = 10,
  kEcdheEcdsa = 11,
  kEcdheRsa = 12,
  kEcdhEcdsa = 13,
  kEcdhRsa = 14,
  kEcdhAnon = 15,
};

/// The HMAC of a suite, by the algorithm numbers of the crypto provider.
inline constexpr int kHmacSha1 = 45;
inline constexpr int kHmacMd5 = 46;
inline constexpr int kHmacSha256 = 47;
inline constexpr int kHmacSha512 = 49;
inline constexpr int kHmacSha384 = 50;

/// The PRF hash of TLS 1.2 and the hash of the TLS 1.3 key schedule; 0 is the MD5 and SHA-1 PRF of
/// TLS 1.0 and 1.1.
inline constexpr int kPrfMd5Sha1 = 0;
inline constexpr int kPrfSha256 = 1;
inline constexpr int kPrfSha384 = 2;

/// What the server's choice of a suite reads: the client's offer and the server's own terms.
struct ServerSuiteTerms {
  /// The client's suite ids as decimal texts, in its order.
  const StringArray& offered;
  /// The certificate the server presents; null for none, which leaves only anonymous suites.
  const Certificate* own_certificate = nullptr;
  /// The groups both sides have (decimal ids); null when the client sent none.
  const StringArray* client_groups = nullptr;
  /// The SSLEnabledCipherSuites text: names separated by ";", or one holding "*".
  std::string_view enabled;
  /// A server that asks for a client certificate cannot use a suite without one of its own.
  bool refuse_anonymous = false;
  bool allow_export = false;
  /// A TLS 1.3 handshake takes a TLS 1.3 suite whenever the client offers one.
  bool tls13 = false;
  int max_version = 0x0303;
};

/// A cipher suite by its IANA number: what the catalogue says of it and, once keyed, the cipher
/// state of one record direction. Every field follows from the suite's name (`Describe`).
class CipherSuite {
 public:
  CipherSuite() = default;
  /// A suite of the catalogue; any other id gives the empty descriptor.
  explicit CipherSuite(int id);
  CipherSuite(const CipherSuite& other) { Assign(other).Ignore(); }
  CipherSuite& operator=(const CipherSuite& other) {
    if (this != &other) Assign(other).Ignore();
    return *this;
  }
  CipherSuite(CipherSuite&&) noexcept = default;
  CipherSuite& operator=(CipherSuite&&) noexcept = default;
  ~CipherSuite();

  int id() const { return id_; }
  std::string_view name() const { return name_; }
  KeyExchangeKind key_exchange() const { return key_exchange_; }
  int mac_algorithm() const { return mac_algorithm_; }
  int prf_hash() const { return prf_hash_; }
  int key_length() const { return key_length_; }
  int min_version() const { return min_version_; }
  std::string_view cipher_name() const { return cipher_name_; }
  const ByteString& key() const { return key_; }
  const ByteString& iv() const { return iv_; }
  const ByteString& mac_key() const { return mac_key_; }

  /// "RSA", "DH Ephemeral", "ECDH Ephemeral RSA" and so on; empty for TLS 1.3 suites.
  std::string_view KeyExchangeName() const;
  /// The name and the id as a handshake log shows the suite chosen: "TLS_AES_128_GCM_SHA256
  /// (0x1301)", the id in upper-case hexadecimal without leading zeros.
  ByteString FormatNameAndId() const;
  bool IsAead() const { return cipher_name_ == "AES-GCM" || cipher_name_ == "CHACHA20-POLY1305"; }
  bool IsBlockCipher() const {
    return cipher_name_ == "AES" || cipher_name_ == "3DES" || cipher_name_ == "DES";
  }
  bool IsExport() const;
  bool IsAnonymous() const;
  bool IsTls13() const { return min_version_ == 0x0304; }
  /// 12 for the TLS 1.3 suites, else the block size of the cipher in bytes (1 for RC4).
  int GetIvLength() const;
  /// The bytes of the record MAC; 0 for AEAD suites.
  size_t MacSize() const;
  /// The PRF hash for `version`: that of the suite for TLS 1.2 and 1.3, else kPrfMd5Sha1.
  int PrfHashFor(int version) const;

  /// Copies descriptor and keys, and makes a cipher state of its own.
  Status Assign(const CipherSuite& from);
  /// Keys the bulk cipher of both directions; an empty key keys nothing.
  Status SetKeys(std::string_view key, std::string_view iv);
  Status SetMacKey(std::string_view key);
  /// Empties the MAC key.
  void Reset();

  /// The MAC of RFC 5246 section 6.2.3.1 over sequence, type, version, length and content.
  ByteString RecordMac(uint64_t sequence, uint8_t type, uint16_t version, std::string_view content);
  /// The nonce and additional data of the next AEAD record; nothing for other suites or empty
  /// values.
  void SetAeadParameters(std::string_view nonce, std::string_view additional_data);
  /// One record's payload through the bulk cipher, appended to `out`: for an AEAD suite sealed
  /// with the parameters last set (ciphertext, then the 16-byte tag); otherwise whole blocks (CBC
  /// chains from record to record, as TLS 1.0 needs and the explicit IV of later versions
  /// tolerates) or the RC4 stream.
  Status Encrypt(std::string_view data, StringBase& out);
  /// The mirror; for an AEAD suite kTagMismatch, with `out` as it was, when the tag fails.
  Status Decrypt(std::string_view data, StringBase& out);

  /// The SSL 3.0 MAC pads: 48 bytes for MD5, else 40.
  void Ssl3Pad1(ByteString& out) const;
  void Ssl3Pad2(ByteString& out) const;

  // The catalogue.

  static const CipherSuite* FindById(int id);
  /// Exact, case-sensitive.
  static const CipherSuite* FindByName(std::string_view name);
  static int IdByName(std::string_view name);
  /// The suites offered for "*", in their order; and every known suite.
  static std::span<const CipherSuite> DefaultList();
  static std::span<const CipherSuite> LookupList();
  static bool IsInDefaultList(std::string_view name);
  /// Whether the name equals one of `names`, ASCII case folded.
  bool IsInList(const StringArray& names) const;
  /// The ids (decimal texts) that a client offers for an "SSLEnabledCipherSuites" text.
  static void BuildEnabledList(std::string_view enabled, int max_version, bool allow_export,
                               int protocols, StringList& out);
  /// The server's choice among the client's offered suites, in the client's order;
  /// kTlsUnsupported (278), `chosen` unchanged, when none qualifies.
  static Status SelectForServer(const ServerSuiteTerms& terms, CipherSuite& chosen);
  /// The names of the default list that a ";"-separated text holds, joined by ";".
  static void FilterEnabledNames(std::string_view enabled, ByteString& out);
  static bool IsEccSuiteId(int id);
  static bool ListHasEccSuite(const StringArray& ids);

  // The TLS 1.3 labels of RFC 8446 section 7.1.

  static void BuildHkdfLabel(std::string_view label, int length, std::string_view context,
                             std::string_view prefix, ByteString& out);
  static Status HkdfExpandLabel(int hmac_algorithm, std::string_view secret, std::string_view label,
                                std::string_view context, int length, std::string_view prefix,
                                ByteString& out);
  static Status DeriveSecret(int hmac_algorithm, std::string_view secret, std::string_view label,
                             std::string_view context, std::string_view prefix, ByteString& out);

 private:
  void Describe(std::string_view name);
  Status KeyCiphers();

  int id_ = 0;
  ShortString name_;
  KeyExchangeKind key_exchange_ = KeyExchangeKind::kNone;
  int mac_algorithm_ = 0;
  int prf_hash_ = 0;
  int key_length_ = 0;
  int min_version_ = 0x0301;
  ShortString cipher_name_;

  ByteString mac_key_;
  ByteString key_;
  ByteString iv_;
  std::unique_ptr<Hmac> mac_;
  std::unique_ptr<SymmetricCipher> encryptor_;
  std::unique_ptr<SymmetricCipher> decryptor_;
  ByteString aead_nonce_;
  ByteString aead_additional_data_;
};

/// The display name of a suite id: "TLS_AES_128_GCM_SHA256 (0x1301)", or "Unknown (0x....)".
void FormatCipherSuiteName(int id, ByteString& out);

}  // namespace vellumark
