#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "core/inflater.h"
#include "core/inline_string.h"

namespace vellumark {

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
