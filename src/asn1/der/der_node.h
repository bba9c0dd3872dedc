#pragma once

#include <string_view>

#include "asn1/der/tags.h"
#include "core/errors.h"
#include "core/inline_string.h"

namespace vellumark {

/// What closes an element of indefinite length.
inline constexpr std::string_view kEndOfContents("\0\0", 2);

/// One BER element inside borrowed bytes.
struct DerNode {
  /// Indefinite lengths may nest this deep.
  static constexpr int kMaxDepth = 100;

  /// Reads the element at the start of `data`: kDerIncomplete when the data ends before it does,
  /// kDerMalformed for a tag or a length of a form that is not supported.
  Status ParseHeader(std::string_view data, int depth = 0);
  static bool IsWholeElement(std::string_view data);

  uint8_t tag = 0;
  std::string_view content;
  /// With tag, length and any end-of-contents octets.
  std::string_view encoded;
};

/// A sentence for the error texts of those who read DER.
std::string_view DescribeDerError(Status status);

/// The content of the first element; empty when there is none.
std::string_view DerContent(std::string_view der);

}  // namespace vellumark
