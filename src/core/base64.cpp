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

void AppendLine(StringBase& out, std::string_view data, std::string_view alphabet) {
  uint8_t* to = out.Extend((data.size() + 2) / 3 * 4).data();
  for (size_t i = 0; i < data.size(); i += 3) {
    const size_t count = std::min<size_t>(3, data.size() - i);
    uint32_t group = 0;
    for (size_t k = 0; k < 3; ++k) group = group << 8 | (k < count ? ByteAt(data, i + k) : 0);
    for (size_t k = 0; k < 4; ++k) *to++ = k <= count ? alphabet[group >> (18 - 6 * k) & 63] : '=';
  }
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

  ByteString text;
  for (size_t offset = 0; offset < data.size(); offset += bytes_per_line) {
    if (offset > 0) text.Append(kCrLf);
    AppendLine(text, data.substr(offset, bytes_per_line),
               format.url_safe ? kUrlSafeAlphabet : kStandardAlphabet);
  }
  Append(format.url_safe ? StringUtil::Trim(text, "=") : text.view());
}

Status StringBase::DecodeBase64(Base64Syntax syntax) {
  const auto& values = syntax.url_safe ? kUrlSafeValues : kStandardValues;
  // A NUL ends lenient text; in strict text it is a foreign byte like any other.
  const std::string_view text = syntax.strict ? view() : StringUtil::UpToNul(view());
  const std::string_view digits = text.substr(0, text.find('='));

  ByteString bytes;
  bytes.Reserve(digits.size() / 4 * 3 + 3);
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
      bytes.AppendChar(static_cast<char>(bits >> (6 - 2 * place)));
    }
  }

  if (syntax.strict && !IsProperTail(count, text.substr(digits.size()), syntax)) {
    return error::kFailed;
  }
  // A lone last digit holds six bits of no byte; lenient decoding drops it, as others do.
  Assign(bytes);
  return Status::Ok();
}

}  // namespace vellumark
