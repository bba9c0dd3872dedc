/*
 * Splits the content of a constructed element into views of its child elements and hands them out
 * in order. Opening checks the headers of all children, and `next_` marks the first one not yet
 * read. Readers look at that child with Peek and pass it with Skip, so a read past the end yields
 * nothing and kDerIncomplete. The views borrow the input, which must outlive them.
 */
#include "asn1/der/der_fields.h"

#include "asn1/der/der_values.h"

namespace vellumark {
namespace {

Status AppendSegments(std::string_view element, int depth, StringBase& out) {
  // A primitive string is a single segment and ends the recursion.
  if (!(ByteAt(element, 0) & der_tag::kConstructed)) {
    out.Append(DerContent(element));
    return Status::Ok();
  }
  // Segments can be constructed in turn, so the limit keeps nested input from using up the stack.
  if (depth >= DerNode::kMaxDepth) return error::kDerMalformed;
  DerFields segments;
  VM_TRY(segments.Open(element));
  for (const std::string_view segment : segments) VM_TRY(AppendSegments(segment, depth + 1, out));
  return Status::Ok();
}

}  // namespace

Status DerFields::Open(std::string_view der) {
  DerNode node;
  VM_TRY(node.ParseHeader(der));
  return OpenContent(node.content);
}

Status DerFields::OpenContent(std::string_view elements) {
  elements_.clear();
  next_ = 0;
  // Each pass cuts one element off the front: 02 01 05 04 00 gives 02 01 05 and then 04 00. If a
  // header fails, the elements before it remain in the list.
  for (DerNode node; !elements.empty(); elements.remove_prefix(node.encoded.size())) {
    VM_TRY(node.ParseHeader(elements));
    elements_.push_back(node.encoded);
  }
  return Status::Ok();
}

Status DerFields::Skip() {
  if (empty()) return error::kDerIncomplete;
  ++next_;
  return Status::Ok();
}

Status DerFields::Enter(DerFields& inner) {
  std::string_view element;
  VM_TRY(ReadEncoded(element));
  return inner.Open(element);
}

Status DerFields::Enter(uint8_t tag, DerFields& inner) {
  // At the end the plain Enter is called as well, so that the error is kDerIncomplete and not a
  // wrong tag.
  return empty() || NextTag() == tag ? Enter(inner) : error::kDerMalformed;
}

Status DerFields::ReadEncoded(std::string_view& out) {
  out = Peek();
  return Skip();
}

Status DerFields::ReadEncoded(StringBase& out) {
  out.Assign(Peek());
  return Skip();
}

Status DerFields::ReadContent(std::string_view& out) {
  out = DerContent(Peek());
  return Skip();
}

Status DerFields::ReadContent(StringBase& out) {
  out.Assign(DerContent(Peek()));
  return Skip();
}

Status DerFields::ReadOctets(StringBase& out) {
  std::string_view element;
  VM_TRY(ReadEncoded(element));
  out.Clear();
  return AppendSegments(element, 0, out);
}

Status DerFields::ReadOid(StringBase& out) {
  std::string_view content;
  VM_TRY(ReadContent(content));
  // DecodeOid ends the last number with the content even if its top bit says that more octets
  // follow, so a number cut short has to be caught here.
  if (content.empty() || ByteAt(content, content.size() - 1) >= 0x80) return error::kDerMalformed;
  return DecodeOid(content, out) == OidFault::kNone ? Status::Ok() : error::kDerMalformed;
}

Status DerFields::ReadInt(int& out) {
  std::string_view content;
  VM_TRY(ReadContent(content));
  while (content.size() > sizeof(int32_t) && content[0] == 0) content.remove_prefix(1);
  // Zero octets in front are dropped first, so 00 80 00 00 00 passes this test, while 01 00 00 00
  // 00 does not.
  if (content.size() > sizeof(int32_t)) return error::kDerMalformed;
  out = static_cast<int>(DecodeInteger(content));
  return Status::Ok();
}

Status DerFields::ReadUnsignedInteger(StringBase& out) {
  // An empty list goes on to ReadContent, which reports kDerIncomplete.
  if (!empty() && NextTag() != der_tag::kInteger) return error::kDerMalformed;
  VM_TRY(ReadContent(out));
  // 00 80 becomes 80, but a single 00 is the number zero and stays.
  if (out.size() > 1 && out[0] == 0) out.RemoveFirst(1);
  return Status::Ok();
}

Status DerFields::ReadBitString(StringBase& out) {
  VM_TRY(ReadContent(out));
  return out.RemoveLeft(1);
}

}  // namespace vellumark
