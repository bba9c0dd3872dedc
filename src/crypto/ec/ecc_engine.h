#pragma once

#include <string_view>

#include "crypto/ec/ec_key.h"
#include "crypto/ec/hybrid_settings.h"
#include "crypto/hash/digest.h"
#include "crypto/pk/asymmetric_engine.h"

namespace vellumark {

/// What AgreeWithKdf makes of the shared secret. A value that is not listed means kSha1.
enum class AgreementKdf {
  kSha1,
  kSha256,
  kSha384,
  kSha512,
  kMd2,
  kMd4,
  kMd5,
  kHmacSha1,
  kHmacSha256,
  kHmacSha384,
  kHmacSha512,
  kHmacMd5,
  kTls1Prf,
  /// The secret itself.
  kRaw = 99,
};

/// The OtherInfo of NIST SP 800-56A. The first three fields are required.
struct ConcatKdfInfo {
  std::string_view algorithm_id;
  std::string_view party_u_info;
  std::string_view party_v_info;
  std::string_view supp_pub_info;
  std::string_view supp_priv_info;
};

/// Signs, verifies, agrees on secrets and encrypts with one elliptic-curve key. A wrong signature
/// is `valid` false; errors are for unusable keys and arguments.
class EccEngine : public AsymmetricEngine {
 public:
  /// The curve is that on which GetKey generates a pair.
  explicit EccEngine(CurveId curve_id = CurveId::kSecp256r1);

  /// kEcInvalidKey, and no change, for an empty key or a public point that is not on its curve.
  Status SetKey(const EcKey& key);
  /// Generates a pair first when the engine has no key, and derives a missing public part.
  Status GetKey(bool include_private, EcKey& out);
  Status ExportCngBlob(bool include_private, bool for_key_agreement, ByteString& out) const {
    return key_.ExportCngBlob(include_private, for_key_agreement, out);
  }
  Status ImportCngBlob(std::string_view blob) { return key_.ImportCngBlob(blob); }

  /// ECDSA. Signing gives r || s, each as long as the group order; verification also takes DER.
  /// With an Edwards key these are Ed25519ph and Ed448ph, which no certificate or CMS message uses.
  Status SignHash(std::string_view hash, ByteString& signature) const;
  Status VerifyHash(std::string_view hash, std::string_view signature, bool& valid) const;
  /// ECDSA of the digest of `data`, or pure EdDSA of `data` itself.
  Status SignData(std::string_view data, DigestAlgorithm algorithm, ByteString& signature) const;
  Status VerifyData(std::string_view data, std::string_view signature, DigestAlgorithm algorithm,
                    bool& valid) const;
  /// With `prehash`, `data` is the 64-byte hash of the message.
  Status EdDsaSign(std::string_view data, ByteString& signature, bool prehash = false,
                   std::string_view context = {}) const;
  Status EdDsaVerify(std::string_view data, std::string_view signature, bool& valid,
                     bool prehash = false, std::string_view context = {}) const;

  /// Hashes prepend || secret || append. For kTls1Prf those two are the label and the 64-byte seed.
  Status AgreeWithKdf(const EcKey& peer, AgreementKdf kdf, std::string_view prepend,
                      std::string_view append, std::string_view hmac_key, ByteString& out) const;
  /// Derives 32 bytes. An empty hash name means SHA-256.
  Status AgreeWithConcatKdf(const EcKey& peer, std::string_view hash_name,
                            const ConcatKdfInfo& info, ByteString& out) const;

  /// X25519, X448, or the x coordinate of ECDH at full length, by the curve of `peer`.
  static Status ComputeSharedSecret(std::string_view own_private, const EcKey& peer,
                                    bool use_cofactor, ByteString& z);
  /// kEcInvalidKey when the peer's point is not on its curve or the result is at infinity.
  static Status EcdhCompute(std::string_view d, const EcKey& peer, bool use_cofactor, ByteString& x,
                            ByteString& y);
  /// RFC 2246 section 5.
  static ByteString Tls1Prf(std::string_view secret, std::string_view label, std::string_view seed,
                            size_t length);
  /// The single-step derivation of NIST SP 800-56A.
  static Status ConcatKdf(std::string_view z, std::string_view hash_name, size_t length,
                          std::string_view other_info, ByteString& out);

  /// ECIES (SEC 1 section 5.1) to the engine's own key. A message is the ephemeral point, the
  /// ciphertext and the tag. Both directions append to `out`; a wrong tag empties it.
  Status SetupHybrid(const HybridSettings& settings, bool encrypt);
  Status HybridEncrypt(std::string_view data, ByteString& out) const;
  Status HybridDecrypt(std::string_view data, ByteString& out) const;

 private:
  Status CheckOwnKey() const;
  Status CheckAgreementKeys(const EcKey& peer) const;

  EcKey key_;
  HybridSettings hybrid_;
  bool hybrid_decrypts_ = false;
};

}  // namespace vellumark
