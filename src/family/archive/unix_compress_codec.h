#pragma once

#include <string_view>

#include "family/archive/archive_sink.h"

namespace vellumark {

class ArchiveBase;

/// The LZW of the Unix compress format (".Z"): a three-byte header, then codes of 9 to 16 bits,
/// least significant bit first, counted in groups of eight from where each width begins.
class UnixCompressCodec {
 public:
  /// Writes block mode with 16-bit codes and never a clear code. Errors are worded on `archive`.
  static Status Encode(ArchiveSink& source, ArchiveSink& destination, ArchiveBase& archive);
  /// A code that names no string yet, other than the one the next entry will hold, is corrupt
  /// data (kArchiveHeader).
  static Status Decode(ArchiveSink& source, ArchiveSink& destination, ArchiveBase& archive,
                       std::string_view output_name);
};

}  // namespace vellumark
