/*
 * Writes DER by appending to a byte string. The length of a constructed element is unknown when it
 * is opened, so only its tag is written then, and the length is inserted when it is closed. A
 * stack of open elements remembers where each length belongs, which is why they must be closed
 * innermost first.
 */
#include "asn1/der/der_buffer.h"

#include "asn1/der/der_values.h"
#include "core/number_util.h"

namespace vellumark {
namespace {

ShortString LengthOctets(size_t length) {
  // Below 128 the length is its own octet. Otherwise a count of octets comes first: 300 gives 82
  // 01 2C.
  if (length < 0x80) return Concat(static_cast<char>(length));
  char bytes[sizeof(uint64_t)];
  StoreBe<uint64_t>(bytes, length);
  const std::string_view digits = StripLeadingZeros({bytes, sizeof bytes});
  return Concat(static_cast<char>(0x80 | digits.size()), digits);
}

}  // namespace

void DerBuffer::AppendHeader(uint8_t tag, size_t content_length) {
  AppendChar(static_cast<char>(tag));
  Append(LengthOctets(content_length));
}

void DerBuffer::AppendPrimitive(std::string_view content, uint8_t tag) {
  Append(DerElement(tag, content));
}

void DerBuffer::AppendBitString(std::string_view bits, uint8_t tag) {
  AppendPrimitive(Concat('\0', bits), tag);
}

void DerBuffer::AppendInt64(int64_t value, uint8_t tag) {
  char bytes[sizeof value];
  StoreBe(bytes, static_cast<uint64_t>(value));
  // Finds the fewest octets that keep the sign: all bits from the top bit of the last kept octet
  // upwards must equal it. 127 fits in 7F, but 128 needs 00 80, and -128 is 80.
  size_t size = 1;
  while (size < sizeof value && value >> (8 * size - 1) != (value < 0 ? -1 : 0)) ++size;
  AppendPrimitive({bytes + sizeof value - size, size}, tag);
}

Status DerBuffer::AppendUnsignedInteger(std::string_view magnitude) {
  // Tested before stripping, since a zero such as 00 also strips to nothing but is a valid value.
  if (magnitude.empty()) return error::kDerEncode;
  magnitude = StripLeadingZeros(magnitude);
  // A zero octet keeps a high first bit from reading as a minus sign, so 80 becomes 00 80. It also
  // stands for zero itself.
  const bool needs_sign = magnitude.empty() || ByteAt(magnitude, 0) >= 0x80;
  AppendPrimitive(Concat(ShortString(needs_sign, '\0'), magnitude), der_tag::kInteger);
  return Status::Ok();
}

Status DerBuffer::AppendOid(std::string_view dotted, uint8_t tag) {
  ByteString content;
  VM_TRY(EncodeOid(dotted, content));
  AppendPrimitive(content, tag);
  return Status::Ok();
}

void DerBuffer::BeginConstructed(uint8_t tag) {
  AppendChar(static_cast<char>(tag));
  open_.push_back({tag, size(), false});
}

void DerBuffer::BeginIndefinite(uint8_t tag) {
  AppendChar(static_cast<char>(tag));
  AppendChar('\x80');
  open_.push_back({tag, size(), true});
}

void DerBuffer::EndConstructed() {
  // There must be an open element.
  const OpenElement element = open_.back();
  open_.pop_back();
  if (element.indefinite) return Append(std::string_view("\0\0", 2));
  // Outer elements start before this point, so their recorded positions stay right when the bytes
  // behind move.
  Insert(element.start, LengthOctets(size() - element.start));
}

void DerBuffer::Wrap(uint8_t tag) {
  // Positions of open elements are not moved along, so all must be closed before this.
  Insert(0, Concat(static_cast<char>(tag), LengthOctets(size())));
}

ByteString DerElement(uint8_t tag, std::string_view content) {
  return Concat(static_cast<char>(tag), LengthOctets(content.size()), content);
}

}  // namespace vellumark
