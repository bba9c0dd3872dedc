#include "asn1/der/der_buffer.h"

#include <algorithm>

#include "core/number_util.h"
#include "core/string_list.h"
#include "core/string_util.h"

namespace vellumark {
namespace {

__extension__ using Arc = unsigned __int128;

ShortString LengthOctets(size_t length) {
  if (length < 0x80) return Concat(static_cast<char>(length));
  char bytes[sizeof(uint64_t)];
  StoreBe<uint64_t>(bytes, length);
  const std::string_view digits = StripLeadingZeros({bytes, sizeof bytes});
  return Concat(static_cast<char>(0x80 | digits.size()), digits);
}

bool ReadArc(std::string_view text, Arc& arc) {
  arc = 0;
  for (const char digit : text) {
    if (!IsDigit(digit) || arc > (~Arc{0} - (digit - '0')) / 10) return false;
    arc = arc * 10 + (digit - '0');
  }
  return !text.empty();
}

void AppendSubidentifier(Arc value, ByteString& out) {
  const size_t start = out.size();
  for (uint8_t more = 0; more == 0 || value != 0; more = 0x80, value >>= 7) {
    out.Insert(start, Concat(static_cast<char>(more | (value & 0x7F))));
  }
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
  size_t size = 1;
  while (size < sizeof value && value >> (8 * size - 1) != (value < 0 ? -1 : 0)) ++size;
  AppendPrimitive({bytes + sizeof value - size, size}, tag);
}

Status DerBuffer::AppendUnsignedInteger(std::string_view magnitude) {
  if (magnitude.empty()) return error::kDerEncode;
  magnitude = StripLeadingZeros(magnitude);
  const bool needs_sign = magnitude.empty() || ByteAt(magnitude, 0) >= 0x80;
  AppendPrimitive(Concat(ShortString(needs_sign, '\0'), magnitude), der_tag::kInteger);
  return Status::Ok();
}

Status DerBuffer::AppendOid(std::string_view dotted, uint8_t tag) {
  const StringList arcs = StringList::Split(dotted, ".");
  ByteString content;
  Arc root = 0, arc = 0;
  if (arcs.size() < 2 || !ReadArc(arcs.GetItem(0), root) || root > 2) return error::kDerEncode;
  for (size_t i = 1; i < arcs.size(); ++i) {
    if (!ReadArc(arcs.GetItem(static_cast<int64_t>(i)), arc)) return error::kDerEncode;
    AppendSubidentifier(i == 1 ? 40 * root + arc : arc, content);
  }
  AppendPrimitive(content, tag);
  return Status::Ok();
}

void DerBuffer::BeginConstructed(uint8_t tag) {
  AppendChar(static_cast<char>(tag));
  open_.push_back(size());
}

void DerBuffer::EndConstructed() {
  const size_t start = open_.back();
  open_.pop_back();
  Insert(start, LengthOctets(size() - start));
}

void DerBuffer::Wrap(uint8_t tag) {
  Insert(0, Concat(static_cast<char>(tag), LengthOctets(size())));
}

ByteString DerElement(uint8_t tag, std::string_view content) {
  return Concat(static_cast<char>(tag), LengthOctets(content.size()), content);
}

}  // namespace vellumark
