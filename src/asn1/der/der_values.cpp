/*
 * Converts the contents of DER values, without their tags and lengths, to and from plain forms:
 * integers, object identifiers in dotted text, and two-octet text to UTF-8. The two directions for
 * object identifiers keep the same limits, 32 bits for a subidentifier and a maximum count of
 * them. Both also fold the first two arcs into one number, as root * 40 + arc.
 */
#include "asn1/der/der_values.h"

#include <algorithm>

#include "core/string_list.h"
#include "core/string_util.h"
#include "core/unicode.h"

namespace vellumark {
namespace {

// X.690 section 8.19: the first two arcs share a subidentifier, which is written in base 128.
constexpr uint64_t kArcsPerRoot = 40;
constexpr uint64_t kLastRoot = 2;
constexpr uint8_t kMoreDigits = 0x80;

bool ReadArc(std::string_view text, uint64_t& arc) {
  arc = 0;
  for (const char digit : text) {
    if (!IsDigit(digit)) return false;
    arc = arc * 10 + static_cast<uint64_t>(digit - '0');
    // Tested after each digit, so that `arc` cannot overflow however long the text is.
    if (arc > UINT32_MAX) return false;
  }
  return !text.empty();
}

void AppendSubidentifier(uint64_t value, StringBase& out) {
  // Five groups of seven bits hold any 32-bit value, and groups above the highest set bit are left
  // out. 840 gives 86 48: 840 >> 7 is 6, with the top bit set as more follows, and the rest is 72.
  for (int shift = 28; shift > 0; shift -= 7) {
    if (value >> shift) out.AppendChar(static_cast<char>(kMoreDigits | value >> shift));
  }
  out.AppendChar(static_cast<char>(value & 0x7F));
}

}  // namespace

int64_t DecodeInteger(std::string_view content) {
  // Starting from all ones extends the sign of a negative number: FF 7F gives -129. Empty content
  // gives 0, and of more than eight octets the last eight count.
  uint64_t value = !content.empty() && ByteAt(content, 0) >= 0x80 ? UINT64_MAX : 0;
  for (const uint8_t octet : AsBytes(content)) value = value << 8 | octet;
  return static_cast<int64_t>(value);
}

OidFault DecodeOid(std::string_view content, StringBase& dotted) {
  dotted.Clear();
  uint64_t arc = 0;
  for (size_t i = 0, count = 0; i < content.size(); ++i) {
    arc = arc << 7 | (ByteAt(content, i) & 0x7F);
    // Tested at each octet, so the next shift by seven always fits in 64 bits.
    if (arc > UINT32_MAX) return OidFault::kArcTooLarge;
    if (ByteAt(content, i) & kMoreDigits && i + 1 < content.size()) continue;
    if (++count > kMaxOidSubidentifiers) return OidFault::kTooManyArcs;
    if (count == 1) {
      // Root 2 has no upper limit on its second arc, hence the min: 2A is 42 and gives 1.2, while
      // 88 37 is 1079 and gives 2.999.
      const uint64_t root = std::min(arc / kArcsPerRoot, kLastRoot);
      dotted.AppendInt(static_cast<int64_t>(root));
      arc -= root * kArcsPerRoot;
    }
    dotted.AppendChar('.');
    dotted.AppendInt(static_cast<int64_t>(arc));
    arc = 0;
  }
  return OidFault::kNone;
}

Status EncodeOid(std::string_view dotted, StringBase& content) {
  const StringList arcs = StringList::Split(dotted, ".");
  // One more arc than subidentifiers is allowed, because the first two share one.
  if (arcs.size() < 2 || arcs.size() > kMaxOidSubidentifiers + 1) return error::kDerEncode;
  uint64_t root = 0;
  if (!ReadArc(arcs.GetItem(0), root) || root > kLastRoot) return error::kDerEncode;
  content.Clear();
  for (auto text = arcs.begin() + 1; text != arcs.end(); ++text) {
    uint64_t arc = 0;
    if (!ReadArc(*text, arc)) return error::kDerEncode;
    // Empty content marks the second arc, the one that is joined with the root.
    if (content.empty()) {
      // 1.40 would come out as 80, which reads back as 2.0.
      if (root < kLastRoot && arc >= kArcsPerRoot) return error::kDerEncode;
      arc += root * kArcsPerRoot;
      // Adding the root can push an arc that was in range past 32 bits.
      if (arc > UINT32_MAX) return error::kDerEncode;
    }
    AppendSubidentifier(arc, content);
  }
  return Status::Ok();
}

Status BmpStringToText(std::string_view content, StringBase& text) {
  if (content.size() % 2 != 0) return error::kDerMalformed;
  text.Clear();
  for (size_t i = 0; i < content.size(); i += 2) {
    if (content[i] != 0) {
      // What was appended so far is dropped, because Utf16ToUtf8 gets the whole content again.
      text.Clear();
      return Utf16ToUtf8(content, std::endian::big, text);
    }
    text.AppendChar(content[i + 1]);
  }
  return Status::Ok();
}

}  // namespace vellumark
