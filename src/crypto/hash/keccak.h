#pragma once

#include <string_view>

#include "core/inline_string.h"
#include "crypto/wiped.h"

namespace vellumark {

/// The sponge of FIPS 202 over Keccak-f[1600].
class KeccakSponge {
 public:
  /// The first padding byte, which keeps the uses of the sponge apart.
  enum class Domain : uint8_t { kKeccak = 0x01, kSha3 = 0x06, kShake = 0x1F };

  /// The capacity is twice `security_bits`: 256 for both SHA3-256 and SHAKE256.
  KeccakSponge(size_t security_bits, Domain domain)
      : rate_(200 - security_bits / 4), domain_(domain) {}

  void Update(std::string_view data);
  /// Squeezes any number of bytes, then starts a new message.
  void Final(MutableByteSpan out);
  void Reset();

  size_t rate() const { return rate_; }
  void set_domain(Domain domain) { domain_ = domain; }

 private:
  void XorByte(size_t position, uint8_t byte);
  void Permute();

  WipedArray<uint64_t, 25> lanes_;
  size_t position_ = 0;
  size_t rate_;
  Domain domain_;
};

/// The extendable-output functions SHAKE128 and SHAKE256.
class Shake : public KeccakSponge {
 public:
  explicit Shake(size_t security_bits = 256) : KeccakSponge(security_bits, Domain::kShake) {}

  using KeccakSponge::Final;
  ByteString Final(size_t length);
};

}  // namespace vellumark
