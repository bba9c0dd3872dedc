#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "pdf/file.h"

namespace vellumark {

class SpoolFile;

/// Where a document's attachments keep the files that they capture (EmbeddedFile::CaptureFile):
/// each capture in a span of its own of a temporary file without a name, so that however many
/// there are, they hold one descriptor. A span lives while a capture or a stream of the document
/// reads it, and then gives its room back; a capture that fails gives back what it wrote, and
/// leaves every other span whole. After a fork, neither process writes to a file of the spool
/// again, nor frees a span of it, since the other may still read it: each starts a file of its
/// own.
class CaptureSpool {
 public:
  /// One capture as it is written, at the end of the spool's file. Unless it is committed, what
  /// it wrote is given back when it ends.
  class Writer {
   public:
    Writer() = default;
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;
    ~Writer();

    /// Takes the bytes from the start of the capture; an error text names the system's reason.
    PdfDataStream& stream() { return stream_; }
    /// The bytes written so far, as a stream that reads them from `offset` and keeps the span;
    /// `length` is their count.
    Status Commit(std::shared_ptr<PdfDataStream>& out, int64_t& offset, int64_t& length);

   private:
    friend class CaptureSpool;

    std::shared_ptr<SpoolFile> file_;
    PdfDataStream stream_;
    int64_t start_ = 0;
  };

  /// Starts a capture in `folder`, in the file where the last one went while that is of the same
  /// folder and of this process alone, else in a new file.
  Status Begin(std::string_view folder, ConfigurableObject* owner, Writer& out);
  /// Closes every file, which the streams that still read one then find closed.
  void Close();

 private:
  std::shared_ptr<SpoolFile> file_;
  std::vector<std::weak_ptr<SpoolFile>> files_;
};

}  // namespace vellumark
