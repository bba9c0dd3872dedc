// The hexadecimal and escape codecs of StringBase.

#include "core/inline_string.h"
#include "core/string_util.h"

namespace vellumark {
namespace {

constexpr std::string_view kLowerDigits = "0123456789abcdef";
constexpr std::string_view kUpperDigits = "0123456789ABCDEF";

void AppendPair(StringBase& out, char c, std::string_view digits) {
  const auto byte = static_cast<uint8_t>(c);
  out.AppendChar(digits[byte >> 4]);
  out.AppendChar(digits[byte & 15]);
}

ByteString Encode(std::string_view data, std::string_view digits) {
  ByteString hex;
  hex.Reserve(2 * data.size());
  for (const char c : data) AppendPair(hex, c, digits);
  return hex;
}

}  // namespace

void StringBase::AppendHex(std::string_view data) { Append(Encode(data, kLowerDigits)); }

void StringBase::HexEncodeInPlace(bool lower_case) {
  Assign(Encode(view(), lower_case ? kLowerDigits : kUpperDigits));
}

void StringBase::AppendHexDecoded(std::string_view hex) {
  ByteString bytes;
  bytes.Reserve((hex.size() + 1) / 2);
  for (size_t i = 0; i < hex.size(); i += 2) {
    bytes.AppendChar(static_cast<char>(i + 1 < hex.size() ? HexPairValue(hex[i], hex[i + 1]) : -1));
  }
  Append(bytes);
}

void StringBase::AppendSpacedHex(std::string_view data) {
  constexpr size_t kBytesPerLine = 32;
  ByteString text;
  for (size_t i = 0; i < data.size(); ++i) {
    AppendPair(text, data[i], kUpperDigits);
    text.Append((i + 1) % kBytesPerLine == 0 ? kCrLf : " ");
  }
  Append(text);
}

void StringBase::AppendHexDump(std::string_view data, std::string_view line_prefix) {
  constexpr size_t kBytesPerLine = 16;
  constexpr size_t kTextColumn = 51;
  ByteString dump;
  for (size_t offset = 0; offset < data.size(); offset += kBytesPerLine) {
    const std::string_view line = data.substr(offset, kBytesPerLine);
    if (offset > 0) dump.Append(kCrLf);
    dump.Append(line_prefix);
    dump.AppendFormat("%08zX  ", offset);
    for (const char c : line) {
      AppendPair(dump, c, kUpperDigits);
      dump.AppendChar(' ');
    }
    dump.AppendRepeated(kTextColumn - 3 * line.size(), ' ');
    for (const uint8_t byte : AsBytes(line)) {
      dump.AppendChar(byte >= ' ' && byte <= '~' ? static_cast<char>(byte) : '.');
    }
    dump.AppendRepeated(kBytesPerLine - line.size(), ' ');
  }
  Append(dump);
}

void StringBase::DecodeQuotedPrintable() {
  size_t length = 0;
  for (size_t i = 0; i < size_; ++i) {
    if (data_[i] != '=') {
      data_[length++] = data_[i];
    } else if (i + 2 < size_ && HexPairValue(data_[i + 1], data_[i + 2]) >= 0) {
      data_[length++] = static_cast<char>(HexPairValue(data_[i + 1], data_[i + 2]));
      i += 2;
    } else if (i + 1 < size_) {
      data_[length++] = '=';
      data_[length++] = data_[++i];
    }
  }
  SetSize(length);
}

void StringBase::AppendPercentEncoded(std::string_view text, bool (*allowed)(char)) {
  ByteString encoded;
  for (const char c : text) {
    const auto byte = static_cast<uint8_t>(c);
    if (byte >= ' ' && byte < 0x80 && allowed(c)) {
      encoded.AppendChar(c);
    } else {
      encoded.AppendChar('%');
      AppendPair(encoded, c, kUpperDigits);
    }
  }
  Append(encoded);
}

}  // namespace vellumark
