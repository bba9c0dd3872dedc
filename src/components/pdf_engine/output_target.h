#pragma once

#include "core/replacement_file.h"
#include "document/working_copy.h"

namespace vellumark {

/// Output that reaches its destination whole or not at all. Until Commit the destination is not
/// touched, so it may be the file that is being read. A file is written as a ReplacementFile: a
/// symbolic link, a FIFO or a socket at its name is refused, and a character device written to.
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
  };

  OutputTarget(ConfigurableObject* owner, Destination destination)
      : OwnedObject(owner), destination_(std::move(destination)), staging_(owner) {}
  OutputTarget(const OutputTarget&) = delete;
  OutputTarget& operator=(const OutputTarget&) = delete;
  ~OutputTarget() override;

  /// What goes to a stream waits in `temp_folder`, or without one in memory.
  Status Open(std::string_view temp_folder);
  /// Readable and seekable.
  PdfDataStream& writer() { return staging_.stream(); }
  /// The folder of the destination file while the output waits beside it; empty otherwise.
  std::string_view folder() const;
  Status Commit();

 private:
  Status CopyOut();
  Status ReplaceFile();

  Destination destination_;
  WorkingCopy staging_;
  /// The file beside the destination that is to take its name.
  ReplacementFile sibling_;
};

}  // namespace vellumark
