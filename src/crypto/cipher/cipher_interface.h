#pragma once

#include <memory>

#include "core/inline_string.h"
#include "crypto/cipher/block_cipher.h"
#include "crypto/errors.h"

namespace vellumark {

/// A keyed algorithm in its mode, as SymmetricCipher drives it.
class CipherInterface {
 public:
  virtual ~CipherInterface() = default;

  /// How many of `available` bytes a call that is not the final one can take.
  virtual size_t Usable(size_t available) const { return available; }
  /// Appends to `out`, which `in` does not point into.
  virtual Status Process(ByteSpan in, StringBase& out, bool final) = 0;
  /// A copy that goes on with the message by itself from the same point, or null for a cipher
  /// whose running state is not copied: the authenticated ones and XTS.
  virtual std::unique_ptr<CipherInterface> Clone() const { return nullptr; }
};

/// A cipher that also authenticates. It serves one message.
class AeadCipher : public CipherInterface {
 public:
  /// The whole tag, after the final Process.
  virtual Block128 Finish() = 0;
};

/// A cipher that XORs the data with a stream that it makes block by block. What one call leaves of
/// a block serves the next.
class Keystream : public CipherInterface {
 public:
  /// `out` must not overlap `in`.
  void Apply(ByteSpan in, uint8_t* out);
  Status Process(ByteSpan in, StringBase& out, bool final) override;

 protected:
  explicit Keystream(size_t block_size) : block_(block_size, '\0') {}
  /// Drops what is left of the current block, for a stream that starts again.
  void Restart() { unused_ = 0; }

  /// Writes the next `count` blocks of the stream.
  virtual void Generate(uint8_t* out, size_t count) = 0;
  /// XORs `in` with the next `count` blocks of the stream into `out`, which does not overlap it.
  /// A cipher whose kernels can do both at once overrides it.
  virtual void XorBlocks(const uint8_t* in, uint8_t* out, size_t count);

 private:
  WipedByteString block_;
  size_t unused_ = 0;
};

/// Work that takes two passes goes in batches of this many bytes, which stay in the cache.
inline constexpr size_t kCipherBatchSize = 2048;

}  // namespace vellumark
