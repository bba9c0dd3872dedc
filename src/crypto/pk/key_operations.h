#pragma once

#include "core/status.h"

namespace vellumark {

/// The face that an engine of one key shows to the crypto provider: the key as it was given, and
/// the engine that signs and verifies with it.
template <typename Engine, typename Key>
class KeyOperations {
 public:
  /// The key last given to SetKey, as it was given.
  const Key& GetKey() const { return key_; }
  Status SetKey(const Key& key) {
    key_ = key;
    return engine_.SetKey(key_);
  }
  /// Until Reset, every call returns the key that was set or first generated.
  Status GenerateKey(int bits, Key& out) {
    VM_TRY(engine_.CheckKeySize(bits));
    engine_.set_key_bits(bits);
    return engine_.GenerateKey(true, out);
  }
  void Reset() { engine_.Reset(); }

  const Engine& engine() const { return engine_; }

 private:
  Engine engine_;
  Key key_;
};

}  // namespace vellumark
