/*
 * Finds where one BER element at the start of borrowed bytes ends, and gives views of its content
 * and its whole encoding. A definite length is read from the header, while an indefinite one has
 * to be measured up to the octets that close it. For nested elements ParseHeader and
 * MeasureIndefinite call each other, with a depth that bounds the recursion.
 */
#include "asn1/der/der_node.h"

namespace vellumark {
namespace {

constexpr uint8_t kLongForm = 0x80;
constexpr size_t kMaxLengthOctets = 4;

/// The size of content that end-of-contents octets close.
Status MeasureIndefinite(std::string_view rest, int depth, size_t& size) {
  if (depth >= DerNode::kMaxDepth) return error::kDerMalformed;
  // Children are stepped over whole, so zeros inside one are not taken for the end. If the data
  // runs out first, the next ParseHeader gives kDerIncomplete and ends the loop.
  for (size = 0; !rest.substr(size).starts_with(kEndOfContents);) {
    DerNode child;
    VM_TRY(child.ParseHeader(rest.substr(size), depth + 1));
    size += child.encoded.size();
  }
  return Status::Ok();
}

}  // namespace

Status DerNode::ParseHeader(std::string_view data, int depth) {
  if (data.size() < 2) return error::kDerIncomplete;
  tag = ByteAt(data, 0);
  // Tag numbers that continue in further octets are not supported.
  if ((tag & der_tag::kHighNumber) == der_tag::kHighNumber) return error::kDerMalformed;

  size_t header = 2, size = ByteAt(data, 1), trailer = 0;
  if (size == kLongForm) {
    if (tag & der_tag::kConstructed) {
      VM_TRY(MeasureIndefinite(data.substr(header), depth, size));
    } else {
      // Primitive content has no children to step over, so the first two zero octets in a row end
      // it. If there are none, `size` is npos and fails the bounds check below.
      size = data.substr(header).find(kEndOfContents);
    }
    trailer = kEndOfContents.size();
  } else if (size > kLongForm) {
    const size_t count = size - kLongForm;
    if (count > kMaxLengthOctets) return error::kDerMalformed;
    if (data.size() < header + count) return error::kDerIncomplete;
    size = 0;
    // For 82 01 2C the two octets give 1 * 256 + 44 = 300.
    for (const uint8_t octet : AsBytes(data.substr(header, count))) size = size << 8 | octet;
    header += count;
  }
  // Compared by subtraction, since adding `header` to a huge `size` could wrap around.
  if (size > data.size() - header) return error::kDerIncomplete;
  content = data.substr(header, size);
  encoded = data.substr(0, header + size + trailer);
  return Status::Ok();
}

// False also when more bytes follow the element.
bool DerNode::IsWholeElement(std::string_view data) {
  DerNode node;
  return node.ParseHeader(data).ok() && node.encoded.size() == data.size();
}

std::string_view DescribeDerError(Status status) {
  return status == error::kDerIncomplete ? "Unexpected end of ASN.1 data."
                                         : "Unexpected ASN.1 element.";
}

std::string_view DerContent(std::string_view der) {
  DerNode node;
  return node.ParseHeader(der).ok() ? node.content : std::string_view();
}

}  // namespace vellumark
