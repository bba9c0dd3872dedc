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
/// Every digest, one row each: its name in the code, its size in bytes and the names it is known
/// by, the first being the one the library writes. MD5SHA1 is MD5, then SHA-1, of the same bytes,
/// as TLS 1.0 and 1.1 sign them. The two SHAKEs give 32 and 64 bytes here; Shake gives any length.
#define VELLUMARK_DIGESTS(X)                           \
  X(Sha1, 20, "SHA1", "SHA-1")                         \
  X(Md5, 16, "MD5")                                    \
  X(Sha256, 32, "SHA256", "SHA-256")                   \
  X(Sha224, 28, "SHA224", "SHA-224")                   \
  X(Sha512, 64, "SHA512", "SHA-512")                   \
  X(Sha512_224, 28, "SHA512/224", "SHA-512/224")       \
  X(Sha512_256, 32, "SHA512/256", "SHA-512/256")       \
  X(Sha384, 48, "SHA384", "SHA-384")                   \
  X(Ripemd160, 20, "RIPEMD160", "RIPEMD-160", "MD160") \
  X(Md4, 16, "MD4")                                    \
  X(Md2, 16, "MD2")                                    \
  X(Md5Sha1, 36, "MD5SHA1")                            \
  X(Sha3_224, 28, "SHA3_224", "SHA-3-224")             \
  X(Sha3_256, 32, "SHA3_256", "SHA-3-256")             \
  X(Sha3_384, 48, "SHA3_384", "SHA-3-384")             \
  X(Sha3_512, 64, "SHA3_512", "SHA-3-512")             \
  X(Shake128, 32, "SHAKE128")                          \
  X(Shake256, 64, "SHAKE256")

enum class DigestAlgorithm {
#define VELLUMARK_DIGEST_NAME(name, ...) k##name,
  VELLUMARK_DIGESTS(VELLUMARK_DIGEST_NAME)
#undef VELLUMARK_DIGEST_NAME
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
  /// The name the library writes, such as "SHA256"; "" for a value that is no digest.
  static std::string_view GetName(DigestAlgorithm algorithm);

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

/// The one-shot digest that stands for the operating system's own: "SHA1" (exactly; no other
/// spelling) gives the 20-byte SHA-1 of `data`. Any other name gives kPlatformHashUnsupported and
/// leaves `digest` alone. A key that the platform holds signs what this gives.
inline constexpr Status kPlatformHashUnsupported{-1};
Status PlatformHash(std::string_view data, std::string_view algorithm_name, ByteString& digest);

}  // namespace vellumark
