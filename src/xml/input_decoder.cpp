/*
 * Converts a byte stream to UTF-8 chunk by chunk and keeps what a chunk leaves unfinished for the
 * next call. DetectEncoding picks an encoding from the first bytes, SetEncoding applies a declared
 * name, such as one from DeclaredXmlEncoding, and Decode then follows encoding_. Bytes of an
 * incomplete UTF-8 sequence or code unit wait in partial_, and the first half of a surrogate pair
 * waits in high_surrogate_. DetectEncoding consumes nothing, so the caller has to skip the byte
 * order mark by the returned length.
 */
#include "xml/input_decoder.h"

#include <array>
#include <utility>

#include "core/string_util.h"
#include "core/unicode.h"

namespace vellumark {
namespace {

using namespace std::string_view_literals;

/// In the order of XmlEncoding.
constexpr std::array kEncodingNames = {"ASCII"sv,    "UTF-8"sv,    "UTF-16LE"sv,
                                       "UTF-16BE"sv, "UTF-32LE"sv, "UTF-32BE"sv};

/// XML 1.0, appendix F.1.
constexpr struct {
  std::string_view bytes;
  XmlEncoding encoding;
  // False for an opening "<?" in UTF-16: those bytes are document text and must not be skipped.
  bool is_mark;
} kSignatures[] = {
    {kUtf8Bom, XmlEncoding::kUtf8, true},
    {"\0\0\xFE\xFF"sv, XmlEncoding::kUtf32Be, true},
    {"\xFF\xFE\0\0"sv, XmlEncoding::kUtf32Le, true},
    {"\xFE\xFF"sv, XmlEncoding::kUtf16Be, true},
    {"\xFF\xFE"sv, XmlEncoding::kUtf16Le, true},
    {"\0<\0?"sv, XmlEncoding::kUtf16Be, false},
    {"<\0?\0"sv, XmlEncoding::kUtf16Le, false},
};

// U+FEFF read with its two bytes in the wrong order.
constexpr char32_t kSwappedMark = 0xFFFE;

// Expects a byte of 0x80 or more. A stray continuation byte also gets 2, and the validity check in
// DecodeUtf8 then rejects it.
size_t SequenceLength(uint8_t lead) { return lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2; }

}  // namespace

size_t XmlInputDecoder::DetectEncoding(std::string_view head) {
  // The first match wins, so FF FE 00 00 has to stand before FF FE in the table, or UTF-32LE would
  // pass for UTF-16LE.
  for (const auto& signature : kSignatures) {
    if (!head.starts_with(signature.bytes)) continue;
    encoding_ = signature.encoding;
    return signature.is_mark ? signature.bytes.size() : 0;
  }
  encoding_ = XmlEncoding::kUtf8;
  return 0;
}

void XmlInputDecoder::SetEncoding(std::string_view name) {
  if ((is_utf16() && EqualsNoCase(name, "UTF-16")) ||
      (is_utf32() && EqualsNoCase(name, "UTF-32"))) {
    return;
  }
  encoding_ = XmlEncoding::kNone;
  for (size_t i = 0; i < kEncodingNames.size(); ++i) {
    if (EqualsNoCase(name, kEncodingNames[i])) encoding_ = static_cast<XmlEncoding>(i);
  }
}

std::string_view XmlInputDecoder::encoding_name() const {
  return kEncodingNames[static_cast<size_t>(encoding_)];
}

Status XmlInputDecoder::Decode(std::string_view data, StringBase& out) {
  if (encoding_ == XmlEncoding::kUtf8) return DecodeUtf8(data, out);
  if (encoding_ == XmlEncoding::kNone) {
    out.Append(data);
    return Status::Ok();
  }
  // DecodeUnit may swap the byte order during the loop, but the unit size stays the same.
  const size_t unit_size = is_utf16() ? 2 : 4;
  for (const char c : data) {
    partial_.AppendChar(c);
    if (partial_.size() >= unit_size) VM_TRY(DecodeUnit(out));
  }
  return Status::Ok();
}

Status XmlInputDecoder::DecodeUtf8(std::string_view data, StringBase& out) {
  while (!data.empty()) {
    if (partial_.empty()) {
      size_t ascii = 0;
      while (ascii < data.size() && ByteAt(data, ascii) < 0x80) ++ascii;
      out.Append(data.substr(0, ascii));
      data.remove_prefix(ascii);
      if (data.empty()) break;
    }
    // If a chunk ends after C3, that byte stays in partial_ until A9 arrives and completes U+00E9.
    partial_.AppendChar(data.front());
    data.remove_prefix(1);
    if (partial_.size() < SequenceLength(ByteAt(partial_, 0))) continue;
    if (!partial_.IsValidUtf8()) return error::kInvalidEncoding;
    out.Append(partial_);
    partial_.Resize(0);
  }
  return Status::Ok();
}

Status XmlInputDecoder::DecodeUnit(StringBase& out) {
  const bool little = encoding_ == XmlEncoding::kUtf16Le || encoding_ == XmlEncoding::kUtf32Le;
  char32_t unit = 0;
  for (size_t i = 0; i < partial_.size(); ++i) {
    // The most significant byte goes in first: 41 00 in little-endian order gives 0x0041.
    unit = unit << 8 | ByteAt(partial_, little ? partial_.size() - 1 - i : i);
  }
  partial_.Resize(0);

  if (is_utf16()) {
    // The exchange clears the flag whatever the unit is, so a later U+FFFE does not swap the byte
    // order.
    if (std::exchange(first_unit_, false) && unit == kSwappedMark) {
      encoding_ = little ? XmlEncoding::kUtf16Be : XmlEncoding::kUtf16Le;
      return Status::Ok();
    }
    if (high_surrogate_) {
      if (!IsLowSurrogate(unit)) return error::kInvalidEncoding;
      // D83D followed by DE00 gives U+1F600.
      unit = JoinSurrogates(std::exchange(high_surrogate_, 0), unit);
    } else if (IsHighSurrogate(unit)) {
      high_surrogate_ = unit;
      return Status::Ok();
    }
  }
  // Rejects a low surrogate without a high one, and UTF-32 units above 0x10FFFF.
  if (!IsScalarValue(unit)) return error::kInvalidEncoding;
  AppendUtf8(out, unit);
  return Status::Ok();
}

std::string_view DeclaredXmlEncoding(std::string_view declaration) {
  constexpr std::string_view kKeyword = "encoding";
  const size_t at = declaration.find(kKeyword);
  // Text that begins with "xml" and contains the keyword is long enough for both index accesses,
  // so those tests come last.
  if (!declaration.starts_with("xml") || at == std::string_view::npos || !IsBlank(declaration[3]) ||
      !IsBlank(declaration[at - 1])) {
    return {};
  }
  std::string_view rest = StringUtil::Trim(declaration.substr(at + kKeyword.size()));
  if (!rest.starts_with('=')) return {};
  rest = StringUtil::Trim(rest.substr(1));
  if (!rest.starts_with('"') && !rest.starts_with('\'')) return {};
  // For ='UTF-8' the closing quote is at 6, which leaves five characters. Without a closing quote,
  // the rest of the text is taken.
  return StringUtil::Trim(rest.substr(1, rest.find(rest[0], 1) - 1));
}

}  // namespace vellumark
