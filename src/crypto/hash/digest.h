#pragma once

#include <initializer_list>
#include <optional>
#include <string_view>
#include <variant>

#include "core/inline_string.h"
#include "crypto/errors.h"
#include "crypto/hash/keccak.h"
#include "crypto/hash/md.h"
#include "crypto/hash/sha.h"

namespace vellumark {

/// Only the listed values are valid: check a number from outside with Digest::GetDigestSize.
enum class DigestAlgorithm {
  kSha1,
  kMd5,
  kSha256,
  kSha224,
  kSha512,
  kSha512_224,
  kSha512_256,
  kSha384,
  kRipemd160,
  kMd4,
  kMd2,
  /// MD5, then SHA-1, of the same bytes, as TLS 1.0 and 1.1 sign them.
  kMd5Sha1,
  kSha3_224,
  kSha3_256,
  kSha3_384,
  kSha3_512,
  /// These two give 32 and 64 bytes; Shake gives any length.
  kShake128,
  kShake256,
};

/// What a digest and a MAC have in common.
class DigestInterface {
 public:
  virtual ~DigestInterface() = default;

  virtual void Update(std::string_view data) = 0;
  /// Returns the value for the bytes given so far and starts a new message.
  virtual ByteString Final() = 0;
  /// Drops the bytes given so far.
  virtual void Reset() = 0;

  /// The value for `data` alone.
  ByteString Compute(std::string_view data) {
    Reset();
    Update(data);
    return Final();
  }
};

/// A running message digest. It never allocates, and a copy continues on its own from the same
/// point of the message.
class Digest final : public DigestInterface {
 public:
  explicit Digest(DigestAlgorithm algorithm = DigestAlgorithm::kSha1) { Init(algorithm); }

  /// The digest of `data`, or of `pieces` one after the other.
  static ByteString Hash(DigestAlgorithm algorithm, std::string_view data);
  static ByteString Hash(DigestAlgorithm algorithm, std::initializer_list<std::string_view> pieces);

  /// Knows "SHA256" and "SHA-256" and their like, in any case; SHA-3 as "SHA3_256" or "SHA-3-256".
  static std::optional<DigestAlgorithm> FindByName(std::string_view name);
  /// In bytes; 0 for a value that is no DigestAlgorithm.
  static size_t GetDigestSize(DigestAlgorithm algorithm);

  void Init(DigestAlgorithm algorithm);
  /// kUnknownAlgorithm, and no change, for a name that FindByName does not know.
  Status InitByName(std::string_view name);
  /// Makes a SHA-3 digest pad as Keccak did before the standard, until the next Init.
  void SetKeccakPadding(bool on);

  void Update(std::string_view data) override;
  ByteString Final() override;
  void Reset() override;

  DigestAlgorithm algorithm() const { return algorithm_; }
  size_t size() const { return GetDigestSize(algorithm_); }
  size_t block_size() const;

 private:
  struct Md5Sha1 {
    static constexpr size_t kBlockSize = Md5::kBlockSize;
    void Update(std::string_view data);
    void Final(MutableByteSpan digest);

    Md5 md5;
    Sha1 sha1;
  };

  DigestAlgorithm algorithm_;
  /// In the order of DigestAlgorithm.
  std::variant<Sha1, Md5, Sha256, Sha224, Sha512, Sha512_224, Sha512_256, Sha384, Ripemd160, Md4,
               Md2, Md5Sha1, KeccakSponge>
      state_;
};

}  // namespace vellumark
