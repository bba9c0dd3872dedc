#pragma once

#include <string_view>

#include "pdf/parser/data_stream.h"

namespace vellumark {

/// Bytes that a document keeps for itself: in memory or, given a folder, in a temporary file that
/// only its owner can read and that goes with the object.
class WorkingCopy {
 public:
  explicit WorkingCopy(ConfigurableObject* owner) : stream_(owner) {}
  WorkingCopy(const WorkingCopy&) = delete;
  WorkingCopy& operator=(const WorkingCopy&) = delete;
  ~WorkingCopy() { Discard(); }

  /// Empty, for reading and writing; kCannotCreateTempFile when the folder takes no file.
  Status Create(std::string_view folder);
  /// The same, but always in a file, of the system's temporary folder when `folder` is empty, and
  /// one whose name is removed at once: the bytes may be more than memory holds, and not even a
  /// crash leaves them behind.
  Status CreateUnnamed(std::string_view folder);
  /// Frees the bytes and leaves the stream closed.
  void Discard();
  PdfDataStream& stream() { return stream_; }

 private:
  PdfDataStream stream_;
  ByteString path_;
};

}  // namespace vellumark
