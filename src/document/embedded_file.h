#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "core/date_time.h"
#include "document/capture_spool.h"
#include "pdf/file.h"

namespace vellumark {

/// One attachment of a document. Texts are UTF-8.
class EmbeddedFile : public OwnedObject {
 public:
  using OwnedObject::OwnedObject;

  // The source of the attachment's bytes: a stream comes before a file, and that before data.

  /// Borrowed. The save reads it from its position to its end, and closes it.
  void SetDataStream(DataStream* source);
  void SetFileName(std::string_view path);
  void SetData(ByteString data);
  const ByteString& file_name() const { return file_name_; }
  /// Makes the bytes that the file at `path` holds now the source, so that the file may change or
  /// go before the save: they are deflated a piece at a time into a span of the document's spool
  /// in `folder`, and their size, checksum and time noted, so that no size costs memory and no
  /// count costs descriptors. A capture that fails leaves no span, and the attachment's source its
  /// name. A file that cannot be opened stays the source by its name, and fails the save that
  /// reads it; it is closed before this returns. A stream, which comes first, leaves nothing to do.
  Status CaptureFile(std::string_view path, std::string_view folder, CaptureSpool& spool);
  /// What CaptureFile made, while it is the source: the zlib stream (RFC 1950) of the bytes in a
  /// file, from an offset and of a length.
  std::shared_ptr<PdfDataStream> captured() const { return data_stream_ ? nullptr : captured_; }
  int64_t captured_offset() const { return captured_offset_; }
  int64_t captured_length() const { return captured_length_; }
  /// When the source file was last changed: as CaptureFile found it, or as the file is now.
  std::optional<DateTime> SourceModified() const;

  /// Reads the source, and notes its size and checksum.
  Status LoadData(ByteString& out);
  /// Writes the bytes of the source, those that CaptureFile took a piece at a time.
  Status WriteSource(PdfDataStream& out);
  /// Closes a source that was never read.
  void CloseDataStream();
  /// Lets go of what CaptureFile made, which a stream of the document may still read; the last
  /// to let go gives its room back.
  void DropCapture();
  /// Writes the bytes that the document holds, as they are inflated, so that a file or stream
  /// may take more than memory would; kUnsupportedFilter unless they are plain or deflated. Bytes
  /// that `out` will hold in memory are held to the budget of the document's file.
  Status ExtractTo(PdfDataStream& out, bool held_in_memory = false) const;

  /// The key in the name tree. Empty it to have the attachment filed under a new name.
  ByteString tree_key;
  /// F and UF of the file specification.
  ByteString file_spec_string;
  ByteString unicode_file_name;
  ByteString description;
  /// The MIME type.
  ByteString subtype;
  ByteString af_relationship;
  DateTime creation_date;
  DateTime mod_date;
  /// MD5 of the bytes.
  ByteString check_sum;
  /// -1 when the document does not say.
  int64_t size = 0;
  /// The next save writes the attachment.
  bool changed = false;
  /// It also replaces the bytes that the document holds.
  bool has_new_source = false;

  /// Null until the attachment is in the document.
  PdfDictionary* file_spec = nullptr;
  PdfStream* stream = nullptr;
  PdfArray* names_array = nullptr;

 private:
  DataStream* data_stream_ = nullptr;
  Status source_status_;
  ByteString file_name_;
  ByteString data_;
  std::shared_ptr<PdfDataStream> captured_;
  int64_t captured_offset_ = 0;
  int64_t captured_length_ = 0;
  std::optional<DateTime> captured_modified_;
};

}  // namespace vellumark
