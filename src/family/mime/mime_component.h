#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "core/configurable_object.h"
#include "core/data_stream.h"
#include "core/inline_string.h"
#include "family/family_events.h"
#include "family/mime/mime_part.h"

namespace vellumark {

class CodecStream;

/// What a host hears of a MIME component's work. Error is for the host's use: the operations
/// report their errors by their result alone.
class MimeEventSink : public MessageEventSink {
 public:
  /// Once for every message header and every part header, as it is read. `index` is always 0.
  virtual void Header(int /*index*/, std::string_view /*field*/, std::string_view /*value*/) {}
  virtual void Progress(int /*percent*/) {}

 protected:
  ~MimeEventSink() = default;
};

/// Turns a MIME message (RFC 2045, 2046) into a list of body parts and back. Decoding keeps the
/// header block and locates each body part without decoding it; a part's data is transfer-decoded
/// only when it is asked for. Encoding writes a message, single-part or multipart, from parts
/// whose data comes from files, streams or memory.
///
/// The fields are the host's to set between operations; an event handler must leave them alone,
/// and an operation started from a handler is refused with kMimeBusy.
class MimeComponent : public ConfigurableObject,
                      public MessageEventSource<MimeComponent, MimeEventSink> {
 public:
  enum Operation : int {
    kDecode = 0,
    kDecodeFile = 1,
    kDecodeMessage = 2,
    kEncodeFile = 3,
    kEncodeMessage = 4,
    kReset = 5,
    kDecodeStream = 6,
    kEncodeStream = 7,
  };

  MimeComponent();

  /// Runs one Operation; any other number does nothing.
  Status Process(int operation);
  Status Config(const ConfigRequest& request) override;
  void FireProgress(int percent) {
    events_.Raise(GetCodePage(), [&](MimeEventSink& sink) { sink.Progress(percent); });
  }

  // The message header block, by index.
  int GetHeaderCount() const;
  /// The field name or the value (with its parameters) of header `index`; "" when there is none.
  ByteString GetHeaderField(int index) const;
  ByteString GetHeaderValue(int index) const;
  /// Keeps the first `count` headers, adding empty ones when there are fewer.
  void SetHeaderCount(int count);
  /// kOutOfRange for an index outside the headers.
  Status SetHeaderField(int index, std::string_view name);
  Status SetHeaderValue(int index, std::string_view value);
  Status CheckHeaderIndex(int index);

  // The parts. Each of these clears the last error first; a bad index gives kMimeBadPartIndex with
  // "Invalid PartIdx", or leaves that text alone where no code is returned.
  MimePartList& parts() { return parts_; }
  const MimePartList& parts() const { return parts_; }
  Status SetPartEncoding(int index, int encoding);
  Status SetPartContentType(int index, std::string_view content_type);
  Status SetPartName(int index, std::string_view name);
  Status SetPartContentDisposition(int index, std::string_view disposition);
  Status SetPartFilename(int index, std::string_view filename);
  int GetPartEncoding(int index);
  /// Empty for a bad index.
  std::string_view GetPartContentType(int index);
  /// Data from a file; an empty path detaches the file. kMimeFileNotFound when it cannot be read.
  Status SetPartFile(int index, std::string_view path);
  /// Data from memory, typed by its bytes unless the part is typed already.
  Status SetPartData(int index, std::string_view data);
  /// Reads `stream` to its end and keeps the bytes as the part's data.
  Status SetPartDataFromStream(int index, DataStream* stream);
  /// Data read from `stream`, borrowed, when the message is encoded.
  Status SetPartInputStream(int index, DataStream* stream);
  Status TypePartByFileName(int index, std::string_view file_name);

  /// The part's data decoded into a file, which is kept; `path` is empty after a failure.
  Status GetPartDataFile(int index, ByteString& path);
  /// The part's data decoded into memory, valid until the part changes.
  Status GetPartData(int index, std::string_view& data);
  /// The body as it stands in the message, still transfer-encoded.
  Status GetPartRawBody(int index, ByteString& out);

  /// Decodes a body in `encoding` from `in` to `out`. `error_text` receives a failure's text.
  static Status DecodeBody(int encoding, bool ignore_invalid_qp, CodecStream& in, CodecStream& out,
                           ByteString* error_text);
  /// The decoded size of `length` bytes in `encoding`, or -1 for an encoding above uuencode.
  static int64_t EstimateDecodedSize(int encoding, int64_t length);

  /// Each part costs some hundred bytes beside its text, however short it is in the message.
  /// No limit: parts take memory in proportion to the message, and a host sets one to suit.
  static constexpr int kDefaultMaxParts = 0;

  // Settings and message fields.
  /// MaxParts: decoding stops with kMimeTooManyParts at a part past it; 0 for no limit.
  int max_parts = kDefaultMaxParts;
  bool force_multipart = false;
  bool include_headers = false;
  bool space_around_boundary = false;
  bool require_version_header = false;
  bool ignore_invalid_qp_encoding = false;
  bool allow_missing_boundary = false;
  bool sanitize_filename = false;
  bool decode_message_headers = false;
  /// Without the leading "--".
  ByteString boundary;
  /// A file name for the file operations, the message text for the others.
  ByteString message;
  /// Header lines, each ended by CR LF.
  HeaderBlock message_headers;
  /// Without parameters.
  ByteString content_type;
  /// The text after the first ';' of the Content-Type.
  ByteString content_type_parameters;
  ByteString temp_file_path;
  ByteString charset;
  /// The first component of generated boundaries.
  ByteString boundary_prefix = "vellumark";
  /// Borrowed.
  DataStream* input_stream = nullptr;
  DataStream* output_stream = nullptr;

 private:
  /// Where the message of the last decode came from.
  enum class Source { kText, kFile, kStream };

  Status Run(int operation);
  void ResetMessage();

  // Decoding.
  Status Decode(int operation);
  void ReadMessageHeaders(CodecStream& source);
  Status WalkMessageHeaders();
  void TakeBoundary(std::string_view parameters);
  /// Makes the message a single part, typed as the message.
  MimePart& TakeSinglePart();
  bool IsBoundaryLine(std::string_view line, bool& closing) const;
  Status ScanBoundaries(CodecStream& source);
  Status ParsePartHeaders(MimePart& part);
  void SetSingleBody(CodecStream& source);
  void ClosePart(MimePart& part, int64_t start, int64_t count, int64_t trailing);
  /// A reader over the located body of part `index`; the temporary files are the caller's to
  /// delete, `raw_file` and then `decoded_file`.
  Status OpenPartBody(std::unique_ptr<CodecStream>& reader, ByteString& raw_file,
                      ByteString& decoded_file, int index);

  // Encoding.
  Status Encode(int operation);
  Status GenerateBoundary();
  void BuildMessageHeaders();
  Status WriteParts(CodecStream& target, std::string_view source_message);
  Status WritePart(CodecStream& target, int index, bool multipart, std::string_view source_message);
  void FetchLocatedBody(MimePart& part, std::string_view source_message);
  size_t EstimateMessageSize() const;

  Status CheckPartIndex(int index);
  /// One field of a part changed, and its headers written again.
  template <typename Change>
  Status ChangePart(int index, const Change& change) {
    VM_TRY(CheckPartIndex(index));
    change(parts_[index]);
    parts_[index].BuildHeaders(charset_mode());
    return Status::Ok();
  }
  /// The typing of a part whose data changes: encoding 0 and no content type.
  void ClearTyping(MimePart& part, bool with_names);
  void TypePartByContent(MimePart& part);

  static void OnCodecProgress(ConfigurableObject* owner, int percent);
  void FireHeader(std::string_view field, std::string_view value);

  int busy_operation_ = 0;
  Source decode_source_ = Source::kText;
  int boundary_counter_ = 0;
  int encoding_part_index_ = 0;
  MimePartList parts_;
};

}  // namespace vellumark
