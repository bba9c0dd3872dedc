#pragma once

#include "core/inline_string.h"
#include "crypto/cipher/cipher_types.h"

namespace vellumark {

enum class HybridCipher { kAesCbc, kTripleDesCbc, kXor, kAesGcm };

/// kRipemd160 serves the MAC only.
enum class HybridHash { kSha1, kSha224, kSha256, kSha384, kSha512, kRipemd160 };

/// The choices of ECIES, on which sender and recipient must agree.
struct HybridSettings {
  HybridCipher cipher_mode = HybridCipher::kAesCbc;
  HybridHash kdf_hash = HybridHash::kSha1;
  HybridHash mac_hash = HybridHash::kSha1;
  /// Of the AES key.
  int key_bits = 256;
  /// 0 means the size of the HMAC. GCM takes its nonce from this key, by default 128 bits.
  int mac_key_bits = 0;
  PaddingMode padding = PaddingMode::kPkcs7;
  /// Whether the derivation counts from 1, as ANSI X9.63 does, or from 0.
  bool counter_starts_at_one = false;
  bool cofactor_mode = false;
  /// Binds the ephemeral point into the derivation and the length of `shared_info2` into the MAC.
  bool include_ephemeral = true;
  /// For the derivation and for the MAC.
  ByteString shared_info1;
  ByteString shared_info2;
  /// For CBC; empty means zeros.
  ByteString iv;
};

}  // namespace vellumark
