#pragma once

#include <vector>

#include "asn1/der/der_buffer.h"
#include "cms/smime/codec_stages.h"

namespace vellumark {

/// Walks BER that may be larger than memory, pulling input only as it needs it. Bytes that break
/// the rules give kDerMalformed, and input that ends inside an element kDerIncomplete.
class BerStreamStage : public CmsInputStage {
 public:
  /// Attaches to `source` through the decoders for armour or base64 text, if it starts as such.
  Status AttachDecoded(StreamStage& source);

  /// 0 at the end of the innermost open element.
  Status PeekTag(uint8_t& tag);
  Status BeginConstructed(uint8_t tag);
  /// Closes the `count` innermost elements, which must have been read to their ends.
  Status EndConstructed(size_t count = 1);
  /// Closes all elements, and checks that no input follows.
  /// With `allow_line_breaks`, those do not count as input.
  Status Finish(bool allow_line_breaks = false);

  /// Appends the next element with definite lengths throughout.
  Status ReadElement(uint8_t tag, DerBuffer& out);
  /// The same, if the next element has this tag.
  Status ReadOptionalElement(uint8_t tag, DerBuffer& out);
  Status ReadOid(ByteString& out);

  /// Starts a string of this primitive tag, which may also be constructed from OCTET STRINGs.
  Status BeginOctets(uint8_t tag);
  /// The next piece of that string. It is empty at the end, where the string is closed.
  Status ReadOctets(ByteString& piece);

 private:
  struct Frame {
    /// Where the element ends; for an indefinite length, where the one around it does.
    uint64_t limit;
    bool is_indefinite;
  };

  /// Reads a header of this tag, primitive or constructed, and opens its element.
  Status Open(uint8_t tag);
  /// Takes some of the bytes that the innermost element, a primitive one, has left.
  Status ReadContent(ByteString& piece);
  Status Need(size_t count, std::string_view& bytes);
  void Advance(size_t count);
  uint64_t limit() const { return frames_.empty() ? UINT64_MAX : frames_.back().limit; }

  CmsInputStage raw_;
  CmsPemDecodeStage pem_;
  Base64DecodeStage base64_;
  std::vector<Frame> frames_;
  uint64_t position_ = 0;
  /// How many elements are open around the string that is being read.
  size_t octets_depth_ = 0;
  bool in_segment_ = false;
};

/// What opens an element of indefinite length, and what closes `count` of them.
ByteString BerOpen(uint8_t tag);
ByteString BerClose(size_t count);
/// A ContentInfo of this type up to the first field of the SEQUENCE that it holds: three elements.
Status BerOpenContentInfo(std::string_view type, DerBuffer& out);
/// An EncapsulatedContentInfo up to the first segment of its content: three elements.
Status BerOpenEncapsulatedContent(std::string_view type, DerBuffer& out);
/// One OCTET STRING, or nothing for no bytes.
ByteString BerSegment(std::string_view data);

}  // namespace vellumark
