#pragma once

#include <string_view>

#include "core/inline_string.h"

namespace vellumark {

/// Bytes that arrive at the end and leave from the front. Memory moves only after much has been
/// consumed, so taking small pieces is cheap.
class ByteQueue {
 public:
  /// The bytes not consumed yet, valid until the next change.
  std::string_view view() const { return bytes_.view().substr(offset_); }
  size_t size() const { return bytes_.size() - offset_; }
  bool empty() const { return size() == 0; }

  void Append(std::string_view data) { bytes_.Append(data); }
  /// Drops up to `count` bytes from the front.
  void Consume(size_t count);
  /// A position in view(), or -1.
  int Find(std::string_view pattern, size_t start = 0) const;
  void Clear();

 private:
  ByteString bytes_;
  size_t offset_ = 0;
};

}  // namespace vellumark
