#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

namespace vellumark::family {

/// A host's stream, declared in stream.h.
class Stream;

/// What a host hears of an encoder's work: how much of the source it has read.
class EncoderEvents {
 public:
  /// In steps of the progress step, from 0 to 100.
  virtual void Progress(int /*percent*/) {}

 protected:
  ~EncoderEvents() = default;
};

/// Encodes or decodes one piece of data a call, in one of seventeen formats. The decoded side is
/// `decoded_data()` or the file `decoded_file()`, the encoded side `encoded_data()` or the file
/// `encoded_file()`: a file is used when its name is set. A host's input stream, when set, is the
/// source of both operations, and its output stream their target, in place of file and memory. An
/// encoded file whose name holds "?" characters is written as numbered part files of
/// `max_file_size` bytes.
///
/// Every operation that can fail returns 0 or an error code, and leaves its text in
/// `last_error()`; running out of memory throws std::bad_alloc. An object is for one thread at
/// a time.
class __attribute__((visibility("default"))) EncoderComponent {
 public:
  enum class Format : int {
    kUUencode = 0,
    kBase64 = 1,
    kQuotedPrintable = 2,
    kUrl = 3,
    /// Shift_JIS to ISO-2022-JP and back.
    kJis = 4,
    kYenc = 5,
    kMd5 = 6,
    kSha1 = 7,
    kHex = 8,
    kHtml = 9,
    kHmac = 10,
    /// From the code page of the "CodePage" setting to UTF-8; decoding does nothing.
    kUtf8 = 11,
    kUtf7 = 12,
    kBase32 = 13,
    kBase64Url = 14,
    kSha256 = 15,
    kPunycode = 16,
  };

  EncoderComponent();
  EncoderComponent(const EncoderComponent&) = delete;
  EncoderComponent& operator=(const EncoderComponent&) = delete;
  ~EncoderComponent();

  /// From the decoded side to the encoded side. A digest or HMAC writes the digest.
  [[nodiscard]] int Encode();
  /// From the encoded side to the decoded side; 19 for a digest or HMAC, which cannot be undone.
  [[nodiscard]] int Decode();

  /// Carries out one setting, "Name=value", or asks for one, "Name"; the answer to a question is
  /// then `config_answer()`. The settings are MaxFileSize, HMACKey, HMACAlgorithm (a digest name
  /// such as "SHA-256", optionally followed by one separator and the number of bits to keep),
  /// UseModifiedUTF7, Base64LineBreak, UseExtendedHexBase32, RequireBase64Chars,
  /// URLUnreservedChars, EncodeHash and CodePage.
  [[nodiscard]] int Config(std::string_view statement);
  std::string_view config_answer() const;
  std::string_view last_error() const;
  /// Borrowed; null hears nothing.
  void set_events(EncoderEvents* events);

  void set_format(Format format);
  Format format() const;
  /// The texts that these give stay valid until the next call that changes the component.
  void SetDecodedData(std::string_view data);
  std::string_view decoded_data() const;
  void SetEncodedData(std::string_view data);
  std::string_view encoded_data() const;
  /// UUencode and yEnc decoding set the decoded file to the name their data carries (the part
  /// after its last '/' or '\'), inside the folder given when the name given ends with a
  /// separator or, for yEnc, names a folder; the data is written there, never through a link.
  void SetDecodedFile(std::string_view path);
  std::string_view decoded_file() const;
  void SetEncodedFile(std::string_view path);
  std::string_view encoded_file() const;
  /// Borrowed, never closed, and read to its end or written from where it stands; null goes back
  /// to the files and memory.
  void set_input_stream(Stream* stream);
  void set_output_stream(Stream* stream);
  /// The name and the octal permission digits (at most 15) of the UUencode begin line.
  void SetFileName(std::string_view name);
  std::string_view file_name() const;
  void SetFileMode(std::string_view mode);
  std::string_view file_mode() const;
  /// The size of a part file; 0, the default, writes one file.
  void set_max_file_size(int64_t size);
  int64_t max_file_size() const;
  /// Whether an existing file may be replaced; false by default.
  void set_overwrite(bool overwrite);
  bool overwrite() const;
  /// Upper-case hexadecimal digits for the digests and the hexadecimal format.
  void set_uppercase_hex(bool upper);
  bool uppercase_hex() const;
  /// Skip the UUencoded lines whose length differs from what their count byte says.
  void set_check_uu_lines(bool check);
  bool check_uu_lines() const;
  /// Percentage points between progress events; 0, the default, raises none.
  void set_progress_step(int step);
  int progress_step() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vellumark::family
