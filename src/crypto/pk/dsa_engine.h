#pragma once

#include <string_view>

#include "crypto/pk/asymmetric_engine.h"
#include "crypto/pk/dsa_key.h"
#include "crypto/pk/key_operations.h"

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

/// DsaEngine's face to the crypto provider; its engine signs and verifies.
class DsaOperations : public KeyOperations<DsaEngine, DsaKey> {};

}  // namespace vellumark
