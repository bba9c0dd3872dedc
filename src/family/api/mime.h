#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace vellumark::family {

/// A host's stream, declared in stream.h.
class Stream;

/// What a host hears of a MIME component's work.
class MimeEvents {
 public:
  /// Once for every message header and every part header, as decoding reads it.
  virtual void Header(std::string_view /*field*/, std::string_view /*value*/) {}
  /// From 0 to 100 over the message read or written.
  virtual void Progress(int /*percent*/) {}

 protected:
  ~MimeEvents() = default;
};

/// Turns a MIME message (RFC 2045, 2046) into a list of body parts and back. Decoding keeps the
/// header block and locates each part without decoding it; a part's data is transfer-decoded only
/// when GetPartData or GetPartDataFile asks for it, from the message, which must stay as it was
/// until then. Encoding writes a message, single-part or multipart, from parts whose data comes
/// from files or memory.
///
/// Every operation that can fail returns 0 or an error code, and leaves its text in
/// `last_error()`; running out of memory throws std::bad_alloc. An object is for one thread at
/// a time.
class __attribute__((visibility("default"))) MimeComponent {
 public:
  enum class Operation : int {
    /// Decodes the file that the message names.
    kDecodeFile = 1,
    /// Decodes the message text.
    kDecodeMessage = 2,
    /// Writes the message into the file that the message names.
    kEncodeFile = 3,
    /// Replaces the message text by the message written.
    kEncodeMessage = 4,
    /// Empties the message, its headers and its parts; the settings and the streams stay.
    kReset = 5,
    /// Decodes what the input stream holds from where it stands. The parts' data is fetched from
    /// the stream again when it is asked for, so the stream must stay and be able to move.
    kDecodeStream = 6,
    /// Writes the message into the output stream.
    kEncodeStream = 7,
  };

  /// The Content-Transfer-Encoding of a part.
  enum class Encoding : int {
    k7Bit = 0,
    kQuotedPrintable = 1,
    kBase64 = 2,
    k8Bit = 3,
    kBinary = 4,
    /// Decoded as such; encoding writes the headers and no body.
    kUuencode = 5,
    /// A Content-Transfer-Encoding of "unknown", and one that names none of the others: their
    /// data is empty, and GetPartRawBody gives the body.
    kUnknown = 6,
    kUnrecognised = 7,
  };

  /// The fields of a part as they stand.
  struct Part {
    Encoding encoding = Encoding::k7Bit;
    /// Exact for data of the part's own and once decoded; an estimate for a part not yet decoded.
    int64_t size = 0;
    std::string content_type;
    std::string content_type_parameters;
    std::string content_id;
    std::string content_disposition;
    std::string content_disposition_parameters;
    std::string name;
    std::string filename;
    /// The file that holds the data; after GetPartDataFile, the decoded data.
    std::string data_file;
    /// The header block of the part, each line ended by CR LF.
    std::string headers;
  };

  MimeComponent();
  MimeComponent(const MimeComponent&) = delete;
  MimeComponent& operator=(const MimeComponent&) = delete;
  ~MimeComponent();

  [[nodiscard]] int Process(Operation operation);

  /// Settings, as "Name=value" or, for a question, "Name" with the answer in `config_answer()`:
  /// TempFilePath, IncludeHeaders, SpaceAroundBoundary, RequireVersionHeader,
  /// IgnoreInvalidQPEncoding, SanitizeFilename, Charset, DecodeMessageHeaders,
  /// AllowMissingBoundary, CodePage and CharsetMode; MaxParts, the parts a decoded message may
  /// hold (0, no limit, unless set), past which decoding fails with 287, "The message
  /// holds more than N parts, the MaxParts setting.", keeping the parts before it.
  [[nodiscard]] int Config(std::string_view statement);
  std::string_view config_answer() const;
  std::string_view last_error() const;
  /// Borrowed; null hears nothing.
  void set_events(MimeEvents* events);

  /// The message text, or the name of its file for the file operations. The texts that these give
  /// stay valid until the next call that changes the component.
  void SetMessage(std::string_view message);
  std::string_view message() const;
  /// The header block, each line ended by CR LF. When it is set, decoding reads the message as a
  /// body alone.
  void SetMessageHeaders(std::string_view headers);
  std::string_view message_headers() const;
  /// Without the leading "--"; encoding makes one when it is empty.
  void SetBoundary(std::string_view boundary);
  std::string_view boundary() const;
  /// The message's Content-Type without its parameters, and the parameters.
  void SetContentType(std::string_view content_type);
  std::string_view content_type() const;
  void SetContentTypeParameters(std::string_view parameters);
  std::string_view content_type_parameters() const;
  /// Borrowed and never closed; null forgets the stream.
  void set_input_stream(Stream* stream);
  void set_output_stream(Stream* stream);
  /// Encode a single part as a multipart body too.
  void set_force_multipart(bool force);
  bool force_multipart() const;

  /// The message headers by index; an empty text for an index out of range.
  int header_count() const;
  std::string header_field(int index) const;
  std::string header_value(int index) const;
  /// Keeps the first `count` headers, adding empty ones when there are fewer.
  void SetHeaderCount(int count);
  [[nodiscard]] int SetHeaderField(int index, std::string_view name);
  [[nodiscard]] int SetHeaderValue(int index, std::string_view value);

  int part_count() const;
  /// Keeps the first `count` parts, adding empty ones when there are fewer.
  void SetPartCount(int count);
  /// The fields of part `index`, empty for an index out of range.
  Part part(int index) const;
  /// Each setter writes the part's headers again; 280 for an index out of range.
  [[nodiscard]] int SetPartEncoding(int index, Encoding encoding);
  [[nodiscard]] int SetPartContentType(int index, std::string_view content_type);
  [[nodiscard]] int SetPartName(int index, std::string_view name);
  [[nodiscard]] int SetPartContentDisposition(int index, std::string_view disposition);
  [[nodiscard]] int SetPartFilename(int index, std::string_view filename);
  /// Data from a file, typed by its extension unless the part is typed already; an empty path
  /// detaches the file. 283 when the file cannot be read.
  [[nodiscard]] int SetPartFile(int index, std::string_view path);
  /// Data from memory, typed by its bytes unless the part is typed already.
  [[nodiscard]] int SetPartData(int index, std::string_view data);
  /// Data read from the stream, borrowed, when the message is encoded; null forgets it. 280 for an
  /// index out of range.
  [[nodiscard]] int SetPartInputStream(int index, Stream* stream);
  /// The part's data, transfer-decoded.
  [[nodiscard]] int GetPartData(int index, std::string& data);
  /// The part's data decoded into a new file in the TempFilePath folder, which stays; `path` is
  /// empty after a failure.
  [[nodiscard]] int GetPartDataFile(int index, std::string& path);
  /// The body as it stands in the message, still transfer-encoded.
  [[nodiscard]] int GetPartRawBody(int index, std::string& body);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vellumark::family
