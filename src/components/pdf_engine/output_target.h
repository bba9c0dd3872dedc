#pragma once

#include "core/replacement_file.h"
#include "document/working_copy.h"

namespace vellumark {

/// Output that reaches its destination whole or not at all. Until Commit the destination is not
/// touched, so it may be the file that is being read. A file is written as a ReplacementFile: a
/// symbolic link, a FIFO or a socket at its name is refused, and a character device written to
/// in place, which cannot take its bytes whole: it gets them in pieces, and an output that fails
/// midway leaves there what it had written.
class OutputTarget : public OwnedObject {
 public:
  /// The first of the three that is set counts.
  struct Destination {
    DataStream* stream;
    ByteString file;
    ByteString& data;
    bool close_stream = true;
    /// Off: a file that exists at Commit, made by whoever, is never replaced.
    bool overwrite = true;
    /// The writer only appends, never reads back or seeks: a character device takes the bytes as
    /// they are written rather than after the whole output waited in a temporary file.
    bool sequential = false;
  };

  OutputTarget(ConfigurableObject* owner, Destination destination)
      : OwnedObject(owner), destination_(std::move(destination)), staging_(owner), device_(owner) {}
  OutputTarget(const OutputTarget&) = delete;
  OutputTarget& operator=(const OutputTarget&) = delete;
  ~OutputTarget() override;

  /// What goes to a stream waits in `temp_folder`, or without one in memory; what goes to a
  /// device that is not written in order waits in `temp_folder`, or without one in TMPDIR.
  Status Open(std::string_view temp_folder);
  /// Readable and seekable, but for a device written in order.
  PdfDataStream& writer() { return streaming_ ? device_ : staging_.stream(); }
  /// The folder of the destination file while the output waits beside it; empty otherwise.
  std::string_view folder() const;
  Status Commit();

 private:
  Status OpenDevice(std::string_view temp_folder);
  Status CopyOut();
  Status ReplaceFile();

  Destination destination_;
  WorkingCopy staging_;
  /// A character device at the destination, open from Open on.
  PdfDataStream device_;
  /// The device is the writer.
  bool streaming_ = false;
  /// The file beside the destination that is to take its name.
  ReplacementFile sibling_;
};

}  // namespace vellumark
