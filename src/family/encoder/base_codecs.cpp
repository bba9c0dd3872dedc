// Base64 and base32 (RFC 4648), streamed: the decoders carry the characters of an incomplete group
// from one line to the next.

#include <array>

#include "family/encoder/codec_helpers.h"
#include "family/encoder/encoder_codecs.h"
#include "family/errors.h"

namespace vellumark {

namespace {

constexpr uint8_t kNoDigit = 255;

struct Alphabet {
  std::string_view digits;
  std::array<uint8_t, 256> values;
};

constexpr Alphabet MakeAlphabet(std::string_view digits) {
  Alphabet alphabet{digits, {}};
  alphabet.values.fill(kNoDigit);
  for (size_t i = 0; i < digits.size(); ++i) {
    alphabet.values[static_cast<uint8_t>(digits[i])] = static_cast<uint8_t>(i);
  }
  return alphabet;
}

constexpr Alphabet kBase64 =
    MakeAlphabet("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");
constexpr Alphabet kBase64Url =
    MakeAlphabet("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_");
constexpr Alphabet kBase32 = MakeAlphabet("ABCDEFGHIJKLMNOPQRSTUVWXYZ234567");
constexpr Alphabet kBase32Hex = MakeAlphabet("0123456789ABCDEFGHIJKLMNOPQRSTUV");

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

/// The digits of a group-based text, `bits` a digit and `group` digits giving `group * bits / 8`
/// bytes, collected across lines.
class GroupDecoder {
 public:
  GroupDecoder(const Alphabet& alphabet, int bits, bool strict)
      : alphabet_(alphabet), bits_(bits), strict_(strict) {}

  /// Decodes one line into `bytes`; kCodecBase64Character for a foreign byte when strict.
  Status Line(std::string_view line, ByteString& bytes) {
    while (!line.empty() && IsBlank(line.front())) line.remove_prefix(1);
    while (!line.empty() && alphabet_.values[static_cast<uint8_t>(line.back())] == kNoDigit) {
      line.remove_suffix(1);
    }
    for (const char c : line) {
      const uint8_t value = alphabet_.values[static_cast<uint8_t>(c)];
      if (value == kNoDigit) {
        if (strict_ && !IsBlank(c)) return error::kCodecBase64Character;
        continue;  // a foreign byte inside a line contributes nothing
      }
      Add(value, bytes);
    }
    return Status::Ok();
  }

  /// The bytes of an incomplete last group: all its whole bytes.
  void End(ByteString& bytes) {
    for (int left = count_ * bits_; left >= 8; left -= 8) {
      bytes.AppendChar(static_cast<char>(accumulator_ >> (left - 8)));
    }
    count_ = 0;
    accumulator_ = 0;
  }

  int carried() const { return count_; }

 private:
  void Add(uint8_t value, ByteString& bytes) {
    accumulator_ = accumulator_ << bits_ | value;
    // A whole group: four base64 digits for three bytes, eight base32 digits for five.
    if (++count_ * bits_ % 8 == 0 && count_ * bits_ >= 24) End(bytes);
  }

  const Alphabet& alphabet_;
  int bits_;
  bool strict_;
  int count_ = 0;
  uint64_t accumulator_ = 0;
};

Status DecodeGroups(CodecStream& in, CodecStream& out, GroupDecoder decoder, size_t room) {
  in.set_active(true);
  if (!out.pending_error().ok()) {
    out.ClearPendingError();
    Status input = in.TakePendingError();
    if (input == error::kCodecNoMoreParts) input = Status::Ok();
    if (!input.ok()) in.set_active(false);
    return input;
  }
  std::array<char, codec::kLineBuffer> line;
  ByteString bytes;
  // The carried characters take room from the line, as when they stood in the same buffer.
  for (size_t count; (count = in.ReadLine({line.data(), room - decoder.carried()})) > 0;) {
    bytes.Clear();
    if (const Status status = decoder.Line({line.data(), count}, bytes); !status.ok()) {
      out.Write(bytes).Ignore();
      return codec::Fail(in, status);
    }
    if (!out.Write(bytes).ok()) break;
  }
  bytes.Clear();
  decoder.End(bytes);
  if (out.pending_error().ok()) out.Write(bytes).Ignore();
  return codec::FinishDecoder(in, out);
}

}  // namespace

Status EncoderCodecs::Base64Encode(CodecStream& in, CodecStream& out, int64_t max_part_size,
                                   bool line_breaks, bool pad, bool url_safe) {
  constexpr size_t kLineBytes = 54;
  const bool breaks = line_breaks && !url_safe;
  // Whole blocks of lines at once, unless each line must be followed by the part check.
  const size_t block = max_part_size > 0 ? kLineBytes : kLineBytes * 1024;
  const Base64Format format{.line_length = breaks ? 72 : 0, .url_safe = url_safe};
  in.set_active(true);
  ByteString data;
  ByteString text;
  data.Resize(block);
  bool first = true;
  for (size_t count; (count = in.Read({data.data(), block})) > 0; first = false) {
    text.Clear();
    if (breaks && !first) text.Append("\r\n");
    text.AppendBase64({data.data(), count}, format);
    if (!pad) text.TrimChar('=');
    if (!out.Write(text).ok()) break;
    if (max_part_size > 0 && out.bytes_processed() > max_part_size - 76) {
      if (const Status status = out.NextPart(); !status.ok()) return codec::Fail(in, status);
    }
    if (count < block) break;
  }
  return codec::Finish(in, out);
}

Status EncoderCodecs::Base64Decode(CodecStream& in, CodecStream& out, bool strict, bool url_safe) {
  return DecodeGroups(in, out, GroupDecoder(url_safe ? kBase64Url : kBase64, 6, strict), 1021);
}

Status EncoderCodecs::Base32Encode(CodecStream& in, CodecStream& out, int64_t max_part_size,
                                   bool extended_hex) {
  const std::string_view digits = (extended_hex ? kBase32Hex : kBase32).digits;
  in.set_active(true);
  std::array<char, 60> chunk;
  ByteString text;
  for (size_t count; (count = in.Read(chunk)) > 0;) {
    text.Clear();
    for (size_t i = 0; i < count; i += 5) {
      const size_t group = std::min<size_t>(5, count - i);
      uint64_t bits = 0;
      for (size_t k = 0; k < 5; ++k) {
        bits = bits << 8 | (k < group ? static_cast<uint8_t>(chunk[i + k]) : 0);
      }
      static constexpr size_t kCharacters[] = {0, 2, 4, 5, 7, 8};
      for (size_t k = 0; k < 8; ++k) {
        text.AppendChar(k < kCharacters[group] ? digits[bits >> (35 - 5 * k) & 31] : '=');
      }
    }
    if (!out.Write(text).ok()) break;
    if (max_part_size > 0 && out.bytes_processed() > max_part_size) {
      if (const Status status = out.NextPart(); !status.ok()) return codec::Fail(in, status);
    }
    if (count < chunk.size()) break;
  }
  return codec::Finish(in, out);
}

Status EncoderCodecs::Base32Decode(CodecStream& in, CodecStream& out, bool extended_hex) {
  return DecodeGroups(in, out, GroupDecoder(extended_hex ? kBase32Hex : kBase32, 5, false), 1017);
}

}  // namespace vellumark
