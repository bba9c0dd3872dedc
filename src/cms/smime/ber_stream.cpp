/*
 * Reads BER step by step from a stream, and writes the openings and endings of indefinite-length
 * elements. Opening an element pushes a frame with its end onto frames_, and closing it checks
 * that the end was reached before popping it. position_ counts the bytes consumed and must never
 * pass the limit of the innermost frame, since the remaining room is found by unsigned
 * subtraction. Large strings go through BeginOctets and then ReadOctets until an empty piece comes
 * back, while ReadElement gathers a whole element in memory.
 */
#include "cms/smime/ber_stream.h"

#include <algorithm>

#include "asn1/der/der_fields.h"
#include "core/string_util.h"

namespace vellumark {
namespace {

using namespace der_tag;

// Bounds frames_, and with it the recursion of ReadElement, which opens one frame per level.
constexpr size_t kMaxDepth = 64;
// As the first length octet this value means an indefinite length; larger values add the number of
// length octets that follow.
constexpr uint8_t kIndefinite = 0x80;

bool IsBase64Text(std::string_view text) {
  return std::ranges::all_of(text, [](char c) { return IsBlank(c) || (c >= '+' && c <= 'z'); });
}

}  // namespace

Status BerStreamStage::AttachDecoded(StreamStage& source) {
  constexpr size_t kSampleSize = 5000;
  std::string_view sample;
  raw_.Attach(source);
  VM_TRY(Adopt(raw_.PeekBytes(kSampleSize, sample), raw_));
  // The whole sample is tested because one byte cannot decide: the SEQUENCE tag 0x30 is also the
  // digit 0. A length octet such as 0x80 or 0x82 lies outside the text range, whether char is
  // signed or not. Peeking leaves the sample in raw_ for the stage attached next.
  const bool is_text = IsBase64Text(sample);
  if (sample.starts_with(kCmsPemHeader) || (is_text && sample.find(kCmsPemHeader) != sample.npos)) {
    Log(1, "Input message PEM encoded");
    pem_.Attach(raw_);
    base64_.Attach(pem_);
    Attach(base64_);
  } else if (is_text) {
    Log(1, "Input message Base64 encoded");
    base64_.Attach(raw_);
    Attach(base64_);
  } else {
    Attach(raw_);
  }
  return Status::Ok();
}

Status BerStreamStage::Need(size_t count, std::string_view& bytes) {
  // Overrunning the enclosing element is malformed even if the input has more bytes; only input
  // that runs dry within the limit is incomplete.
  if (count > limit() - position_) return error::kDerMalformed;
  VM_TRY(PeekBytes(count, bytes));
  return bytes.size() == count ? Status::Ok() : error::kDerIncomplete;
}

void BerStreamStage::Advance(size_t count) {
  Skip(count);
  position_ += count;
}

// An end-of-contents marker begins with a zero octet, so the end of an indefinite element gives 0
// just as reaching a definite limit does.
Status BerStreamStage::PeekTag(uint8_t& tag) {
  tag = 0;
  if (position_ == limit()) return Status::Ok();
  std::string_view bytes;
  VM_TRY(Need(1, bytes));
  tag = ByteAt(bytes, 0);
  return Status::Ok();
}

Status BerStreamStage::Open(uint8_t tag) {
  std::string_view header;
  VM_TRY(Need(2, header));
  const uint8_t first = ByteAt(header, 1);
  const bool is_indefinite = first == kIndefinite;
  // For 30 82 01 0A, first is 0x82, so two length octets follow, the header takes 4 bytes and the
  // length is 0x010A = 266. In the short form nothing follows and first is the length itself.
  const size_t length_size = first > kIndefinite ? first - kIndefinite : 0;
  if (ByteAt(header, 0) != tag || (tag & kHighNumber) == kHighNumber || length_size > 4 ||
      (is_indefinite && !(tag & kConstructed)) || frames_.size() == kMaxDepth) {
    return error::kDerMalformed;
  }
  VM_TRY(Need(2 + length_size, header));
  uint64_t length = first < kIndefinite ? first : 0;
  for (const uint8_t byte : AsBytes(header.substr(2))) length = length << 8 | byte;
  Advance(header.size());
  // Checked after the header is consumed, so that the room left in the enclosing element is
  // measured from the start of the content.
  if (length > INT32_MAX || length > limit() - position_) return error::kDerMalformed;
  frames_.push_back({is_indefinite ? limit() : position_ + length, is_indefinite});
  return Status::Ok();
}

Status BerStreamStage::BeginConstructed(uint8_t tag) { return Open(tag | kConstructed); }

Status BerStreamStage::EndConstructed(size_t count) {
  for (; count > 0; --count) {
    if (frames_.empty()) return error::kDerMalformed;
    if (frames_.back().is_indefinite) {
      std::string_view marker;
      VM_TRY(Need(kEndOfContents.size(), marker));
      if (marker != kEndOfContents) return error::kDerMalformed;
      Advance(marker.size());
    } else if (position_ != limit()) {
      return error::kDerMalformed;
    }
    frames_.pop_back();
  }
  return Status::Ok();
}

Status BerStreamStage::Finish(bool allow_line_breaks) {
  std::string_view rest;
  VM_TRY(EndConstructed(frames_.size()));
  for (;; Skip(1)) {
    VM_TRY(PeekBytes(1, rest));
    if (rest.empty()) return Status::Ok();
    if (!allow_line_breaks || (rest != "\r" && rest != "\n")) return error::kDerMalformed;
  }
}

Status BerStreamStage::ReadContent(ByteString& piece) {
  std::string_view bytes;
  VM_TRY(Need(std::min<uint64_t>(limit() - position_, kStageChunkSize), bytes));
  // Copied before Advance gives up the peeked bytes.
  piece.Assign(bytes);
  Advance(bytes.size());
  return Status::Ok();
}

// Turns 30 80 02 01 05 00 00 into 30 03 02 01 05: the marker is consumed by EndConstructed and not
// copied. A primitive element has its length in advance, since Open refuses an indefinite one. A
// zero tag before a definite end also leaves the loop, but EndConstructed then refuses the
// element.
Status BerStreamStage::ReadElement(uint8_t tag, DerBuffer& out) {
  VM_TRY(Open(tag));
  if (tag & kConstructed) {
    out.BeginConstructed(tag);
    for (uint8_t child = 0;;) {
      VM_TRY(PeekTag(child));
      if (child == 0) break;
      VM_TRY(ReadElement(child, out));
    }
    out.EndConstructed();
  } else {
    out.AppendHeader(tag, limit() - position_);
    for (ByteString piece; position_ < limit(); out.Append(piece)) VM_TRY(ReadContent(piece));
  }
  return EndConstructed();
}

Status BerStreamStage::ReadOptionalElement(uint8_t tag, DerBuffer& out) {
  uint8_t next = 0;
  VM_TRY(PeekTag(next));
  return next == tag ? ReadElement(tag, out) : Status::Ok();
}

Status BerStreamStage::ReadOid(ByteString& out) {
  DerBuffer der;
  DerFields fields;
  VM_TRY(ReadElement(kOid, der));
  VM_TRY(fields.OpenContent(der));
  return fields.ReadOid(out);
}

Status BerStreamStage::BeginOctets(uint8_t tag) {
  uint8_t next = 0;
  VM_TRY(PeekTag(next));
  // Recorded before the string is opened, so ReadOctets knows the string is closed when the frames
  // are back at this depth. Only one string can be read at a time.
  octets_depth_ = frames_.size();
  in_segment_ = next == tag;
  return in_segment_ ? Open(tag) : BeginConstructed(tag);
}

// For 24 80 04 02 61 62 00 00 the first call opens the segment and returns "ab"; the second closes
// the segment, then the string, and returns nothing. Empty segments are passed over inside the
// loop, so an empty piece means the end and nothing else.
Status BerStreamStage::ReadOctets(ByteString& piece) {
  piece.Resize(0);
  while (frames_.size() > octets_depth_) {
    if (in_segment_ && position_ < limit()) return ReadContent(piece);
    uint8_t tag = 0;
    VM_TRY(PeekTag(tag));
    if (tag != 0 && (tag & ~kConstructed) != kOctetString)
      return SetError(error::kDerMalformed, "Expect OCTET STR");
    in_segment_ = tag == kOctetString;
    VM_TRY(tag == 0 ? EndConstructed() : Open(tag));
  }
  return Status::Ok();
}

ByteString BerOpen(uint8_t tag) {
  return Concat(static_cast<char>(tag), static_cast<char>(kIndefinite));
}

// Each element takes two zero octets, so the three left open by BerOpenContentInfo need
// BerClose(3), six octets.
ByteString BerClose(size_t count) { return ByteString(count * kEndOfContents.size(), '\0'); }

Status BerOpenContentInfo(std::string_view type, DerBuffer& out) {
  out.Append(BerOpen(kSequence));
  VM_TRY(out.AppendOid(type));
  out.Append(Concat(BerOpen(Context(0)), BerOpen(kSequence)));
  return Status::Ok();
}

Status BerOpenEncapsulatedContent(std::string_view type, DerBuffer& out) {
  out.Append(BerOpen(kSequence));
  VM_TRY(out.AppendOid(type));
  // The OCTET STRING is constructed, so the content can follow in segments before its total size
  // is known.
  out.Append(Concat(BerOpen(Context(0)), BerOpen(kOctetString | kConstructed)));
  return Status::Ok();
}

ByteString BerSegment(std::string_view data) {
  return data.empty() ? ByteString() : DerElement(kOctetString, data);
}

}  // namespace vellumark
