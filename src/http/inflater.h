#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "core/inline_string.h"

struct z_stream_s;

namespace vellumark {

/// One raw-deflate decoder (RFC 1951).
class Inflater {
 public:
  Inflater();
  ~Inflater();
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  /// Ends any stream under way and starts a new one; false when zlib refuses.
  bool Init();
  void End();
  /// Decodes from the front of `input` into `out`, removing what it took from `input`. Fails when
  /// the data is not deflate; running out of input is no failure.
  Status Inflate(std::string_view& input, char* out, size_t size, size_t& produced);
  /// The end of the deflate stream has been met.
  bool finished() const { return finished_; }

 private:
  std::unique_ptr<z_stream_s> stream_;
  bool started_ = false;
  bool finished_ = false;
};

/// Whether `data` holds a whole gzip header (RFC 1952 2.3); if so, `length` is its size.
bool IsGzipHeaderComplete(std::string_view data, size_t& length);
/// As IsGzipHeaderComplete, and the magic and method must be those of gzip with deflate.
/// kGzipHeader with "The GZIP header is invalid." otherwise.
Status ParseGzipHeader(std::string_view data, size_t& length);

/// Decodes a gzip or deflate content coding (RFC 9110 8.4.1) as it arrives. Deflate is the zlib
/// format there (RFC 1950); a body that lacks its header is taken as raw deflate, as some servers
/// send it.
class ContentDecoder {
 public:
  enum class Coding { kNone, kGzip, kDeflate };

  /// Forgets any stream under way.
  void Reset(Coding coding = Coding::kNone);
  Coding coding() const { return coding_; }
  /// Appends what `data` decodes to, no more than `limit` bytes (0 for no limit); once the limit
  /// is met nothing more is inflated. Fails with kGzipHeader or kHttpProtocol and the text to show.
  Status Decode(std::string_view data, size_t limit, ByteString& out, ByteString& error_text);

 private:
  Coding coding_ = Coding::kNone;
  Inflater inflater_;
  ByteString header_;
  bool header_done_ = false;
};

}  // namespace vellumark
