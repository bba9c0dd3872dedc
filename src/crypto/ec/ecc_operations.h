#pragma once

#include <string_view>

#include "crypto/ec/ecc_engine.h"

namespace vellumark {

/// The face that EccEngine shows to the crypto provider.
class EccOperations {
 public:
  /// The key last given to SetKey, even if it was refused.
  const EcKey& GetKey() const { return key_; }
  /// After a refusal there is no usable key, so nothing is ever signed with the previous one.
  Status SetKey(const EcKey& key) {
    key_ = key;
    engine_ = EccEngine();
    return engine_.SetKey(key_);
  }
  static Status CompleteKey(EcKey& key) { return key.CompletePublicKey(); }

  Status SignHash(std::string_view hash, ByteString& signature) const {
    return engine_.SignHash(hash, signature);
  }
  Status VerifyHash(std::string_view hash, std::string_view signature, bool& valid) const {
    return engine_.VerifyHash(hash, signature, valid);
  }

  /// EdDSA only.
  Status SignData(std::string_view data, ByteString& signature, bool prehash = false,
                  std::string_view context = {}) const {
    return engine_.EdDsaSign(data, signature, prehash, context);
  }
  Status VerifyData(std::string_view data, std::string_view signature, bool& valid,
                    bool prehash = false, std::string_view context = {}) const {
    return engine_.EdDsaVerify(data, signature, valid, prehash, context);
  }

  Status AgreeWithKdf(const EcKey& peer, AgreementKdf kdf, ByteString& out,
                      std::string_view prepend = {}, std::string_view append = {},
                      std::string_view hmac_key = {}) const {
    return engine_.AgreeWithKdf(peer, kdf, prepend, append, hmac_key, out);
  }
  Status AgreeWithConcatKdf(const EcKey& peer, std::string_view hash_name,
                            const ConcatKdfInfo& info, ByteString& out) const {
    return engine_.AgreeWithConcatKdf(peer, hash_name, info, out);
  }

 private:
  EcKey key_;
  EccEngine engine_;
};

}  // namespace vellumark
