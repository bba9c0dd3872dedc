/*
 * Encodes ASN.1 values into a DerBuffer, which holds both the bytes and the elements still open.
 * Elements end in the reverse order of their beginning, and the checked endings compare the
 * innermost open tag first.
 */
#include "asn1/builder.h"

#include <algorithm>

#include "core/string_list.h"
#include "core/string_util.h"

namespace vellumark {

Status CAsnBuilder::EndElement() {
  if (!output_.HasOpenElement()) {
    return SetError(error::kDerMalformed, "CAsnBuilder: no more element to pop.");
  }
  output_.EndConstructed();
  return Status::Ok();
}

// With nothing open, the tag check is passed over so that EndElement reports kDerMalformed. A
// wrong tag gives kDerEncode and leaves the element open.
Status CAsnBuilder::EndSequence() {
  if (output_.HasOpenElement() && output_.OpenTag() != der_tag::kSequence) {
    return SetError(error::kDerEncode, "CAsnBuilder: expect Sequence tag to end");
  }
  return EndElement();
}

Status CAsnBuilder::EndSet() {
  if (output_.HasOpenElement() && output_.OpenTag() != der_tag::kSet) {
    return SetError(error::kDerEncode, "CAsnBuilder: expect Set tag to end");
  }
  return EndElement();
}

void CAsnBuilder::AddBool(bool value) {
  // DER encodes TRUE as FF and no other octet.
  AddPrimitive(der_tag::kBoolean, ShortString(1, value ? '\xFF' : '\0'));
}

// "1. 2..840" is written as 1.2.840; an error quotes the text as it was passed.
Status CAsnBuilder::AddOid(std::string_view dotted, uint8_t tag) {
  ByteString tidy;
  for (const auto& arc : StringList::Split(dotted, ".", {.trim_blanks = true})) {
    if (!arc.empty()) tidy.Append(Concat(tidy.empty() ? "" : ".", arc));
  }
  if (output_.AppendOid(tidy, tag).ok()) return Status::Ok();
  return SetError(error::kDerEncode, Concat("CAsnBuilder: invalid OID '", dotted, "'"));
}

Status CAsnBuilder::AddPrintableString(std::string_view text) {
  if (!AllPrintable(text)) {
    return SetError(error::kDerEncode,
                    Concat("CAsnBuilder: invalid printable string '", text, "'"));
  }
  AddPrimitive(der_tag::kPrintableString, text);
  return Status::Ok();
}

void CAsnBuilder::AddBmpString(std::string_view text) {
  // Each byte becomes two, high byte first, so "A" is written as 00 41.
  output_.AppendHeader(der_tag::kBmpString, 2 * text.size());
  for (const char c : text) {
    output_.AppendChar('\0');
    output_.AppendChar(c);
  }
}

void CAsnBuilder::AddTime(std::string_view text) {
  // Length alone decides: 250131120000Z has 13 characters and becomes a UTCTime, 20250131120000Z
  // has 15 and does not.
  AddPrimitive(IsUtcTimeText(text) ? der_tag::kUtcTime : der_tag::kGeneralizedTime, text);
}

void CAsnBuilder::AddGeneralizedTime(DateTime time) {
  AddPrimitive(der_tag::kGeneralizedTime, time.Format("yyyyMMddHHmmssZ"));
}

bool CAsnBuilder::AllPrintable(std::string_view text) {
  constexpr std::string_view kPunctuation = " &'()*+,-./:=?@_";
  return std::all_of(text.begin(), text.end(), [&](char c) {
    return IsLetter(c) || IsDigit(c) || kPunctuation.find(c) != std::string_view::npos;
  });
}

}  // namespace vellumark
