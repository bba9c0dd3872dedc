#pragma once

#include <string_view>
#include <vector>

#include "core/inline_string.h"

// What XML 1.0 demands of the pieces that XmlParser delimits and then reads leniently. A failure is
// kXmlInvalidMarkup unless said otherwise.
namespace vellumark {

/// An attribute of a start tag as written, and its value as a reader sees it.
struct XmlAttribute {
  std::string_view name;
  /// Decoded and normalised (section 3.3.3).
  ByteString value;
};

/// The name and attributes of a start or empty-element tag.
struct XmlStartTag {
  std::string_view name;
  /// With the namespace declarations.
  std::vector<XmlAttribute> attributes;
};

/// kInvalidEncoding unless `source` is UTF-8 and all its characters are allowed (section 2.2).
Status CheckXmlCharacters(std::string_view source);

/// Reads a tag from its "<" to its ">".
Status ReadXmlStartTag(std::string_view markup, XmlStartTag& tag);

/// Appends the text between two pieces of markup, with references decoded and line ends as LF.
Status DecodeXmlText(std::string_view text, ByteString& out);

/// Turns CR LF and a lone CR into LF (section 2.11).
ByteString NormalizeXmlLineEnds(std::string_view text);

}  // namespace vellumark
