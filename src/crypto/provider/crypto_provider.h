#pragma once

#include <optional>
#include <string_view>
#include <variant>

#include "core/configurable_object.h"
#include "crypto/cipher/aes_xts.h"
#include "crypto/cipher/symmetric_cipher.h"
#include "crypto/cipher/umac.h"
#include "crypto/ec/ecc_operations.h"
#include "crypto/errors.h"
#include "crypto/hash/argon2.h"
#include "crypto/hash/hmac.h"
#include "crypto/pk/dsa_engine.h"
#include "crypto/pk/rsa_operations.h"
#include "crypto/provider/algorithm_id.h"
#include "crypto/provider/provider_settings.h"

namespace vellumark {

class BigInteger;

/// The door to all algorithms, at which the process-wide settings and the FIPS rules apply. A
/// provider holds one algorithm or key at a time: select it, then use it.
///
/// A selection gives kUnsupportedAlgorithm for an id of another kind and for the platform's
/// implementation, and kFipsRefused, with no change, for what FipsMode forbids. An operation
/// without a selection of its kind gives kUnsupportedAlgorithm.
class CryptoProvider : public ConfigurableObject {
 public:
  using Id = CryptoAlgorithmId;
  using Implementation = CryptoImplementation;
  static constexpr Implementation kDefault = Implementation::kDefault;

  // The catalogue. Names may be in any case. What is not in it gives kUnknown, -1, "" or nothing.

  /// "SHA256", "SHA-256", "SHA3-256" and their like.
  static Id GetDigestAlgorithmId(std::string_view name);
  /// A name that holds "HMAC" and, not at its start, a digest such as "SHA256".
  static Id GetHmacAlgorithmId(std::string_view name);
  /// "aes", "3des", "aes-gcm" and their like. Blanks around the name do not count.
  static Id GetCipherAlgorithmId(std::string_view name);
  static std::optional<Argon2Type> GetArgon2Type(std::string_view name);
  /// The bytes of a digest or an HMAC.
  static int GetAlgorithmOutputSize(Id id);
  static int GetCipherBlockBits(Id id);
  static std::string_view GetCipherName(Id id);
  /// The hash function of a digest or an HMAC.
  static std::optional<DigestAlgorithm> GetDigestAlgorithm(Id id);
  static std::optional<CipherEngineAlgorithm> GetEngineCipherId(Id id);
  static bool IsCipherAllowed(Id id);
  static bool IsApprovedSignatureHash(std::string_view hash_name);

  // In one call. These replace their output, which may hold an input.

  static Status HashData(Id id, std::string_view data, ByteString& digest);
  static Status HashDataByName(std::string_view name, std::string_view data, ByteString& digest) {
    return HashData(GetDigestAlgorithmId(name), data, digest);
  }
  /// With the salt as the key, this is also HKDF-Extract.
  static Status HmacData(Id id, std::string_view key, std::string_view data, ByteString& mac);
  static Status HmacDataByName(std::string_view name, std::string_view key, std::string_view data,
                               ByteString& mac) {
    return HmacData(GetHmacAlgorithmId(name), key, data, mac);
  }
  /// RFC 5869 section 2.3.
  static Status HkdfExpand(Id hmac_id, std::string_view prk, std::string_view info, size_t length,
                           ByteString& out);
  static Status Pbkdf2(Id hmac_id, std::string_view password, std::string_view salt, int iterations,
                       size_t length, ByteString& key);
  static Status Argon2(const vellumark::Argon2& parameters, std::string_view password,
                       ByteString& tag);
  static Status RandomBytes(MutableByteSpan out);
  static Status ModPow(const BigInteger& base, const BigInteger& exponent,
                       const BigInteger& modulus, BigInteger& result);

  // Keys. A refusal explains itself in `error_text`, if that is given.

  static Status GenerateRsaKey(int bits, RsaKey& key, ByteString* error_text = nullptr);
  static Status GenerateDsaKey(int bits, DsaKey& key, ByteString* error_text = nullptr);
  static Status GenerateEcKey(CurveId curve, EcKey& key, Implementation implementation = kDefault,
                              ByteString* error_text = nullptr);
  static Status CompleteRsaKey(RsaKey& key, Implementation implementation = kDefault);
  static Status CompleteEcKey(EcKey& key);

  // Selections. Selecting the same cipher again with kLibrary keeps its IV and its settings.

  Status SelectDigest(Id id, Implementation implementation = kDefault);
  Status SelectDigestByName(std::string_view name, Implementation implementation = kDefault) {
    return SelectDigest(GetDigestAlgorithmId(name), implementation);
  }
  Status InitHmac(Id id, std::string_view key, Implementation implementation = kDefault);
  Status InitHmacByName(std::string_view name, std::string_view key,
                        Implementation implementation = kDefault) {
    return InitHmac(GetHmacAlgorithmId(name), key, implementation);
  }
  Status InitCipher(Id id, std::string_view key, std::string_view iv, CipherDirection direction,
                    CipherMode mode = CipherMode::kDefault,
                    PaddingMode padding = PaddingMode::kDefault,
                    Implementation implementation = kDefault, std::string_view settings = {});
  Status InitCipherByName(std::string_view name, std::string_view key, std::string_view iv,
                          CipherDirection direction, CipherMode mode = CipherMode::kDefault,
                          PaddingMode padding = PaddingMode::kDefault,
                          Implementation implementation = kDefault,
                          std::string_view settings = {}) {
    return InitCipher(GetCipherAlgorithmId(name), key, iv, direction, mode, padding, implementation,
                      settings);
  }
  Status InitUmac(std::string_view key, int tag_bits);
  Status InitAesXts(std::string_view key, int data_unit_length);
  Status SetRsaKey(const RsaKey& key, Implementation implementation = kDefault);
  Status SetDsaKey(const DsaKey& key, Implementation implementation = kDefault);
  Status SetEcKey(const EcKey& key, Implementation implementation = kDefault);

  /// Starts a new message of a digest or an HMAC, and forgets an RSA or a DSA key.
  void Reset();
  void ReleaseAlgorithm();
  /// Takes over the selection of `other` and a copy of what it holds where that is a digest's state
  /// or an RSA key. The copy of a key shares what the key prepared: its rings and blinding pair.
  void Assign(const CryptoProvider& other);

  Id algorithm_id() const { return algorithm_id_; }
  Implementation implementation() const { return implementation_; }

  // What was selected, or null. It lives until the next selection.

  /// A digest or an HMAC.
  DigestInterface* digest();
  SymmetricCipher* cipher() { return std::get_if<SymmetricCipher>(&algorithm_); }
  Umac* umac() { return std::get_if<Umac>(&algorithm_); }
  const EcKey* GetEcKey() const;
  const RsaKey* GetRsaKey() const;

  Status XtsEncryptUnit(MutableByteSpan data, int64_t data_unit_number);
  Status XtsDecryptUnit(MutableByteSpan data, int64_t data_unit_number);

  // RSA, as in RsaEngine. A signature or a ciphertext may lack leading zero bytes or have extra
  // ones.

  Status RsaSignHash(std::string_view hash, std::string_view hash_name, ByteString& signature,
                     bool use_pss = false, int salt_length = RsaEngine::kDefaultSaltLength);
  Status RsaVerifyHash(std::string_view hash, std::string_view signature,
                       std::string_view hash_name, bool& valid, bool use_pss = false,
                       int salt_length = RsaEngine::kDefaultSaltLength,
                       bool strict_digest_info = true);
  Status RsaEncrypt(std::string_view data, ByteString& out, bool use_oaep = false,
                    const OaepParams& oaep = {});
  Status RsaDecrypt(std::string_view data, ByteString& out, bool use_oaep = false,
                    const OaepParams& oaep = {});
  /// Without padding. These replace `out`, by a number in the form of BigInteger::ToBytes.
  Status RsaPublicRaw(std::string_view data, ByteString& out);
  Status RsaPrivateRaw(std::string_view data, ByteString& out);

  // DSA and ECDSA. Verification takes DER or r || s; a number in the DER that is too long for the
  // key gives kDerMalformed.

  Status DsaSignHash(std::string_view hash, ByteString& signature, bool der_encode);
  Status DsaVerifyHash(std::string_view hash, std::string_view signature, bool& valid);
  Status EcdsaSignHash(std::string_view hash, ByteString& signature, bool der_encode);
  Status EcdsaVerifyHash(std::string_view hash, std::string_view signature, bool& valid);

  // EdDSA and key agreement, as in EccEngine.

  Status EdDsaSign(std::string_view data, ByteString& signature, bool prehash = false,
                   std::string_view context = {});
  Status EdDsaVerify(std::string_view data, std::string_view signature, bool& valid,
                     bool prehash = false, std::string_view context = {});
  /// The shared secret itself.
  Status EcdhAgree(const EcKey& peer, ByteString& secret);
  Status EcdhAgreeWithKdf(const EcKey& peer, AgreementKdf kdf, ByteString& out,
                          std::string_view prepend = {}, std::string_view append = {},
                          std::string_view hmac_key = {});
  /// The agreement with the single-step derivation of NIST SP 800-56A over the five fields of its
  /// OtherInfo; SHA-256 when `hash_name` is empty. Its name is that of the scheme it serves.
  Status EcHybridEncrypt(const EcKey& peer, std::string_view hash_name, const ConcatKdfInfo& info,
                         ByteString& out);

 private:
  /// Whether the settings leave this request to the library's own code.
  static bool UsesLibrary(Implementation requested = kDefault);
  static bool IsApprovedHash(Id id);

  /// Records a selection, and makes its object unless it is there already. `known` says whether
  /// `id` is of that kind.
  template <typename Algorithm>
  Status Select(Id id, bool known, Implementation requested) {
    if (id != algorithm_id_ || requested != implementation_ || !known || !UsesLibrary(requested)) {
      ReleaseAlgorithm();
    }
    algorithm_id_ = id;
    implementation_ = UsesLibrary(requested) ? Implementation::kLibrary : Implementation::kPlatform;
    if (!known || implementation_ != Implementation::kLibrary) return error::kUnsupportedAlgorithm;
    if (!std::holds_alternative<Algorithm>(algorithm_)) algorithm_.emplace<Algorithm>();
    return Status::Ok();
  }

  Status CheckOaepHashes(bool encrypting, const OaepParams& oaep);
  Status RsaRaw(bool use_private_key, std::string_view data, ByteString& out);
  Status CheckEdDsa();

  Id algorithm_id_ = Id::kUnknown;
  Implementation implementation_ = Implementation::kLibrary;
  std::variant<std::monostate, Digest, Hmac, SymmetricCipher, Umac, AesXts, RsaOperations,
               DsaOperations, EccOperations>
      algorithm_;
};

}  // namespace vellumark
