#pragma once

#include "crypto/pk/rsa_engine.h"

namespace vellumark {

/// The face that RsaEngine shows to the crypto provider.
class RsaOperations {
 public:
  /// The key last given to SetKey, as it was given.
  const RsaKey& GetKey() const { return key_; }
  Status SetKey(const RsaKey& key) {
    key_ = key;
    return engine_.SetKey(key_);
  }
  /// Until Reset, every call returns the key that was set or first generated.
  Status GenerateKey(int bits, RsaKey& out) {
    VM_TRY(engine_.CheckKeySize(bits));
    engine_.set_key_bits(bits);
    return engine_.GenerateKey(true, out);
  }
  void Reset() { engine_.Reset(); }
  static Status CompleteKey(RsaKey& key) { return key.CompleteCrt(); }

  /// Signs, verifies, encrypts and decrypts.
  const RsaEngine& engine() const { return engine_; }

 private:
  RsaEngine engine_;
  RsaKey key_;
};

}  // namespace vellumark
