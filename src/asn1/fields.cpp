/*
 * Carries out each field of a structure's definition in one of two directions, by a read on the
 * parser or a write on the builder. Most simple fields hand both actions to Field(), which picks
 * one and keeps its status. The first failure stays in status_, and Has() then answers false,
 * which also ends the loops over remaining elements.
 */
#include "asn1/fields.h"

#include <type_traits>

namespace vellumark {

// A write that returns nothing cannot fail and leaves status_ as it is; one that returns a Status
// has it stored. The choice is made at compile time, so both kinds of lambda fit.
template <typename Read, typename Write>
void AsnFields::Field(Read read, Write write) {
  if (!status_.ok()) return;
  if (reading()) {
    status_ = read();
  } else if constexpr (std::is_void_v<decltype(write())>) {
    write();
  } else {
    status_ = write();
  }
}

// Has() is asked with false so that writing gives kAnyTag. It has also made sure that an element
// is there, so the result of PeekTag() needs no check.
uint8_t AsnFields::NextTag() const {
  uint8_t tag = kAnyTag;
  if (Has(kAnyTag, false)) parser_->PeekTag(tag).Ignore();
  return tag;
}

bool AsnFields::Has(uint8_t tag, bool present) const {
  if (!status_.ok()) return false;
  if (!reading()) return present;
  return tag == kAnyTag ? parser_->HasMoreChild() : parser_->NextIs(tag);
}

void AsnFields::Check(Status status) {
  if (status_.ok()) status_ = status;
}

void AsnFields::Fail(Status status, std::string_view text) {
  if (status_.ok()) status_ = ReportError(owner(), status, text);
}

// For reading only, as it uses the parser. If no element is left, the failure of PeekTag() is kept
// and Fail() adds nothing.
void AsnFields::UnsupportedTag(std::string_view text) {
  uint8_t tag = 0;
  if (status_.ok()) status_ = parser_->PeekTag(tag);
  Fail(error::kDerMalformed, Concat(text, tag));
}

void AsnFields::NoAlternative(std::string_view unsupported_tag, std::string_view nothing_to_write) {
  if (reading()) return UnsupportedTag(unsupported_tag);
  Fail(error::kDerEncode, nothing_to_write);
}

void AsnFields::Begin(uint8_t tag) {
  Field([&] { return parser_->BeginElement(tag); }, [&] { builder_->BeginElement(tag); });
}

// Does nothing after a failure, so the element then stays open in the parser or builder.
void AsnFields::End() {
  Field([&] { return parser_->EndElement(); }, [&] { return builder_->EndElement(); });
}

// Replaces the first octet only, so 30 03 02 01 05 under tag 0xA0 leaves as A0 03 02 01 05.
// `received` must not be empty.
void AsnFields::WriteReceived(std::string_view received, uint8_t tag) {
  if (!status_.ok()) return;
  // The structure may have arrived under another IMPLICIT tag than it leaves with.
  builder_->AppendRaw(Concat(tag == kAnyTag ? received[0] : static_cast<char>(tag)));
  builder_->AppendRaw(received.substr(1));
}

void AsnFields::Bool(bool& value) {
  Field([&] { return parser_->ReadBool(value); }, [&] { builder_->AddBool(value); });
}

void AsnFields::Null() {
  Field([&] { return parser_->ReadNull(); }, [&] { builder_->AddNull(); });
}

void AsnFields::Integer(int& value, uint8_t tag) {
  Field([&] { return parser_->ReadInt32(value); }, [&] { builder_->AddInteger(value, tag); });
}

void AsnFields::Integer(int64_t& value) {
  Field([&] { return parser_->ReadInt64(value); }, [&] { builder_->AddInteger(value); });
}

void AsnFields::Oid(StringBase& dotted, uint8_t tag) {
  Field([&] { return parser_->ReadOid(dotted); }, [&] { return builder_->AddOid(dotted, tag); });
}

void AsnFields::Octets(StringBase& content, uint8_t tag) {
  Field([&] { return parser_->ReadOctets(content); },
        [&] { builder_->AddPrimitive(tag, content); });
}

void AsnFields::Segments(StringBase& content, uint8_t tag) {
  if (!Has(tag | der_tag::kConstructed, false)) return Octets(content, tag);
  // ReadSegments() appends, so old content must go first.
  content.Clear();
  status_ = parser_->ReadSegments(content);
}

void AsnFields::Bits(StringBase& bits, uint8_t tag) {
  Field([&] { return parser_->ReadBitString(bits); }, [&] { builder_->AddBitString(bits, tag); });
}

void AsnFields::Text(StringBase& text, uint8_t& tag) {
  if (reading()) tag = NextTag();
  if (tag == der_tag::kBmpString) {
    Field([&] { return parser_->ReadBmpString(text); }, [&] { builder_->AddBmpString(text); });
  } else if (tag == der_tag::kPrintableString) {
    Field([&] { return parser_->ReadOctets(text); },
          [&] { return builder_->AddPrintableString(text); });
  } else {
    Octets(text, tag);
  }
}

void AsnFields::Time(StringBase& text) {
  Field([&] { return parser_->ReadTime(text); }, [&] { builder_->AddTime(text); });
}

// Either time type is read, but GeneralizedTime is written.
void AsnFields::Time(DateTime& time) {
  Field([&] { return parser_->ReadTimeValue(time); }, [&] { builder_->AddGeneralizedTime(time); });
}

void AsnFields::Any(StringBase& element) {
  if (reading()) return Capture(element, [&] { Skip(); });
  builder_->AppendRaw(element);
}

void AsnFields::Strings(StringArray& items, uint8_t tag) {
  const auto field = [&](StringBase& item) { tag == kAnyTag ? Any(item) : Octets(item, tag); };
  if (reading()) {
    // Has() turns false at the end of the element or after a failure, so the loop stops in both
    // cases.
    for (ByteString item; Has(kAnyTag, false); items.Append(item)) field(item);
  } else {
    for (ByteString item : items) field(item);
  }
}

// Reading 04 00 gives true and empty content; writing that content again leaves the field out.
bool AsnFields::OptionalOctets(StringBase& content, uint8_t tag) {
  if (!Has(tag, !content.empty())) return false;
  Octets(content, tag);
  return true;
}

bool AsnFields::OptionalBits(StringBase& bits, uint8_t tag) {
  if (!Has(tag, !bits.empty())) return false;
  Bits(bits, tag);
  return true;
}

void AsnFields::Skip() {
  std::string_view element;
  Field([&] { return parser_->ReadElementRaw(element); }, [] {});
}

}  // namespace vellumark
