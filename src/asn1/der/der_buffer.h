#pragma once

#include <vector>

#include "asn1/der/tags.h"
#include "core/errors.h"
#include "core/inline_string.h"

namespace vellumark {

/// DER that is being written: elements are appended, and constructed ones opened and closed around
/// them.
class DerBuffer : public ByteString {
 public:
  using ByteString::ByteString;

  void AppendHeader(uint8_t tag, size_t content_length);
  void AppendPrimitive(std::string_view content, uint8_t tag);
  void AppendEmpty(uint8_t tag) { AppendHeader(tag, 0); }
  /// With no unused bits.
  void AppendBitString(std::string_view bits, uint8_t tag = der_tag::kBitString);
  void AppendInt32(int32_t value, uint8_t tag = der_tag::kInteger) { AppendInt64(value, tag); }
  void AppendInt64(int64_t value, uint8_t tag = der_tag::kInteger);
  /// From a big-endian magnitude; kDerEncode for an empty one.
  Status AppendUnsignedInteger(std::string_view magnitude);
  /// kDerEncode unless the text is two or more numbers joined by dots.
  Status AppendOid(std::string_view dotted, uint8_t tag = der_tag::kOid);

  /// Each is closed by one EndConstructed, the innermost first.
  void BeginConstructed(uint8_t tag);
  /// BER (X.690 8.1.3.6): the length octet 0x80, and end-of-contents octets when it is closed.
  void BeginIndefinite(uint8_t tag);
  void EndConstructed();
  bool HasOpenElement() const { return !open_.empty(); }
  /// Of the innermost open element.
  uint8_t OpenTag() const { return open_.empty() ? 0 : open_.back().tag; }
  /// All that was written becomes the content of one element.
  void Wrap(uint8_t tag);

 private:
  struct OpenElement {
    uint8_t tag;
    /// Where the length belongs, right after the tag.
    size_t start;
    bool indefinite;
  };
  std::vector<OpenElement> open_;
};

/// One element around the content.
ByteString DerElement(uint8_t tag, std::string_view content);

}  // namespace vellumark
