#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "core/inline_string.h"

struct z_stream_s;

namespace vellumark {

/// One raw-deflate decoder (RFC 1951) that hands back what it did not use, so that a caller can
/// read the trailer of a framing that follows the deflate stream.
class Inflater {
 public:
  Inflater();
  ~Inflater();
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  /// Ends any stream under way and starts a new one; false when zlib refuses.
  bool Init();
  void End();
  /// Decodes from the front of `input` into `out`, removing what it took from `input`.
  /// kZlibData when the data is not deflate; running out of input is no failure.
  Status Inflate(std::string_view& input, char* out, size_t size, size_t& produced);
  /// The end of the deflate stream has been met.
  bool finished() const { return finished_; }

 private:
  std::unique_ptr<z_stream_s> stream_;
  bool started_ = false;
  bool finished_ = false;
};

}  // namespace vellumark
