#pragma once

#include <string_view>

#include "core/inline_string.h"

namespace vellumark {

/// Space or tab: the bytes at which a header line may be folded (RFC 5322 section 2.2.3).
constexpr bool IsFoldingBlank(char c) { return c == ' ' || c == '\t'; }

/// One "name: value" line of a header, borrowed from its text.
struct HeaderField {
  std::string_view name;
  std::string_view value;
};

/// The text of a mail or HTTP header, with folding and the encoded words of RFC 2047. A text that
/// is handed to an operation must not lie in the object itself.
class MimeText : public ByteString {
 public:
  using ByteString::ByteString;

  /// Cuts a line at its first colon outside quotes. A continuation line has no name.
  static HeaderField SplitHeaderValue(std::string_view line);

  /// Becomes `text` with a line break before the first blank past each `width` bytes. Line breaks
  /// in the text turn into spaces, unless the width is 0, which copies the text as it is.
  void Fold(std::string_view text, size_t width);
  /// As Fold, writing the lines that are not ASCII as encoded words of `charset`. `last_chunk` is
  /// the chunk size for the last of them.
  void EncodeFold(std::string_view text, size_t width, std::string_view charset,
                  size_t last_chunk = 0);
  /// Appends B words of `chunk_bytes` each, one a line; 0 picks a size that fits a line.
  void AppendEncodedWords(std::string_view data, std::string_view charset, size_t chunk_bytes = 0);
  /// Becomes `text` unfolded, with its encoded words decoded into the code page.
  void SetUnfolded(std::string_view text, int code_page = 0);

  /// Doubles each dot that starts a line (RFC 5321 section 4.5.2).
  void AppendDotStuffed(std::string_view text);
  void SetDotStuffed(std::string_view text);
  /// The dots that start a line: the first byte of the text or one right after LF.
  static size_t CountLineStartDots(std::string_view text);
};

}  // namespace vellumark
