#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "asn1/der/der_fields.h"
#include "asn1/der/tags.h"
#include "core/unicode.h"
#include "x509/distinguished_name.h"
#include "x509/string_preparation.h"

namespace vellumark {
namespace {

constexpr uint8_t kUniversalString = 0x1C;

/// An attribute of an RDN as it is compared: its type, and its value after string preparation, or
/// its tag and content octets where the value is no string that can be prepared.
struct ComparedAttribute {
  std::string type;
  bool prepared = false;
  std::u32string value;

  bool operator==(const ComparedAttribute&) const = default;
  bool operator<(const ComparedAttribute& other) const {
    return std::tie(type, prepared, value) < std::tie(other.type, other.prepared, other.value);
  }
};
using ComparedRdn = std::vector<ComparedAttribute>;

/// The characters of a string value, or nothing when its type holds no characters or they do not
/// decode. A TeletexString is read as Latin-1, which is what those written in practice hold.
std::optional<std::u32string> DecodeString(uint8_t tag, std::string_view content) {
  std::u32string out;
  switch (tag) {
    case der_tag::kPrintableString:
    case der_tag::kIa5String:
    case der_tag::kVisibleString:
      for (const char c : content) {
        if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
        out.push_back(static_cast<unsigned char>(c));
      }
      return out;
    case der_tag::kTeletexString:
      for (const char c : content) out.push_back(static_cast<unsigned char>(c));
      return out;
    case der_tag::kUtf8String:
      while (!content.empty()) {
        const std::optional<char32_t> c = TakeUtf8(content);
        if (!c) return std::nullopt;
        out.push_back(*c);
      }
      return out;
    case der_tag::kBmpString:
    case kUniversalString: {
      const size_t width = tag == der_tag::kBmpString ? 2 : 4;
      if (content.size() % width != 0) return std::nullopt;
      for (size_t i = 0; i < content.size(); i += width) {
        char32_t c = 0;
        for (size_t j = 0; j < width; ++j) c = c << 8 | static_cast<unsigned char>(content[i + j]);
        if (!IsScalarValue(c)) return std::nullopt;
        out.push_back(c);
      }
      return out;
    }
    default:
      return std::nullopt;
  }
}

Status ReadAttribute(DerFields& attribute, StringPreparation::Undefined undefined,
                     ComparedAttribute& out) {
  ByteString type;
  VM_TRY(attribute.ReadOid(type));
  out.type = std::string(type.view());
  const uint8_t tag = attribute.NextTag();
  std::string_view content;
  VM_TRY(attribute.ReadContent(content));
  if (const auto characters = DecodeString(tag, content)) {
    out.prepared = true;
    out.value = StringPreparation::PrepareCaseIgnore(*characters, undefined);
    return Status::Ok();
  }
  // Compared as it stands, with the tag, so that it equals only the same element.
  out.value.push_back(tag);
  for (const char c : content) out.value.push_back(static_cast<unsigned char>(c));
  return Status::Ok();
}

/// The RDNs of a Name in their order, each with its attributes sorted, as a SET compares.
Status ReadName(std::string_view name_der, StringPreparation::Undefined undefined,
                std::vector<ComparedRdn>& out) {
  if (name_der.empty() || ByteAt(name_der, 0) != der_tag::kSequence) return error::kDerMalformed;
  DerFields name;
  VM_TRY(name.Open(name_der));
  while (!name.empty()) {
    DerFields rdn;
    VM_TRY(name.Enter(der_tag::kSet, rdn));
    ComparedRdn& attributes = out.emplace_back();
    while (!rdn.empty()) {
      DerFields attribute;
      VM_TRY(rdn.Enter(der_tag::kSequence, attribute));
      VM_TRY(ReadAttribute(attribute, undefined, attributes.emplace_back()));
    }
    std::sort(attributes.begin(), attributes.end());
  }
  return Status::Ok();
}

bool SameName(std::string_view a, std::string_view b, StringPreparation::Undefined undefined) {
  std::vector<ComparedRdn> a_rdns, b_rdns;
  // A name that does not read is equal only to itself.
  return ReadName(a, undefined, a_rdns).ok() && ReadName(b, undefined, b_rdns).ok() &&
         a_rdns == b_rdns;
}

}  // namespace

bool X509Codec::NamesMatch(std::string_view a, std::string_view b, UndefinedMatch undefined) {
  using enum StringPreparation::Undefined;
  return a == b || SameName(a, b, kKept) ||
         (undefined == UndefinedMatch::kAlike && SameName(a, b, kLeftOut));
}

}  // namespace vellumark
