/*
 * Walks BER or DER data with one cursor, position_, and a stack of open elements, open_.
 * BeginElement() moves to the content and pushes the header; the matching end call passes over
 * whatever is unread and pops it. Reads are bounded by Limit() and, in an element of indefinite
 * length, by its closing 00 00. Simple values mostly go through ReadContent(), which yields a view
 * that the typed readers then check and convert.
 */
#include "asn1/parser.h"

#include "asn1/der/der_node.h"
#include "asn1/der/der_values.h"

namespace vellumark {
namespace {

// As the whole length octet it means an indefinite length. Above it, the low seven bits count the
// length octets that follow.
constexpr uint8_t kLongForm = 0x80;

}  // namespace

Status CAsnParser::NoMoreData() const {
  return SetError(error::kDerIncomplete, "CAsnParser: no more ASN.1 data to read.");
}

Status CAsnParser::Malformed(std::string_view reason) const {
  return SetError(error::kDerMalformed, Concat("CAsnParser: ", reason));
}

// Two zero octets count as an end only directly inside an indefinite element; elsewhere they are
// ordinary data.
bool CAsnParser::AtEndOfContents() const {
  return !open_.empty() && open_.back().indefinite &&
         data_.substr(position_, Limit() - position_).starts_with(kEndOfContents);
}

bool CAsnParser::HasMoreChild() const { return position_ < Limit() && !AtEndOfContents(); }

Status CAsnParser::HasMoreChild(bool& more) const {
  if (open_.empty()) return Malformed("hasMoreChild() must been invoked after beginElement().");
  // An indefinite element ends with two octets of zero (X.690 section 8.1.5), which must be there.
  if (open_.back().indefinite && Limit() - position_ < kEndOfContents.size()) return NoMoreData();
  more = HasMoreChild();
  return Status::Ok();
}

// Captures nest: this closes the one begun last, and its bytes run up to the cursor.
Status CAsnParser::EndRawData(std::string_view& raw) {
  if (captures_.empty()) return Malformed("beginRawData() is missing.");
  raw = RawDataSince(captures_.back());
  captures_.pop_back();
  return Status::Ok();
}

// Does not move the cursor. The closing 00 00 of an indefinite element counts as no more data, so
// it is never taken for a tag here.
Status CAsnParser::PeekTag(uint8_t& tag) const {
  if (!HasMoreChild()) return NoMoreData();
  tag = ByteAt(data_, position_);
  return Status::Ok();
}

// X.690 sections 8.1.2 and 8.1.3.
Status CAsnParser::ReadHeader(Header& header) {
  // position_ changes only once the whole header has passed, so a failure leaves the cursor on the
  // tag.
  VM_TRY(PeekTag(header.tag));
  const size_t limit = Limit();
  size_t at = position_ + 1;
  // Tag numbers from 31 on continue in further octets, all but the last with the top bit set. In
  // BF 81 23 the loop passes 81 and the step after it passes 23.
  if ((header.tag & der_tag::kHighNumber) == der_tag::kHighNumber) {
    while (at < limit && ByteAt(data_, at) >= 0x80) ++at;
    ++at;
  }
  // If the tag number ran to the limit, `at` is now one beyond it, hence >= and not ==.
  if (at >= limit) return NoMoreData();

  uint64_t length = ByteAt(data_, at++);
  header.indefinite = length == kLongForm;
  // For 82 01 00, count is 2 and the length becomes 0x0100 = 256.
  if (length > kLongForm) {
    const size_t count = length - kLongForm;
    // More than eight octets would overflow the 64-bit length.
    if (count > sizeof length) return Malformed("Invalid encoding for the element length.");
    if (count > limit - at) return NoMoreData();
    length = 0;
    for (const uint8_t octet : AsBytes(data_.substr(at, count))) length = length << 8 | octet;
    at += count;
    if (length > INT64_MAX) return Malformed("Invalid encoding for the element length.");
    if (length > INT32_MAX) return Malformed("Element is too long (>0x7FFFFFFF).");
  }
  // `at` cannot exceed limit here, so the subtraction does not wrap, whereas a sum might have to
  // be checked for overflow.
  if (!header.indefinite && length > limit - at) return NoMoreData();
  header.content_start = position_ = at;
  // The true end of an indefinite element is not known yet, so the limit of the enclosing one
  // stands in.
  header.content_end = header.indefinite ? limit : at + length;
  return Status::Ok();
}

Status CAsnParser::BeginElement(uint8_t tag) {
  Header header;
  VM_TRY(PeekTag(header.tag));
  // The whole octet is compared, class and constructed bit included. A mismatch leaves the cursor
  // in place, so another tag can be tried.
  if (header.tag != tag) return Malformed(Concat("expect '", tag, "' but get '", header.tag, "'"));
  if (open_.size() >= DerNode::kMaxDepth) return Malformed("Elements are nested too deeply.");
  VM_TRY(ReadHeader(header));
  open_.push_back(header);
  return Status::Ok();
}

// Gives -1 if no element is left or its class is universal or application. BF 81 23 gives 1 * 128
// + 35 = 163.
int CAsnParser::PeekContextNumber() const {
  if (!HasMoreChild()) return -1;
  const uint8_t first = ByteAt(data_, position_);
  if (!(first & 0x80)) return -1;
  if ((first & der_tag::kHighNumber) != der_tag::kHighNumber) return first & der_tag::kHighNumber;
  int number = 0;
  // At most four octets of seven bits are taken, 28 bits in all, so the int cannot overflow.
  for (size_t at = position_ + 1; at < Limit() && at <= position_ + 4; ++at) {
    const uint8_t octet = ByteAt(data_, at);
    number = number << 7 | (octet & 0x7F);
    if (!(octet & 0x80)) break;
  }
  return number;
}

Status CAsnParser::BeginContext(int number) {
  // Numbers below 31 fit the tag octet itself: 3 is 0xA3.
  if (number < der_tag::kHighNumber) return BeginElement(der_tag::Context(number));
  // A constructed tag of the high-number form; a private class passes the same test.
  constexpr uint8_t kHighContext = der_tag::Context(der_tag::kHighNumber);
  Header header;
  VM_TRY(PeekTag(header.tag));
  if ((header.tag & kHighContext) != kHighContext)
    return Malformed(Concat("expect '0xBF' but get '", header.tag, "'"));
  const int found = PeekContextNumber();
  if (found != number) return Malformed(Concat("expect '", number, "' but get '", found, "'"));
  if (open_.size() >= DerNode::kMaxDepth) return Malformed("Elements are nested too deeply.");
  VM_TRY(ReadHeader(header));
  header.tag = kHighContext;
  open_.push_back(header);
  return Status::Ok();
}

Status CAsnParser::EndElement() {
  if (open_.empty()) return Malformed("no more element to pop.");
  if (open_.back().indefinite) {
    // Unread children are passed one by one, because only walking them tells this element's 00 00
    // from one that belongs to a child or its content.
    for (std::string_view skipped; !AtEndOfContents();) {
      // AtEndOfContents() was false, so a zero tag with another octet after it means 00 followed
      // by something other than 00.
      if (NextIs(0) && Limit() - position_ > 1) return Malformed("Can not find the 0x00, 0x00.");
      VM_TRY(ReadContent(skipped));
    }
    position_ += kEndOfContents.size();
  } else {
    // With a known length the unread rest is jumped over without looking at its syntax.
    position_ = Limit();
  }
  open_.pop_back();
  return Status::Ok();
}

Status CAsnParser::EndSequence() {
  // With nothing open the test is passed over, and EndElement() reports the failure.
  if (!open_.empty() && open_.back().tag != der_tag::kSequence)
    return Malformed("expect Sequence tag to end");
  return EndElement();
}

Status CAsnParser::EndSet() {
  if (!open_.empty() && open_.back().tag != der_tag::kSet)
    return Malformed("expect Set tag to end");
  return EndElement();
}

Status CAsnParser::EndContext() {
  // Context-specific or private, and constructed (X.690 section 8.1.2.2).
  constexpr uint8_t kConstructedContext = der_tag::Context(0);
  // 0xA3, 0xBF and 0xE1 hold both bits of the mask 0xA0; 0x30 lacks the top one.
  if (!open_.empty() && (open_.back().tag & kConstructedContext) != kConstructedContext)
    return Malformed("expect context tag to end");
  return EndElement();
}

Status CAsnParser::ReadContent(std::string_view& content) {
  Header header;
  VM_TRY(ReadHeader(header));
  if (!header.indefinite) {
    // The cursor must move first, as RawDataSince() ends at it.
    position_ = header.content_end;
    content = RawDataSince(header.content_start);
    return Status::Ok();
  }
  if (!(header.tag & der_tag::kConstructed)) return ReadUntilEndOfContents(content);

  // This function and EndElement() call each other for nested indefinite elements. Each round adds
  // an entry to open_, so this check bounds the recursion.
  if (open_.size() >= DerNode::kMaxDepth) return Malformed("Elements are nested too deeply.");
  open_.push_back(header);
  VM_TRY(EndElement());
  content = RawDataSince(header.content_start);
  // EndElement() has moved past the closing 00 00, which is not content.
  content.remove_suffix(kEndOfContents.size());
  return Status::Ok();
}

// X.690 allows no indefinite length on a primitive element, but some signers write one.
Status CAsnParser::ReadUntilEndOfContents(std::string_view& content) {
  // Cutting the data at its front would shift offsets, so only its end is cut. The first 00 00
  // ends the content: 04 80 41 42 00 00 gives 41 42.
  const size_t end = data_.substr(0, Limit()).find(kEndOfContents, position_);
  if (end == std::string_view::npos) return Malformed("Can not find the 0x00, 0x00.");
  content = data_.substr(position_, end - position_);
  position_ = end + kEndOfContents.size();
  return Status::Ok();
}

// Includes the header, and the closing 00 00 if the length is indefinite: 02 01 05 is returned
// whole, where ReadContent() gives 05.
Status CAsnParser::ReadElementRaw(std::string_view& element) {
  const size_t start = position_;
  VM_TRY(ReadContent(element));
  element = RawDataSince(start);
  return Status::Ok();
}

Status CAsnParser::ReadOctets(StringBase& out) {
  std::string_view content;
  VM_TRY(ReadContent(content));
  out.Assign(content);
  return Status::Ok();
}

// Joins the primitive pieces depth first: 24 08 04 02 01 02 04 02 03 04 appends 01 02 03 04. The
// tags of the pieces are not compared, and BeginElement() limits the depth.
Status CAsnParser::ReadSegments(StringBase& out) {
  uint8_t tag = 0;
  VM_TRY(PeekTag(tag));
  if (tag & der_tag::kConstructed) {
    VM_TRY(BeginElement(tag));
    while (HasMoreChild()) VM_TRY(ReadSegments(out));
    return EndElement();
  }
  std::string_view content;
  VM_TRY(ReadContent(content));
  out.Append(content);
  return Status::Ok();
}

Status CAsnParser::ReadInteger(size_t max_size, int64_t& value) {
  std::string_view content;
  VM_TRY(ReadContent(content));
  // Counts octets, not magnitude: 00 80 00 00 00 has five and is refused for a limit of four.
  // Empty content passes and gives 0.
  if (content.size() > max_size) {
    return Malformed(Concat("Int32 value is too long (> ", max_size, " bytes)."));
  }
  value = DecodeInteger(content);
  return Status::Ok();
}

Status CAsnParser::ReadInt32(int& value) {
  int64_t wide = 0;
  VM_TRY(ReadInteger(sizeof(int32_t), wide));
  value = static_cast<int>(wide);
  return Status::Ok();
}

Status CAsnParser::ReadInt64(int64_t& value) { return ReadInteger(sizeof value, value); }

Status CAsnParser::ReadBool(bool& value) {
  // Tag, length and value take exactly three octets. The cursor moves only after all checks, and
  // only 00 and FF are taken as values.
  if (!HasMoreChild() || Limit() - position_ < 3) return NoMoreData();
  if (!NextIs(der_tag::kBoolean)) return Malformed("Expect bool.");
  if (ByteAt(data_, position_ + 1) != 1) return Malformed("Invalid length for bool.");
  const uint8_t octet = ByteAt(data_, position_ + 2);
  if (octet != 0 && octet != 0xFF) return Malformed("Invalid value for bool.");
  value = octet != 0;
  position_ += 3;
  return Status::Ok();
}

Status CAsnParser::ReadNull() {
  if (!HasMoreChild() || Limit() - position_ < 2) return NoMoreData();
  if (!NextIs(der_tag::kNull)) return Malformed("Expect NULL.");
  if (ByteAt(data_, position_ + 1) != 0) return Malformed("Invalid length for NULL.");
  position_ += 2;
  return Status::Ok();
}

Status CAsnParser::ReadOid(StringBase& dotted) {
  std::string_view content;
  VM_TRY(ReadContent(content));
  if (content.empty()) return Malformed("Invalid length for OID.");
  switch (DecodeOid(content, dotted)) {
    case OidFault::kArcTooLarge:
      return Malformed("failed to parse ParseOID");
    case OidFault::kTooManyArcs:
      return Malformed("failed to parse ParseOID (too many OID parts)");
    case OidFault::kNone:
      break;
  }
  return Status::Ok();
}

Status CAsnParser::ReadBitString(StringBase& bits) {
  std::string_view content;
  VM_TRY(ReadContent(content));
  // The first octet counts the unused bits of the last one, 0 to 7. It is checked and then
  // dropped, so 05 A0 gives A0.
  if (content.empty() || ByteAt(content, 0) > 7) return Malformed("invalid bitString.");
  bits.Assign(content.substr(1));
  return Status::Ok();
}

Status CAsnParser::ReadBmpString(StringBase& text) {
  std::string_view content;
  VM_TRY(ReadContent(content));
  if (content.size() % 2 != 0) return Malformed("Invalid length for BMPString.");
  // Whatever status the conversion fails with, the caller gets kDerMalformed.
  return BmpStringToText(content, text).ok() ? Status::Ok() : Malformed("Invalid BMPString.");
}

// Checks the tag only; the text itself is not examined here.
Status CAsnParser::ReadTime(StringBase& text) {
  uint8_t tag = 0;
  VM_TRY(PeekTag(tag));
  if (tag != der_tag::kUtcTime && tag != der_tag::kGeneralizedTime) {
    return Malformed("Invalid tag for Time.");
  }
  return ReadOctets(text);
}

Status CAsnParser::ReadTimeValue(DateTime& time) {
  // The type must be noted before ReadTime() moves past the tag, because the text is parsed
  // according to it. Any tag other than the two time types is refused by ReadTime().
  const bool is_utc_time = NextIs(der_tag::kUtcTime);
  ShortString text;
  VM_TRY(ReadTime(text));
  return DateTime::ParseAsn1Time(text, is_utc_time, time);
}

}  // namespace vellumark
