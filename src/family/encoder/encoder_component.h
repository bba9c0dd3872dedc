#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "core/configurable_object.h"
#include "core/data_stream.h"
#include "core/inline_string.h"
#include "family/family_events.h"
#include "family/streams/codec_stream.h"

namespace vellumark {

/// What a host hears of an encoder component: its errors, if the host raises them, and the
/// progress of reading the source.
class EncoderEventSink : public MessageEventSink {
 public:
  virtual void Progress(int /*percent*/) {}

 protected:
  ~EncoderEventSink() = default;
};

/// Encodes or decodes one piece of data a call in one of seventeen formats. The data comes from
/// a string, a file or the caller's stream and goes to one of the same three; a file target can be
/// a numbered series of part files. The targets in memory grow as the output needs.
class EncoderComponent : public ConfigurableObject,
                         public MessageEventSource<EncoderComponent, EncoderEventSink> {
 public:
  enum Format : int {
    kUUencode = 0,
    kBase64 = 1,
    kQuotedPrintable = 2,
    kUrl = 3,
    kJis = 4,
    kYenc = 5,
    kMd5 = 6,
    kSha1 = 7,
    kHex = 8,
    kHtml = 9,
    kHmac = 10,
    kUtf8 = 11,
    kUtf7 = 12,
    kBase32 = 13,
    kBase64Url = 14,
    kSha256 = 15,
    kPunycode = 16,
  };
  static constexpr int kDecode = 1;
  static constexpr int kEncode = 2;

  /// 1 decodes, 2 encodes; any other direction empties the last error text and does nothing. The
  /// last error text becomes the text of the result.
  Status Process(int direction);
  Status Config(const ConfigRequest& request) override;
  void SetURLUnreservedChars(std::string_view text) { url_unreserved_chars.Assign(text); }

  void FireProgress(int percent) {
    events_.Raise(GetCodePage(), [&](EncoderEventSink& sink) { sink.Progress(percent); });
  }

  // The members of the component, which a host sets before Process.
  uint16_t progress_step = 0;
  bool overwrite = false;
  bool check_uu_lines = false;
  int format = kUUencode;
  /// The size of a part file; 0 writes one file. Encoding into EncodedData sets it to 0.
  int64_t max_file_size = 0;
  /// The name in the UUencode begin line, and its permission digits (at most 15).
  ByteString file_name;
  ShortString file_mode{"644"};
  ByteString encoded_data;
  ByteString decoded_data;
  /// The digest formats write hexadecimal digits, upper case with uppercase_hex.
  bool encode_hash = true;
  bool uppercase_hex = false;
  ByteString hmac_key;
  /// A digest name, optionally followed by one separator and the number of bits to keep.
  ByteString hmac_algorithm{"SHA1"};
  bool use_modified_utf7 = false;
  bool base64_line_break = true;
  bool use_extended_hex_base32 = false;
  bool require_base64_chars = false;
  ByteString url_unreserved_chars;
  /// The caller's streams, borrowed and never closed.
  DataStream* input_stream = nullptr;
  DataStream* output_stream = nullptr;
  ByteString decoded_file;
  ByteString encoded_file;
  int part_counter() const { return part_counter_; }

 private:
  /// yEnc decoding whose DecodedFile ends in a separator or names a folder: the target is the
  /// header's name inside it, opened once the header is read.
  bool DecodesYencIntoFolder() const;
  /// The codec of the format, one way: the two switches of RunCodec.
  Status RunDecoder(CodecStream& in, CodecStream& out);
  Status RunEncoder(CodecStream& in, CodecStream& out, int64_t source_size);
  /// UUencode, in as many part files as MaxFileSize asks.
  Status RunUUEncode(CodecStream& in, CodecStream& out, int64_t source_size);
  /// HMAC by the algorithm that HMACAlgorithm begins with, and its length after a separator.
  Status RunHmac(CodecStream& in, CodecStream& out);

  Status OpenSource(bool decoding, std::unique_ptr<CodecStream>& source);
  Status OpenTarget(bool decoding, int64_t estimate, std::unique_ptr<CodecStream>& target);
  Status RunCodec(bool decoding, CodecStream& in, CodecStream& out, int64_t source_size);
  int64_t Estimate(bool decoding, int64_t size) const;
  void SetStreamModes(bool decoding, CodecStream& source, CodecStream& target) const;

  int part_counter_ = 0;
  /// The file that the source reads, if it reads one.
  ByteString source_file_;
};

}  // namespace vellumark
