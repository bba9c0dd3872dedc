#pragma once

#include <memory>
#include <string_view>

#include "crypto/pk/asymmetric_engine.h"
#include "crypto/pk/rsa_key.h"

namespace vellumark {

/// The label and the digests of RSAES-OAEP.
struct OaepParams {
  std::string_view label = {};
  std::string_view hash_name = "SHA1";
  std::string_view mgf_hash_name = "SHA1";
};

/// RSA with one key, as RFC 8017 has it. Operations append their output, and only on success.
class RsaEngine : public AsymmetricEngine {
 public:
  /// Asks PSS for a salt as long as the hash.
  static constexpr int kDefaultSaltLength = -1;

  RsaEngine() : AsymmetricEngine(KeyKind::kRsa) {}

  /// Takes a key with n and at least one of e and d. After a refusal the engine has no key.
  Status SetKey(const RsaKey& key);
  void Reset();
  /// Hands out the engine's key. If there is none, makes one of key_bits() first, with e = 65537
  /// and p < q.
  Status GenerateKey(bool with_private_exponent, RsaKey& out);

  /// The bare primitives. The output is as long as the modulus; an input that is not below the
  /// modulus gives kRsaDecryptionFailed.
  Status PublicOperation(std::string_view input, ByteString& out) const;
  Status PrivateOperation(std::string_view input, ByteString& out) const;

  /// PKCS#1 v1.5 knows "MD2", "MD5", "SHA1" (or ""), "SHA224", "SHA256", "SHA384", "SHA512" and
  /// "RIPEMD160", and without a DigestInfo "MD5SHA1" and "RAW". PSS knows the names of Digest.
  Status SignHash(std::string_view hash, std::string_view hash_name, ByteString& signature,
                  bool use_pss = false, int salt_length = kDefaultSaltLength) const;
  /// A wrong v1.5 signature is just not `valid`; a wrong PSS one also gives kRsaPssInvalid. Without
  /// `strict_digest_info`, the bytes that stand for the DigestInfo of v1.5 may be any.
  Status VerifyHash(std::string_view hash, std::string_view hash_name, std::string_view signature,
                    bool& valid, bool use_pss = false, int salt_length = kDefaultSaltLength,
                    bool strict_digest_info = true) const;

  Status Encrypt(std::string_view data, ByteString& out, bool use_oaep = false,
                 const OaepParams& oaep = {}) const;
  /// The error codes of v1.5 tell what was wrong with the padding. They must not reach a peer, who
  /// could decrypt with their help.
  Status Decrypt(std::string_view data, ByteString& out, bool use_oaep = false,
                 const OaepParams& oaep = {}) const;

  /// What the operations keep for a key: the ring of n, and those of p and q with the blinding.
  struct PublicPart;
  struct PrivatePart;

  static Status Mgf1(std::string_view seed, std::string_view hash_name, size_t length,
                     ByteString& mask);

 private:
  Status SignPkcs1(std::string_view hash, std::string_view hash_name, ByteString& signature) const;
  Status VerifyPkcs1(std::string_view hash, std::string_view hash_name, std::string_view signature,
                     bool strict_digest_info, bool& valid) const;
  Status EncryptPkcs1(std::string_view data, ByteString& out) const;
  Status DecryptPkcs1(std::string_view data, ByteString& out) const;

  Status SignPss(std::string_view hash, std::string_view hash_name, int salt_length,
                 ByteString& signature) const;
  Status VerifyPss(std::string_view hash, std::string_view hash_name, int salt_length,
                   std::string_view signature) const;
  Status EncryptOaep(std::string_view data, const OaepParams& oaep, ByteString& out) const;
  Status DecryptOaep(std::string_view data, const OaepParams& oaep, ByteString& out) const;

  Status GenerateKeyInRange();
  /// The emBits of EMSA-PSS: one less than the modulus has.
  size_t PssBits() const;

  /// Builds what the operations keep for the key: the rings of n, p and q, and the blinding.
  void Prepare();

  RsaKey key_;
  /// Shared by copies of the engine, which have the same key; null without a key.
  std::shared_ptr<const PublicPart> public_;
  std::shared_ptr<PrivatePart> private_;
};

}  // namespace vellumark
