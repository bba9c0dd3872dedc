#pragma once

#include <cstdint>
#include <string_view>

#include "core/inline_string.h"
#include "family/streams/codec_stream.h"

namespace vellumark {

/// The coding functions of the encoder and MIME components. Each moves the bytes of one stream
/// into another and keeps no state between calls; it returns 0, a code of ErrorText's table, a
/// pending stream error or the code of a service it calls. A codec sets the input's active flag
/// while it works and clears it when it ends with an error; what it wrote before a failure stays.
///
/// Unless a codec says otherwise, it ends by taking the input's pending error, then the output's.
class EncoderCodecs {
 public:
  /// UUencode (the classic uuencode line format). `parts` above 0 splits the output into part
  /// files of about `max_part_size` bytes, each framed by a header and a trailer line.
  static Status UUEncode(CodecStream& in, CodecStream& out, std::string_view file_name,
                         std::string_view mode, uint16_t parts, int64_t max_part_size);
  /// Decodes the first block from its begin line to "end". The name in the begin line is reduced
  /// to its file-name part, so that no folder it names is ever written. `decoded_file`, when empty,
  /// receives that name, and one ending in a separator gets it appended; unless `no_open`, the
  /// output is opened under that path (the name alone when `decoded_file` is null).
  static Status UUDecode(CodecStream& in, CodecStream& out, ByteString* decoded_file,
                         ByteString* file_name, bool check_lines, ShortString& mode, bool no_open);

  /// RFC 4648: lines of 72 characters, broken by CR LF when `line_breaks` is set; the URL-safe
  /// alphabet writes neither padding nor line breaks.
  static Status Base64Encode(CodecStream& in, CodecStream& out, int64_t max_part_size,
                             bool line_breaks, bool pad, bool url_safe);
  /// Skips blanks; `strict` refuses any other byte outside the alphabet with
  /// kCodecBase64Character.
  static Status Base64Decode(CodecStream& in, CodecStream& out, bool strict, bool url_safe);
  /// RFC 4648 base32 or, with `extended_hex`, base32hex; no line breaks.
  static Status Base32Encode(CodecStream& in, CodecStream& out, int64_t max_part_size,
                             bool extended_hex);
  static Status Base32Decode(CodecStream& in, CodecStream& out, bool extended_hex);

  /// RFC 2045 quoted-printable, with soft line breaks before column 76.
  static Status QPEncode(CodecStream& in, CodecStream& out, int64_t max_part_size);
  /// kFailed for an "=" that is followed by no two hexadecimal digits, unless
  /// `keep_bad_escapes` writes such an escape as it stands.
  static Status QPDecode(CodecStream& in, CodecStream& out, bool keep_bad_escapes);

  /// Percent-encoding of everything but the unreserved characters of RFC 3986 and the printable
  /// ones of `extra_unreserved`.
  static Status URLEncode(CodecStream& in, CodecStream& out, std::string_view extra_unreserved);
  /// "+" is a space; an escape that is not two hexadecimal digits stays without its "%".
  static Status URLDecode(CodecStream& in, CodecStream& out);

  /// Shift_JIS to ISO-2022-JP and back, line by line (RFC 1468).
  static Status JisEncode(CodecStream& in, CodecStream& out);
  static Status JisDecode(CodecStream& in, CodecStream& out);

  /// One yEnc part of 128-character lines with the CRC-32 of the data; `name` goes into the
  /// header.
  static Status YEncode(CodecStream& in, CodecStream& out, std::string_view name);
  /// Decodes every block, checking the CRC-32 of each; `decoded_file` receives the header's name,
  /// the part after its last '/' or '\'. With `into_folder`, `decoded_file` names a folder (ending
  /// in a separator), and `out` is opened on the header's name inside it once that is read.
  static Status YDecode(CodecStream& in, CodecStream& out, ByteString& decoded_file,
                        bool into_folder = false);

  /// Raw digest bytes or, with `hex_output`, their hexadecimal digits.
  static Status DigestMD5(CodecStream& in, CodecStream& out, bool hex_output, bool upper_case);
  static Status DigestSHA1(CodecStream& in, CodecStream& out, bool hex_output, bool upper_case);
  static Status DigestSHA256(CodecStream& in, CodecStream& out, bool hex_output, bool upper_case);

  static Status HexEncode(CodecStream& in, CodecStream& out, bool upper_case);
  /// Pairs the hexadecimal digits of the whole input, skipping every other byte; a digit left
  /// over at the end gives kCodecReadFailed.
  static Status HexDecode(CodecStream& in, CodecStream& out);

  /// The five markup characters as named references, bytes from 128 as decimal ones.
  static Status HtmlEncode(CodecStream& in, CodecStream& out);
  /// Named references of HTML 4.01's Latin-1 set and numeric ones, each giving one byte.
  static Status HtmlDecode(CodecStream& in, CodecStream& out);

  /// The leading `output_length` bytes of the MAC, or all of it when that is negative or too
  /// long. A key that begins with "0x" is hexadecimal.
  static Status HmacEncode(CodecStream& in, CodecStream& out, std::string_view key,
                           int algorithm_id, int output_length);

  /// From a code page of the platform to UTF-8.
  static Status Utf8Encode(CodecStream& in, CodecStream& out, int code_page);

  /// RFC 2152 UTF-7 or, with `modified`, the IMAP form of RFC 3501 section 5.1.3, over text read
  /// as ISO-8859-1.
  static Status UTF7Encode(CodecStream& in, CodecStream& out, bool modified);
  /// Gives the low byte of each character.
  static Status UTF7Decode(CodecStream& in, CodecStream& out, bool modified);

  /// RFC 3492 over the whole input as one label, from and to UTF-8.
  static Status PunycodeEncode(CodecStream& in, CodecStream& out);
  static Status PunycodeDecode(CodecStream& in, CodecStream& out);

  /// The text of a code of the table, "" for any other.
  static std::string_view ErrorText(int code);

  /// The byte of two hexadecimal digits of either case, -1 when either is none.
  static int HexPairValue(std::string_view text);
  /// Removes tab, LF, CR and space from both ends.
  static std::string_view TrimWhitespace(std::string_view text);
  /// Appends the "=ybegin" line, without its line break.
  static void YBeginLine(ByteString& text, int part, int line_length, int64_t size,
                         std::string_view name);
  /// Whether the hexadecimal value after `key` in `line` is `crc`; kCodecCrc otherwise. A
  /// trailer without the key passes: the CRC keywords of yEnc are optional.
  static Status YCheckCrc(std::string_view line, std::string_view key, uint32_t crc);
  /// Decodes a piece of a data line, extending both CRC-32 values and the part's size, and writes
  /// its bytes. `escaped` carries an escape character that ends one piece into the next.
  static Status YDecodeLine(std::string_view line, bool& escaped, CodecStream& out,
                            uint32_t& file_crc, uint32_t& part_crc, uint64_t& part_size);
  /// Writes a pending run of UTF-16 code units in base64 between the shift character and "-".
  static Status UTF7FlushRun(ByteString& run, CodecStream& out, bool modified);

  /// Hands each percentage to the progress event of the encoder component that owns the stream.
  static void ProgressCallback(ConfigurableObject* owner, int percent);
};

}  // namespace vellumark
