/*
 * Converts signatures between raw r || s and DER, and decides whether bytes are DER at all.
 * Parsing is lenient in CutElement and made strict by one step: ParseDerSignature encodes the
 * numbers it found again and compares the result with its input. The encoder therefore defines
 * what the parser accepts, and a change to AppendInteger or AppendElement changes both.
 */
#include "crypto/pk/signature_codec.h"

#include "core/number_util.h"

namespace vellumark::EcdsaSignatureCodec {
namespace {

constexpr char kSequence = 0x30;
constexpr char kInteger = 0x02;
constexpr size_t kLongForm = 0x80;

void AppendElement(char tag, std::string_view content, ByteString& out) {
  out.AppendChar(tag);
  if (content.size() < kLongForm) {
    out.AppendChar(static_cast<char>(content.size()));
  } else {
    // A length of 200 is written as 0x81 0xC8: the number of length bytes added to 0x80, then the
    // length without leading zeros.
    char bytes[sizeof(uint64_t)];
    StoreBe<uint64_t>(bytes, content.size());
    const std::string_view length = StripLeadingZeros({bytes, sizeof bytes});
    out.AppendChar(static_cast<char>(kLongForm + length.size()));
    out.Append(length);
  }
  out.Append(content);
}

void AppendInteger(std::string_view value, ByteString& out) {
  ByteString content = StripLeadingZeros(value);
  // DER integers are signed, so 0x80 is written as 0x00 0x80 to stay positive. Zero, which
  // stripping leaves empty, needs one byte as well.
  if (content.empty() || ByteAt(content, 0) >= 0x80) content.Insert(0, {"\0", 1});
  AppendElement(kInteger, content, out);
}

/// Cuts the first element, whatever its tag, from `data`.
bool CutElement(std::string_view& data, std::string_view& content) {
  // `data` may already be shortened when the answer is false, so a caller gives up then.
  if (data.size() < 2) return false;
  size_t length = ByteAt(data, 1);
  data.remove_prefix(2);
  if (length >= kLongForm) {
    const size_t count = length - kLongForm;
    // Two length bytes reach 65535. Needlessly long forms pass here, and fail when
    // ParseDerSignature compares.
    if (count > 2 || count > data.size()) return false;
    length = 0;
    for (const uint8_t byte : AsBytes(data).first(count)) length = length << 8 | byte;
    data.remove_prefix(count);
  }
  if (length > data.size()) return false;
  content = data.substr(0, length);
  data.remove_prefix(length);
  return true;
}

}  // namespace

bool ParseDerSignature(std::string_view der, SignatureParts& parts) {
  std::string_view rest = der;
  std::string_view sequence, r, s;
  if (!CutElement(rest, sequence) || !CutElement(sequence, r) || !CutElement(sequence, s)) {
    return false;
  }
  // One comparison settles the tags, the signs, the shortest forms and what may follow.
  if (EncodeDerSignature({r, s}) != der) return false;
  parts = {StripLeadingZeros(r), StripLeadingZeros(s)};
  return true;
}

ByteString EncodeDerSignature(SignatureParts parts) {
  ByteString integers;
  AppendInteger(parts.r, integers);
  AppendInteger(parts.s, integers);
  ByteString der;
  AppendElement(kSequence, integers, der);
  return der;
}

bool LooksLikeDer(std::string_view signature) {
  SignatureParts parts;
  return ParseDerSignature(signature, parts);
}

Status RawToDer(std::string_view raw, ByteString& der) {
  const size_t size = raw.size() / 2;
  if (size == 0) return error::kDerEncode;
  der = EncodeDerSignature({raw.substr(0, size), raw.substr(size, size)});
  return Status::Ok();
}

Status DerToRaw(std::string_view signature, size_t size, ByteString& raw) {
  SignatureParts parts;
  if (!ParseDerSignature(signature, parts)) {
    raw.Assign(signature);
    return Status::Ok();
  }
  if (parts.r.size() > size || parts.s.size() > size) return error::kDerMalformed;
  // The new value is complete before `raw` is replaced, since r and s may point into it. With a
  // size of 32, an r of 31 bytes gets one zero in front.
  raw = Concat(ByteString(size - parts.r.size(), '\0'), parts.r,
               ByteString(size - parts.s.size(), '\0'), parts.s);
  return Status::Ok();
}

}  // namespace vellumark::EcdsaSignatureCodec
