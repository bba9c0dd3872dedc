/*
 * Converts text between UTF-8, UTF-16 of either byte order and other charsets, and maps code
 * points to uppercase through a sorted table of runs. TakeUtf8 is the one strict decoder, on which
 * both validation and Utf8ToUtf16 rest. Conversions build their result in a separate string and
 * hand it over only on success, so a failure leaves the caller's text as it was.
 */
#include "core/unicode.h"

#include <algorithm>
#include <utility>

#include "platform/charset.h"

namespace vellumark {
namespace {

constexpr char32_t kFirstSupplementary = 0x10000;

#include "core/upper_case.inc"

constexpr bool IsSurrogate(char32_t unit) { return IsHighSurrogate(unit) || IsLowSurrogate(unit); }

void AppendUnit(StringBase& out, char32_t unit, std::endian order) {
  const auto value = static_cast<uint16_t>(unit);
  // StoreLe puts the low byte first, so swapping the value beforehand yields big-endian bytes.
  StoreLe(out.Extend(2).data(), order == std::endian::little ? value : ByteSwap(value));
}

char32_t UnitAt(std::string_view utf16, size_t offset, std::endian order) {
  const uint16_t value = LoadLe<uint16_t>(utf16.data() + offset);
  return order == std::endian::little ? value : ByteSwap(value);
}

}  // namespace

std::optional<char32_t> TakeUtf8(std::string_view& text) {
  if (text.empty()) return std::nullopt;
  const uint8_t lead = ByteAt(text, 0);
  const size_t length = std::countl_one(lead);
  if (length == 0) {
    text.remove_prefix(1);
    return lead;
  }
  // One leading 1 bit marks a continuation byte, which cannot start a character; more than four
  // have no meaning in UTF-8.
  if (length == 1 || length > 4 || length > text.size()) return std::nullopt;

  // The mask keeps the lead byte's payload. For E2 82 AC the length is 3 and the mask 0x0F, so
  // value goes from 2 to 0x82 to 0x20AC.
  char32_t value = lead & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    if ((ByteAt(text, i) & 0xC0) != 0x80) return std::nullopt;
    value = value << 6 | (ByteAt(text, i) & 0x3F);
  }
  // Indexed by length: the smallest value that needs that many bytes. C0 80 decodes to 0, below
  // 0x80, and is refused as overlong.
  constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, kFirstSupplementary};
  if (value < kSmallest[length] || value > kMaxCodePoint || IsSurrogate(value)) return std::nullopt;
  text.remove_prefix(length);
  return value;
}

bool IsValidUtf8(std::string_view text) {
  while (TakeUtf8(text)) {
  }
  return text.empty();
}

void AppendUtf8(StringBase& out, char32_t code_point) {
  if (code_point < 0x80) return out.AppendChar(static_cast<char>(code_point));
  const int more = code_point < 0x800 ? 1 : code_point < kFirstSupplementary ? 2 : 3;
  // The cast keeps the low byte, where the shifted constant leaves the length marker: 0xC0, 0xE0
  // or 0xF0 for one, two or three more bytes. U+20AC gives 0xE0 | 2 = 0xE2.
  out.AppendChar(static_cast<char>((0xFF80 >> more) | code_point >> (6 * more)));
  for (int i = more - 1; i >= 0; --i) {
    out.AppendChar(static_cast<char>(0x80 | (code_point >> (6 * i) & 0x3F)));
  }
}

void AppendUtf16(StringBase& out, char32_t code_point, std::endian order) {
  if (code_point < kFirstSupplementary) return AppendUnit(out, code_point, order);
  // U+1F600 less 0x10000 is 0xF600, whose upper bits give 0x3D and so D83D. The subtraction leaves
  // the low ten bits alone, so the next line can take 0x200 from the code point itself, giving
  // DE00.
  AppendUnit(out, 0xD800 + ((code_point - kFirstSupplementary) >> 10), order);
  AppendUnit(out, 0xDC00 + (code_point & 0x3FF), order);
}

char32_t SimpleUpperCase(char32_t code_point) { return UpperCaseBy(kUpperCaseRuns, code_point); }

char32_t UpperCaseBy(std::span<const UpperCaseRun> runs, char32_t code_point) {
  const auto* run =
      std::upper_bound(runs.data(), runs.data() + runs.size(), code_point,
                       [](char32_t value, const UpperCaseRun& item) { return value < item.first; });
  if (run == runs.data()) return code_point;
  // upper_bound found the first run that starts beyond the code point, so only the one before it
  // can hold it.
  --run;
  const char32_t distance = code_point - run->first;
  // In a run from 0x101 with step 2, 0x103 is item 1, while 0x102 falls between items and maps to
  // itself.
  if (distance % run->step != 0 || distance / run->step >= run->count) return code_point;
  return static_cast<char32_t>(static_cast<int32_t>(code_point) + run->offset);
}

Status Utf8ToUtf16(std::string_view utf8, std::endian order, StringBase& out) {
  ByteString utf16;
  while (const auto code_point = TakeUtf8(utf8)) AppendUtf16(utf16, *code_point, order);
  // TakeUtf8 removes nothing on bad input, so bytes left over mean that the loop stopped at an
  // error.
  if (!utf8.empty()) return error::kInvalidEncoding;
  out.Append(utf16);
  return Status::Ok();
}

Status Utf16ToUtf8(std::string_view utf16, std::endian order, StringBase& out) {
  if (utf16.size() % 2 != 0) return error::kInvalidEncoding;
  ByteString utf8;
  for (size_t i = 0; i < utf16.size(); i += 2) {
    char32_t value = UnitAt(utf16, i, order);
    if (IsHighSurrogate(value) && i + 2 < utf16.size() &&
        IsLowSurrogate(UnitAt(utf16, i + 2, order))) {
      i += 2;
      value = JoinSurrogates(value, UnitAt(utf16, i, order));
    }
    // A joined pair lies above 0xFFFF, so what is caught here is a surrogate without its partner.
    if (IsSurrogate(value)) return error::kInvalidEncoding;
    AppendUtf8(utf8, value);
  }
  out.Append(utf8);
  return Status::Ok();
}

Status StringBase::Utf16LeToUtf8() {
  ByteString utf8;
  VM_TRY(Utf16ToUtf8(view(), std::endian::little, utf8));
  Assign(utf8);
  return Status::Ok();
}

Status StringBase::ToUtf16Text() {
  ByteString utf16;
  VM_TRY(Utf8ToUtf16(view(), std::endian::big, utf16));
  Assign(utf16);
  return Status::Ok();
}

void StringBase::SwapBytePairs() {
  if (size_ % 2 != 0) return;
  for (size_t i = 0; i < size_; i += 2) std::swap(data_[i], data_[i + 1]);
}

bool StringBase::IsValidUtf8() const { return vellumark::IsValidUtf8(view()); }

void StringBase::ConvertToUtf8(int code_page) {
  // ASCII is UTF-8 already, and anything else is not valid in it.
  if (code_page == 0) return;
  ConvertCharset(*this, platform::CharsetOfCodePage(code_page), platform::kUtf8);
}

bool ConvertCharset(StringBase& text, std::string_view from, std::string_view to) {
  ByteString converted;
  const auto collect = [&converted](std::string_view piece) { converted.Append(piece); };
  // Pieces collected before a failure are dropped with `converted`.
  if (!platform::ConvertCharset(text, from, to, collect)) return false;
  text.Assign(converted);
  return true;
}

}  // namespace vellumark
