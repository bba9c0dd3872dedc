#pragma once

#include <string_view>

#include "core/inline_string.h"
#include "crypto/hash/digest.h"
#include "crypto/hash/hmac.h"

namespace vellumark {

/// The pseudo-random functions of SSL 3.0 and TLS 1.0 to 1.2, which turn a secret and a seed into
/// key material. Each fills `out` with exactly `length` bytes; the TLS forms take the label as
/// the head of the seed.
struct TlsPrf {
  /// P_hash of RFC 5246 section 5 over an HMAC already keyed with the secret; the HMAC is reset
  /// before each use and keeps its key.
  static void PHash(Hmac& keyed, std::string_view seed, size_t length, ByteString& out);
  /// RFC 2246 section 5: P_MD5 over the first half of the secret XOR P_SHA-1 over the second. For
  /// an odd length the two halves share the middle byte.
  static void PrfMd5Sha1(std::string_view secret, std::string_view seed, size_t length,
                         ByteString& out);
  /// The TLS 1.2 PRF of RFC 5246 section 5 with the suite's hash.
  static void PrfSha256(std::string_view secret, std::string_view seed, size_t length,
                        ByteString& out);
  static void PrfSha384(std::string_view secret, std::string_view seed, size_t length,
                        ByteString& out);
  /// RFC 6101 sections 6.1 and 6.2.2: MD5(secret + SHA1("A" + secret + seed)), then "BB", "CCC".
  static void Ssl3KeyDerive(std::string_view secret, std::string_view seed, size_t length,
                            ByteString& out);
};

}  // namespace vellumark
