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

/// Simple case folds (RFC 3454 table B.2) of the scripts that names of certificate holders are
/// written in: a run where every character moves by `delta`, or, `alternate`, one of capitals and
/// small letters in turn from a capital.
struct FoldRange {
  char32_t first;
  char32_t last;
  int32_t delta;
  bool alternate;
};
constexpr FoldRange kFolds[] = {
    {0x0041, 0x005A, 32, false},
    {0x00B5, 0x00B5, 0x03BC - 0x00B5, false},
    {0x00C0, 0x00D6, 32, false},
    {0x00D8, 0x00DE, 32, false},
    {0x0100, 0x012F, 1, true},
    {0x0132, 0x0137, 1, true},
    {0x0139, 0x0148, 1, true},
    {0x014A, 0x0177, 1, true},
    {0x0178, 0x0178, 0x00FF - 0x0178, false},
    {0x0179, 0x017E, 1, true},
    {0x017F, 0x017F, 0x0073 - 0x017F, false},
    {0x0386, 0x0386, 0x03AC - 0x0386, false},
    {0x0388, 0x038A, 37, false},
    {0x038C, 0x038C, 64, false},
    {0x038E, 0x038F, 63, false},
    {0x0391, 0x03A1, 32, false},
    {0x03A3, 0x03AB, 32, false},
    {0x03C2, 0x03C2, 1, false},
    {0x0400, 0x040F, 80, false},
    {0x0410, 0x042F, 32, false},
    {0x0460, 0x0481, 1, true},
    {0x048A, 0x04BF, 1, true},
    {0x0531, 0x0556, 48, false},
    {0x1E00, 0x1E95, 1, true},
    {0x1EA0, 0x1EFF, 1, true},
    {0xFF21, 0xFF3A, 32, false},
};

char32_t FoldCase(char32_t c) {
  for (const FoldRange& range : kFolds) {
    if (c < range.first || c > range.last) continue;
    const bool folds = !range.alternate || (c - range.first) % 2 == 0;
    return folds ? static_cast<char32_t>(static_cast<int32_t>(c) + range.delta) : c;
  }
  return c;
}

/// RFC 4518 section 2.2: controls, joiners, soft hyphens and variation selectors are mapped to
/// nothing.
bool MapsToNothing(char32_t c) {
  constexpr struct {
    char32_t first, last;
  } kNothing[] = {{0x0000, 0x0008}, {0x000E, 0x001F},   {0x007F, 0x0084},   {0x0086, 0x009F},
                  {0x00AD, 0x00AD}, {0x034F, 0x034F},   {0x06DD, 0x06DD},   {0x070F, 0x070F},
                  {0x1806, 0x1806}, {0x180B, 0x180E},   {0x200B, 0x200F},   {0x202A, 0x202E},
                  {0x2060, 0x2063}, {0x206A, 0x206F},   {0xFE00, 0xFE0F},   {0xFEFF, 0xFEFF},
                  {0xFFF9, 0xFFFC}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001}, {0xE0020, 0xE007F}};
  return std::ranges::any_of(kNothing, [c](const auto& r) { return c >= r.first && c <= r.last; });
}

/// RFC 4518 section 2.2: the other separators and the line controls are mapped to SPACE.
bool MapsToSpace(char32_t c) {
  return (c >= 0x0009 && c <= 0x000D) || c == 0x0020 || c == 0x0085 || c == 0x00A0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

/// RFC 4518 section 2.4, as far as it needs no table of assigned characters: private use,
/// non-characters and the replacement character.
bool IsProhibited(char32_t c) {
  return (c >= 0xE000 && c <= 0xF8FF) || c >= 0xF0000 || (c >= 0xFDD0 && c <= 0xFDEF) ||
         (c & 0xFFFE) == 0xFFFE || c == kReplacementCharacter;
}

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

/// RFC 4518 sections 2.2 to 2.6 for caseIgnoreMatch: mapped, case folded, with prohibited
/// characters refused, and with insignificant spaces removed: none at either end, one for each
/// run inside. Unicode normalization (section 2.3) is not applied, so a value written in another
/// normalization form than its twin stays distinct from it.
std::optional<std::u32string> Prepare(const std::u32string& characters) {
  std::u32string out;
  bool pending_space = false;
  for (char32_t c : characters) {
    if (MapsToNothing(c)) continue;
    if (MapsToSpace(c)) {
      pending_space = !out.empty();
      continue;
    }
    if (IsProhibited(c)) return std::nullopt;
    if (pending_space) out.push_back(U' ');
    pending_space = false;
    // The one full fold that names meet often: SHARP S is "ss".
    if (c == 0x00DF || c == 0x1E9E) {
      out.append(U"ss");
    } else {
      out.push_back(FoldCase(c));
    }
  }
  return out;
}

Status ReadAttribute(DerFields& attribute, ComparedAttribute& out) {
  ByteString type;
  VM_TRY(attribute.ReadOid(type));
  out.type = std::string(type.view());
  const uint8_t tag = attribute.NextTag();
  std::string_view content;
  VM_TRY(attribute.ReadContent(content));
  if (const auto characters = DecodeString(tag, content)) {
    if (auto prepared = Prepare(*characters)) {
      out.prepared = true;
      out.value = std::move(*prepared);
      return Status::Ok();
    }
  }
  // Compared as it stands, with the tag, so that it equals only the same element.
  out.value.push_back(tag);
  for (const char c : content) out.value.push_back(static_cast<unsigned char>(c));
  return Status::Ok();
}

/// The RDNs of a Name in their order, each with its attributes sorted, as a SET compares.
Status ReadName(std::string_view name_der, std::vector<ComparedRdn>& out) {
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
      VM_TRY(ReadAttribute(attribute, attributes.emplace_back()));
    }
    std::sort(attributes.begin(), attributes.end());
  }
  return Status::Ok();
}

}  // namespace

bool X509Codec::NamesMatch(std::string_view a, std::string_view b) {
  if (a == b) return true;
  std::vector<ComparedRdn> a_rdns, b_rdns;
  // A name that does not read is equal only to itself.
  return ReadName(a, a_rdns).ok() && ReadName(b, b_rdns).ok() && a_rdns == b_rdns;
}

}  // namespace vellumark
