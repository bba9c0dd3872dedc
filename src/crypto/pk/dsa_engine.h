#pragma once

#include <string_view>

#include "crypto/pk/asymmetric_engine.h"
#include "crypto/pk/dsa_key.h"

namespace vellumark {

/// DSA with one key, as FIPS 186-4 has it.
class DsaEngine : public AsymmetricEngine {
 public:
  DsaEngine() : AsymmetricEngine(KeyKind::kDsa) {}

  /// Takes a key with its parameters and at least one of x and y. After a refusal the engine has no
  /// key.
  Status SetKey(const DsaKey& key);
  void Reset() { key_.Reset(); }
  /// Hands out the engine's key. If there is none, makes parameters of key_bits() and a pair first;
  /// `seeded` takes them from a seed as FIPS 186-2 does, with a q of 160 bits.
  Status GenerateKey(bool include_private, DsaKey& out, bool seeded = false);

  /// Replaces `signature` by r || s, each as long as q.
  Status SignHash(std::string_view hash, ByteString& signature) const;
  /// Takes that form or DER. A wrong signature is just not `valid`.
  Status VerifyHash(std::string_view hash, std::string_view signature, bool& valid) const;

 private:
  DsaKey key_;
};

/// The face that DsaEngine shows to the crypto provider.
class DsaOperations {
 public:
  /// The key last given to SetKey, as it was given.
  const DsaKey& GetKey() const { return key_; }
  Status SetKey(const DsaKey& key) {
    key_ = key;
    return engine_.SetKey(key_);
  }
  /// Until Reset, every call returns the key that was set or first generated.
  Status GenerateKey(int bits, DsaKey& out) {
    VM_TRY(engine_.CheckKeySize(bits));
    engine_.set_key_bits(bits);
    return engine_.GenerateKey(true, out);
  }
  void Reset() { engine_.Reset(); }

  /// Signs and verifies.
  const DsaEngine& engine() const { return engine_; }

 private:
  DsaEngine engine_;
  DsaKey key_;
};

}  // namespace vellumark
