#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "core/inline_string.h"
#include "xml/errors.h"

namespace vellumark {

/// What to canonicalise, and how. A position is that of a start tag's "<" in the source, which is
/// XmlNodeRef::GetSourceRange().begin.
struct CanonicalXmlOptions {
  /// Exclusive XML Canonicalization 1.0 (RFC 3741) in place of Canonical XML 1.0 (RFC 3076).
  bool exclusive = false;
  bool with_comments = false;
  /// The PrefixList of InclusiveNamespaces, as written; "#default" is the default namespace.
  std::string_view inclusive_prefixes = {};

  /// One element in place of the whole document: the one at this position, or the only one with an
  /// attribute Id, ID, id or xml:id of this value. With both, they must be the same element.
  std::optional<size_t> element = {};
  std::optional<std::string_view> element_id = {};
  /// An element to leave out with all its content: the enveloped signature.
  std::optional<size_t> omit = {};
};

/// Writes the canonical form of a UTF-8 document, such as XmlParser::input(), to `out`, which is
/// empty after a failure.
///
/// Unlike XmlParser this insists on well-formed XML, also outside the chosen element, and refuses a
/// DTD and relative namespace names (mostly with kXmlInvalidMarkup). A position or Id that names no
/// element, an Id that names two, and an omission that leaves nothing give kXmlNoSuchChild.
///
/// Sources with one canonical form can still differ in their DOM: an unsigned comment swallows the
/// blanks around it. To read exactly what was signed, parse `out`.
Status CanonicalizeXml(std::string_view source, const CanonicalXmlOptions& options,
                       ByteString& out);

}  // namespace vellumark
