#pragma once

#include "crypto/pk/key_operations.h"
#include "crypto/pk/rsa_engine.h"

namespace vellumark {

/// RsaEngine's face to the crypto provider; its engine signs, verifies, encrypts and decrypts.
class RsaOperations : public KeyOperations<RsaEngine, RsaKey> {
 public:
  static Status CompleteKey(RsaKey& key) { return key.CompleteCrt(); }
};

}  // namespace vellumark
