#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string_view>

#include "core/data_stream.h"
#include "core/inline_string.h"
#include "core/mime/japanese_mime_text.h"
#include "family/mime/mime_header.h"

namespace vellumark {

/// A text of a part: one block of its own when it holds anything, nothing when it is empty, so that
/// a message of a great many short parts costs a pointer for each field that a part leaves empty.
class PartText {
 public:
  PartText() = default;
  PartText(std::string_view text) { Assign(text); }
  PartText(const PartText& other) { Assign(other.view()); }
  PartText(PartText&&) noexcept = default;
  PartText& operator=(const PartText& other) {
    if (this != &other) Assign(other.view());
    return *this;
  }
  PartText& operator=(PartText&&) noexcept = default;
  PartText& operator=(std::string_view text) {
    Assign(text);
    return *this;
  }
  PartText& operator=(const char* text) { return *this = std::string_view(text); }

  void Assign(std::string_view text);
  void Clear() { block_.reset(); }
  /// The text after the words of any charset in it are decoded to the code page.
  void SetDecoded(std::string_view text, int code_page);

  std::string_view view() const;
  operator std::string_view() const { return view(); }
  size_t size() const { return view().size(); }
  bool empty() const { return !block_; }
  const char* data() const { return view().data(); }
  bool EndsWith(std::string_view text) const { return view().ends_with(text); }
  friend bool operator==(const PartText& a, std::string_view b) { return a.view() == b; }

 private:
  /// The length as four bytes, then the text and a NUL.
  std::unique_ptr<char[]> block_;
};

/// The data of a part in memory, which may be large: a string of its own once it holds anything.
class PartData {
 public:
  PartData() = default;
  PartData(const PartData& other) { *this = other; }
  PartData(PartData&&) noexcept = default;
  PartData& operator=(const PartData& other);
  PartData& operator=(PartData&&) noexcept = default;

  void Assign(std::string_view data);
  void Clear() { data_.reset(); }
  /// The string to write the data into, made when there is none.
  ByteString& Buffer();

  std::string_view view() const { return data_ ? data_->view() : std::string_view(); }
  operator std::string_view() const { return view(); }
  size_t size() const { return view().size(); }
  bool empty() const { return view().empty(); }
  const char* begin() const { return view().data(); }
  const char* end() const { return view().data() + view().size(); }
  friend bool operator==(const PartData& a, std::string_view b) { return a.view() == b; }

 private:
  std::unique_ptr<ByteString> data_;
};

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
  PartText content_type;
  PartText content_id;
  PartText content_type_parameters;
  PartText content_disposition;
  PartText content_disposition_parameters;
  /// The file that holds the data; after GetPartDataFile, the decoded data.
  PartText data_file;
  PartData data;
  PartText filename;
  PartText name;
  PartText headers;
  /// Borrowed.
  DataStream* input_stream = nullptr;
};

/// The parts of a message, owned, addressed by index. A part stays where it is while parts are
/// added or removed after it.
class MimePartList {
 public:
  int count() const { return static_cast<int>(parts_.size()); }
  /// Deletes the parts from `count` on, or adds empty ones.
  void SetCount(int count);
  MimePart& operator[](int index) { return parts_[static_cast<size_t>(index)]; }
  const MimePart& operator[](int index) const { return parts_[static_cast<size_t>(index)]; }
  bool IsValidIndex(int index) const { return index >= 0 && index < count(); }

 private:
  std::deque<MimePart> parts_;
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
