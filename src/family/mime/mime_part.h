#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "core/data_stream.h"
#include "core/inline_string.h"
#include "core/mime/japanese_mime_text.h"
#include "family/mime/mime_header.h"

namespace vellumark {

/// One body part of a MIME message. Its data is its own (a file, a stream or bytes in memory) or,
/// after a decode, a located body: an offset and length in the decoded message, read again when
/// the data is asked for.
struct MimePart {
  /// Empties `headers` and writes the part's header block from its fields, each line ending in CR
  /// LF. With `charset_mode` 1 a name that is not ASCII is written in the Japanese form.
  void BuildHeaders(int charset_mode);
  bool HasLocatedBody() const { return body_offset >= 1 && body_length >= 1; }

  /// A MimeEncoding.
  int encoding = kMime7Bit;
  /// Exact for data of the part's own and after decoding; an estimate for a located body.
  int64_t size = 0;
  int64_t body_offset = 0;
  int64_t body_length = 0;
  ByteString content_type;
  ByteString content_id;
  ByteString content_type_parameters;
  ByteString content_disposition;
  ByteString content_disposition_parameters;
  /// The file that holds the data; after GetPartDataFile, the decoded data.
  ByteString data_file;
  ByteString data;
  JapaneseMimeText filename;
  JapaneseMimeText name;
  JapaneseMimeText headers;
  /// Borrowed.
  DataStream* input_stream = nullptr;
};

/// The parts of a message, owned, addressed by index.
class MimePartList {
 public:
  int count() const { return static_cast<int>(parts_.size()); }
  /// Deletes the parts from `count` on, or adds empty ones.
  void SetCount(int count);
  MimePart& operator[](int index) { return *parts_[static_cast<size_t>(index)]; }
  const MimePart& operator[](int index) const { return *parts_[static_cast<size_t>(index)]; }
  bool IsValidIndex(int index) const { return index >= 0 && index < count(); }

 private:
  std::vector<std::unique_ptr<MimePart>> parts_;
};

/// The Content-Transfer-Encoding name of a MimeEncoding; "unknown" for a number without one.
std::string_view TransferEncodingName(int encoding);

/// The content type of a file extension, with or without its leading '.', ASCII case-insensitive;
/// "application/binary" for one that is not in the table.
std::string_view ContentTypeForExtension(std::string_view extension);
/// For a file name whose extension is in the table, its content type and "base64" or
/// "quoted-printable"; otherwise both outputs stay as they were.
void ContentTypeForFileName(std::string_view file_name, ByteString& content_type,
                            ByteString& encoding_name);
/// The row of the table for an extension: its MimeEncoding and content type. False when none.
bool LookUpExtension(std::string_view extension, int& encoding, std::string_view& content_type);

}  // namespace vellumark
