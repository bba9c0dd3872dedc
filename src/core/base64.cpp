// The base64 codec of StringBase (RFC 4648).

#include <algorithm>
#include <array>

#include "core/inline_string.h"
#include "core/string_util.h"

namespace vellumark {
namespace {

constexpr std::string_view kStandardAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kUrlSafeAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

constexpr uint8_t kNoDigit = 255;

constexpr std::array<uint8_t, 256> DigitValues(std::string_view alphabet) {
  std::array<uint8_t, 256> values{};
  values.fill(kNoDigit);
  for (size_t i = 0; i < alphabet.size(); ++i)
    values[ByteAt(alphabet, i)] = static_cast<uint8_t>(i);
  return values;
}

constexpr auto kStandardValues = DigitValues(kStandardAlphabet);
constexpr auto kUrlSafeValues = DigitValues(kUrlSafeAlphabet);

/// Writes the digits of `data`, padded, at `to`, and returns the end.
uint8_t* EncodeLine(uint8_t* to, std::string_view data, std::string_view alphabet) {
  const auto* from = reinterpret_cast<const uint8_t*>(data.data());
  const uint8_t* const whole_end = from + data.size() / 3 * 3;
  // Whole groups in straight-line code: this loop is where the time of a large encoding goes.
  for (; from != whole_end; from += 3) {
    const uint32_t group = uint32_t{from[0]} << 16 | uint32_t{from[1]} << 8 | from[2];
    to[0] = static_cast<uint8_t>(alphabet[group >> 18]);
    to[1] = static_cast<uint8_t>(alphabet[group >> 12 & 63]);
    to[2] = static_cast<uint8_t>(alphabet[group >> 6 & 63]);
    to[3] = static_cast<uint8_t>(alphabet[group & 63]);
    to += 4;
  }
  if (const size_t rest = data.size() % 3; rest > 0) {
    const uint32_t group = uint32_t{from[0]} << 16 | (rest == 2 ? uint32_t{from[1]} << 8 : 0);
    to[0] = static_cast<uint8_t>(alphabet[group >> 18]);
    to[1] = static_cast<uint8_t>(alphabet[group >> 12 & 63]);
    to[2] = rest == 2 ? static_cast<uint8_t>(alphabet[group >> 6 & 63]) : '=';
    to[3] = '=';
    to += 4;
  }
  return to;
}

/// The '=' that RFC 4648 section 4 puts after `digit_count` digits.
size_t PaddingFor(size_t digit_count) { return (4 - digit_count % 4) % 4; }

/// Whether what follows the digits is their padding, and white space where that is skipped. The
/// URL-safe alphabet may leave the padding out (RFC 4648 section 5).
bool IsProperTail(size_t digit_count, std::string_view tail, Base64Syntax syntax) {
  if (digit_count % 4 == 1) return false;
  size_t padding = 0;
  for (const char c : tail) {
    if (c == '=') {
      ++padding;
    } else if (!(syntax.skip_whitespace && IsBlank(c))) {
      return false;
    }
  }
  return padding == PaddingFor(digit_count) || (syntax.url_safe && padding == 0);
}

}  // namespace

void StringBase::AppendBase64(std::string_view data, Base64Format format) {
  size_t bytes_per_line = data.size();
  if (format.line_length > 0) {
    bytes_per_line =
        (format.line_length % 4 == 0 ? format.line_length : Base64Format::kPemLineLength) / 4 * 3;
  }
  const std::string_view alphabet = format.url_safe ? kUrlSafeAlphabet : kStandardAlphabet;
  const size_t lines = data.empty() ? 0 : (data.size() + bytes_per_line - 1) / bytes_per_line;
  const size_t length = (data.size() + 2) / 3 * 4 + (lines > 0 ? (lines - 1) * kCrLf.size() : 0);
  // The digits are written straight into the string, which may hold `data` itself: growing it
  // would move the data, so it is copied first then.
  const size_t start = size();
  ByteString copy;
  if (capacity() - size() < length) {
    copy.Assign(data);
    data = copy;
  }
  uint8_t* to = Extend(length).data();
  for (size_t offset = 0; offset < data.size(); offset += bytes_per_line) {
    if (offset > 0) to = std::copy(kCrLf.begin(), kCrLf.end(), to);
    to = EncodeLine(to, data.substr(offset, bytes_per_line), alphabet);
  }
  if (format.url_safe) {
    size_t end_at = size();
    while (end_at > start && (*this)[end_at - 1] == '=') --end_at;
    Resize(end_at);
  }
}

Status StringBase::DecodeBase64(Base64Syntax syntax) {
  const auto& values = syntax.url_safe ? kUrlSafeValues : kStandardValues;
  // A NUL ends lenient text; in strict text it is a foreign byte like any other.
  const std::string_view text = syntax.strict ? view() : StringUtil::UpToNul(view());
  const std::string_view digits = text.substr(0, text.find('='));

  ByteString bytes;
  // Written straight into the string: a call a byte was where the time of a large decoding went.
  uint8_t* const start = bytes.Extend(digits.size() / 4 * 3 + 3).data();
  uint8_t* to = start;
  size_t count = 0;
  uint32_t bits = 0;
  for (const char c : digits) {
    const uint8_t value = values[static_cast<uint8_t>(c)];
    if (value == kNoDigit) {
      if (syntax.strict && !(syntax.skip_whitespace && IsBlank(c))) return error::kFailed;
      continue;
    }
    bits = bits << 6 | value;
    if (const size_t place = count++ % 4; place > 0) {
      *to++ = static_cast<uint8_t>(bits >> (6 - 2 * place));
    }
  }
  bytes.Resize(static_cast<size_t>(to - start));

  if (syntax.strict && !IsProperTail(count, text.substr(digits.size()), syntax)) {
    return error::kFailed;
  }
  // A lone last digit holds six bits of no byte; lenient decoding drops it, as others do.
  Assign(bytes);
  return Status::Ok();
}

}  // namespace vellumark
