#pragma once

#include <string_view>

#include "core/inline_string.h"

namespace vellumark {

/// With kNone, bytes are taken as they are.
enum class XmlEncoding { kNone, kUtf8, kUtf16Le, kUtf16Be, kUtf32Le, kUtf32Be };

/// Turns the input of the XML parser into UTF-8, in chunks that may end inside a character.
class XmlInputDecoder {
 public:
  /// Chooses the encoding from the first four bytes of a document, and returns the length of its
  /// byte order mark.
  size_t DetectEncoding(std::string_view head);
  /// An unknown name selects kNone. "UTF-16" and "UTF-32" only confirm a known byte order.
  void SetEncoding(std::string_view name);
  XmlEncoding encoding() const { return encoding_; }
  /// "ASCII" for kNone.
  std::string_view encoding_name() const;
  bool is_utf16() const {
    return encoding_ == XmlEncoding::kUtf16Le || encoding_ == XmlEncoding::kUtf16Be;
  }

  /// Appends to `out`; kInvalidEncoding for broken input.
  Status Decode(std::string_view data, StringBase& out);
  bool inside_character() const { return !partial_.empty() || high_surrogate_ != 0; }

 private:
  bool is_utf32() const {
    return encoding_ == XmlEncoding::kUtf32Le || encoding_ == XmlEncoding::kUtf32Be;
  }
  Status DecodeUtf8(std::string_view data, StringBase& out);
  Status DecodeUnit(StringBase& out);

  XmlEncoding encoding_ = XmlEncoding::kNone;
  ShortString partial_;
  char32_t high_surrogate_ = 0;
  bool first_unit_ = true;
};

/// The encoding that the text of an XML declaration ("xml version=...") names, or "".
std::string_view DeclaredXmlEncoding(std::string_view declaration);

}  // namespace vellumark
