#pragma once

#include <memory>
#include <string_view>

#include "core/inline_string.h"

struct z_stream_s;

namespace vellumark {

/// One deflate stream and one inflate stream, each of which continues from call to call until End.
class ZlibCodec {
 public:
  struct Options {
    int level = 1;
    /// Deflate ends the stream, in place of flushing it for more data to follow.
    bool finish = false;
    /// RFC 1951 alone, without the header and checksum of RFC 1950.
    bool raw = false;
  };

  ZlibCodec();
  explicit ZlibCodec(Options options);
  ~ZlibCodec();

  /// Both append to `out` all that `data` yields, so input that is cut short is no failure. Corrupt
  /// data gives kZlibData, and a result too long for a string kOutOfMemory.
  Status Deflate(std::string_view data, StringBase& out);
  Status Inflate(std::string_view data, StringBase& out);
  /// As Deflate, but flushes nothing before the `last` part, which ends the stream.
  Status DeflatePart(std::string_view data, bool last, StringBase& out);
  /// Whether Inflate has met the end of its stream.
  bool InflateEnded();
  void End();

 private:
  Status StartDeflater();

  Options options_;
  std::unique_ptr<z_stream_s> deflater_;
  std::unique_ptr<z_stream_s> inflater_;
};

}  // namespace vellumark
