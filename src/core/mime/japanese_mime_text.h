#pragma once

#include <string_view>

#include "core/mime/mime_text.h"

namespace vellumark {

/// A two-byte character of Shift_JIS or JIS X 0208.
struct JisPair {
  uint8_t first;
  uint8_t second;
};

/// Header text for Japanese mail, where applications speak Shift_JIS and the wire ISO-2022-JP
/// (RFC 1468). Malformed input is never an error.
class JapaneseMimeText : public MimeText {
 public:
  using MimeText::MimeText;

  static JisPair SjisToJis(JisPair sjis);
  static JisPair JisToSjis(JisPair jis);
  /// Removes a half-width katakana, and a voicing mark that combines with it, from the front of
  /// `text` and returns the full-width character. ISO-2022-JP has no half-width forms.
  static JisPair HalfWidthKanaToSjis(std::string_view& text);

  void AppendShiftJisAsJis(std::string_view sjis);
  void AppendJisAsShiftJis(std::string_view jis);
  /// Appends Shift_JIS text as one B word.
  void AppendIso2022JpWord(std::string_view sjis, bool break_lines);

  /// The text with its ISO-2022-JP words decoded to Shift_JIS.
  void AppendDecodedJapanese(std::string_view text);
  void SetDecodedJapanese(std::string_view text);
  /// The text with its words of any charset decoded to the code page.
  void AppendDecoded(std::string_view text, int code_page);
  void SetDecoded(std::string_view text, int code_page);

  /// Appends name="value". A value that is not ASCII is Shift_JIS when `japanese` is set, and else
  /// is written as words of `charset`, `chunk_bytes` each.
  void AppendParameter(std::string_view name, std::string_view value, bool japanese,
                       std::string_view charset, size_t chunk_bytes);
};

/// Writes a header value as MimeText::EncodeFold does or, when `japanese` is set, from Shift_JIS as
/// ISO-2022-JP words.
class JapaneseHeaderEncoder : public JapaneseMimeText {
 public:
  void EncodeHeader(std::string_view text, size_t width, bool japanese, std::string_view charset);
  /// Keeps blanks and commas, which structure an address list, outside the encoded words.
  void EncodeAddressHeader(std::string_view text, size_t width, bool japanese,
                           std::string_view charset);

 private:
  void FlushChunk(ByteString& chunk);
};

}  // namespace vellumark
