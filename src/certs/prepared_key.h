#pragma once

#include <memory>
#include <mutex>

#include "crypto/provider/crypto_provider.h"
#include "x509/asymmetric_key.h"

namespace vellumark {

/// An RSA private key made ready for its operations once, for a certificate and every copy of it:
/// the rings of its primes and its blinding pair, whose first use costs an inverse modulo n. A
/// server that copies its certificate into each connection so prepares its key only once.
class PreparedKey {
 public:
  /// Sets `provider` to the private RSA key `key`, sharing what an earlier call prepared for the
  /// same key. Providers so made may sign on separate threads: the blinding pair that they share
  /// takes a lock.
  Status LoadRsaKey(const AsymmetricKey& key, CryptoProvider& provider);

 private:
  std::mutex mutex_;
  /// Holds the key that it was prepared for, once it is.
  std::unique_ptr<const CryptoProvider> prepared_;
};

}  // namespace vellumark
