#pragma once

#include <cstdint>
#include <string_view>

#include "core/inline_string.h"

namespace vellumark {

/// Collects the whole content of a stream, and keeps its storage from one use to the next.
class ByteBuffer {
 public:
  explicit ByteBuffer(size_t reset_size = 256) { SetResetSize(reset_size); }

  std::string_view view() const { return bytes_; }
  size_t size() const { return bytes_.size(); }

  void Assign(std::string_view data) { bytes_.Assign(data); }
  /// Makes room for `extra` more bytes, with a quarter again as much, so that appends a byte at a
  /// time stay linear.
  void EnsureCapacity(size_t extra);
  void Append(std::string_view data) {
    EnsureCapacity(data.size());
    bytes_.Append(data);
  }
  void AppendByte(char c) {
    EnsureCapacity(1);
    bytes_.AppendChar(c);
  }
  /// Replaces the occurrences from `start` on.
  void ReplaceAll(std::string_view find, std::string_view replacement, size_t start = 0);
  void Truncate(size_t size);
  /// Takes out the bytes from `start` to `end`; a range past the used bytes is clipped to them.
  void RemoveRange(size_t start, size_t end);

  /// Big-endian. Bytes beyond the end read as 0 and are not written.
  uint32_t GetUInt32BE(size_t offset) const;
  void PutUInt32BE(size_t offset, uint32_t value);

  /// Empties the buffer and keeps its storage.
  void Clear() { bytes_.Resize(0); }
  /// Empties the buffer and brings its storage back to the reset size.
  void Reset();
  void SetResetSize(size_t size);

 private:
  ByteString bytes_;
  size_t reset_size_ = 0;
};

}  // namespace vellumark
