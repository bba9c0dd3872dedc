#pragma once

#include <string_view>

#include "crypto/hash/digest.h"

/// PBKDF2 of RFC 8018.
namespace vellumark::Pbkdf2 {

/// Sets `key` to `length` bytes derived with the HMAC of `algorithm`. Gives kOutOfRange for
/// `iterations` below 1 and kOutOfMemory for a key longer than 29 digests.
Status Derive(DigestAlgorithm algorithm, std::string_view password, std::string_view salt,
              int iterations, size_t length, ByteString& key);

}  // namespace vellumark::Pbkdf2
