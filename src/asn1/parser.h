#pragma once

#include <vector>

#include "asn1/der/tags.h"
#include "core/date_time.h"
#include "core/owned_object.h"

namespace vellumark {

/// Reads BER, and so DER, from borrowed bytes, keeping a stack of the elements it is inside.
///
/// No read passes the end of the open element: that gives kDerIncomplete, and anything else that is
/// wrong kDerMalformed, each with a text for the owner. The typed reads take the next element
/// whatever its tag, unless they say otherwise, so that they serve implicit tags as well.
class CAsnParser : public OwnedObject {
 public:
  CAsnParser(ConfigurableObject* owner, std::string_view data) : OwnedObject(owner), data_(data) {}

  /// Whether the open element, or else the input, holds another element.
  bool HasMoreChild() const;
  /// The same for the open element only: without one it is an error.
  Status HasMoreChild(bool& more) const;
  Status PeekTag(uint8_t& tag) const;
  bool NextIs(uint8_t tag) const { return HasMoreChild() && ByteAt(data_, position_) == tag; }

  size_t position() const { return position_; }
  /// The bytes consumed since an earlier position(), exactly as received.
  std::string_view RawDataSince(size_t start) const {
    return data_.substr(start, position_ - start);
  }
  /// Captures may nest: EndRawData gives what was consumed since the latest BeginRawData that is
  /// not yet ended, such as the signed part of a structure.
  void BeginRawData() { captures_.push_back(position_); }
  Status EndRawData(std::string_view& raw);

  /// The tag number of the next element when it is context-specific or private, else -1 (also
  /// when nothing is left). A number from 31 on is read from at most four octets after the first.
  int PeekContextNumber() const;

  /// Enters the next element, which must have this tag.
  Status BeginElement(uint8_t tag);
  /// Enters the constructed context-specific element [number], whose tag from 31 on takes the
  /// high-number form of X.690 section 8.1.2.4.
  Status BeginContext(int number);
  /// Leaves the open element, skipping what is left of it.
  Status EndElement();
  /// The same, once the open element is known to be of that kind.
  Status EndSequence();
  Status EndSet();
  /// A constructed context-specific element.
  Status EndContext();

  Status ReadContent(std::string_view& content);
  /// With tag, length and any end-of-contents octets.
  Status ReadElementRaw(std::string_view& element);
  Status ReadOctets(StringBase& out);
  /// Appends the content of a string, joining the segments of a constructed one.
  Status ReadSegments(StringBase& out);
  Status ReadInt32(int& value);
  Status ReadInt64(int64_t& value);
  /// These two check the tag.
  Status ReadBool(bool& value);
  Status ReadNull();
  Status ReadOid(StringBase& dotted);
  /// Without the octet that counts the unused bits.
  Status ReadBitString(StringBase& bits);
  /// As BmpStringToText.
  Status ReadBmpString(StringBase& text);
  /// A UTCTime or GeneralizedTime, by its tag.
  Status ReadTime(StringBase& text);
  /// The same; kInvalidTime, without a text, when the content is no time.
  Status ReadTimeValue(DateTime& time);

 private:
  struct Header {
    uint8_t tag = 0;
    bool indefinite = false;
    size_t content_start = 0;
    /// For an indefinite length, the furthest that the content could reach.
    size_t content_end = 0;
  };

  size_t Limit() const { return open_.empty() ? data_.size() : open_.back().content_end; }
  bool AtEndOfContents() const;
  Status NoMoreData() const;
  Status Malformed(std::string_view reason) const;
  Status ReadHeader(Header& header);
  Status ReadUntilEndOfContents(std::string_view& content);
  Status ReadInteger(size_t max_size, int64_t& value);

  std::string_view data_;
  size_t position_ = 0;
  std::vector<Header> open_;
  std::vector<size_t> captures_;
};

}  // namespace vellumark
