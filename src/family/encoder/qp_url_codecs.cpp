// Quoted-printable (RFC 2045 section 6.7) and percent-encoding (RFC 3986 section 2.1).

#include <algorithm>
#include <array>
#include <bitset>

#include "family/encoder/codec_helpers.h"
#include "family/encoder/encoder_codecs.h"
#include "family/errors.h"

namespace vellumark {

namespace {

void AppendEscape(ByteString& text, char prefix, uint8_t byte) {
  text.AppendChar(prefix);
  text.AppendChar(codec::kUpperHex[byte >> 4]);
  text.AppendChar(codec::kUpperHex[byte & 15]);
}

/// Encodes one piece of a line; `column` carries over to the next piece.
void EncodeQpPiece(std::string_view piece, bool input_ends, int& column, ByteString& text) {
  for (size_t i = 0; i < piece.size();) {
    const auto byte = static_cast<uint8_t>(piece[i]);
    if (column >= 75) {
      text.Append("=\r\n");
      column = 0;
      continue;
    }
    if (byte == '\r' && i + 1 < piece.size() && piece[i + 1] == '\n') {
      text.Append("\r\n");
      column = 0;
      i += 2;
      continue;
    }
    if (byte == ' ' || byte == '\t') {
      // Blanks before a line break or at the end of the input would be lost in transport.
      const bool last = i + 1 == piece.size() && input_ends;
      if (piece.substr(i + 1).starts_with("\r\n") || last) {
        AppendEscape(text, '=', byte);
      } else {
        text.AppendChar(static_cast<char>(byte));
        ++column;
      }
    } else if (byte >= 33 && byte <= 126 && byte != '=') {
      text.AppendChar(static_cast<char>(byte));
      ++column;
    } else {
      if (column >= 73) {
        text.Append("=\r\n");
        column = 0;
      }
      AppendEscape(text, '=', byte);
      column += 3;
    }
    ++i;
  }
}

/// The decoder of quoted-printable text (RFC 2045 section 6.7), a byte at a time, each state a
/// function. A hard line break, CR LF or a line feed alone, becomes CR LF. A soft line break is
/// "=" before the line's end or the input's, with any blanks between, as rule 3 has a decoder
/// delete the blanks a relay added at a line's end. An "=" that is followed by neither two
/// hexadecimal digits nor a line's end is kept as it stands when `keep_bad_escapes`, else it ends
/// the decoding.
class QpDecoder {
 public:
  QpDecoder(bool keep_bad_escapes, ByteString& text) : keep_(keep_bad_escapes), text_(text) {}

  /// Appends what `data` decodes to; false at a bad escape that is not kept.
  bool Feed(std::string_view data) {
    for (const char c : data) {
      if (!(this->*state_)(c)) return false;
    }
    return true;
  }
  /// At the end of the input: what is held, a soft line break or a bad escape.
  bool End() {
    if (state_ == &QpDecoder::AfterCr) text_.AppendChar('\r');
    if (state_ != &QpDecoder::AfterDigit) return true;
    if (keep_) text_.Append(held_);
    return keep_;
  }

 private:
  using State = bool (QpDecoder::*)(char);

  static bool IsBlank(char c) { return c == ' ' || c == '\t'; }

  bool Go(State state) {
    state_ = state;
    return true;
  }

  bool InText(char c) {
    if (c == '=') {
      held_.Assign("=");
      return Go(&QpDecoder::AfterEquals);
    }
    if (c == '\r') return Go(&QpDecoder::AfterCr);
    if (c == '\n') {
      text_.Append("\r\n");
    } else {
      text_.AppendChar(c);
    }
    return true;
  }

  bool AfterCr(char c) {
    // A CR that no line feed follows is a character of the text.
    if (c != '\n') text_.AppendChar('\r');
    state_ = &QpDecoder::InText;
    return InText(c);
  }

  bool AfterEquals(char c) {
    held_.AppendChar(c);
    if (IsHexDigit(c)) {
      high_ = HexDigitValue(c);
      return Go(&QpDecoder::AfterDigit);
    }
    if (IsBlank(c)) return Go(&QpDecoder::InSoftBreak);
    if (c == '\r') return Go(&QpDecoder::AfterSoftCr);
    if (c == '\n') return Go(&QpDecoder::InText);
    // "==" at a line's end: an escape that a soft line break cut, its digits on the next line.
    if (c == '=') return Go(&QpDecoder::AfterEqualsEquals);
    return Bad(c, true);
  }

  bool AfterDigit(char c) {
    if (!IsHexDigit(c)) return Bad(c, false);
    text_.AppendChar(static_cast<char>(high_ << 4 | HexDigitValue(c)));
    return Go(&QpDecoder::InText);
  }

  bool InSoftBreak(char c) {
    held_.AppendChar(c);
    if (IsBlank(c)) return true;
    if (c == '\r') return Go(&QpDecoder::AfterSoftCr);
    if (c == '\n') return Go(&QpDecoder::InText);
    return Bad(c, true);
  }

  bool AfterSoftCr(char c) {
    if (c == '\n') return Go(&QpDecoder::InText);
    return Bad(c, false);
  }

  bool AfterEqualsEquals(char c) {
    held_.AppendChar(c);
    if (c == '\r') return Go(&QpDecoder::AfterEqualsEqualsCr);
    if (c == '\n') return ReopenEscape();
    return Bad(c, true);
  }

  bool AfterEqualsEqualsCr(char c) {
    if (c == '\n') return ReopenEscape();
    return Bad(c, false);
  }

  bool ReopenEscape() {
    held_.Assign("=");
    return Go(&QpDecoder::AfterEquals);
  }

  /// An "=" that opens no escape: what was held, `c` with it when it is held already, stays text
  /// when bad escapes are kept, and `c` is read again as text.
  bool Bad(char c, bool c_held) {
    if (!keep_) return false;
    if (c_held) held_.Resize(held_.size() - 1);
    text_.Append(held_);
    state_ = &QpDecoder::InText;
    return InText(c);
  }

  bool keep_;
  ByteString& text_;
  State state_ = &QpDecoder::InText;
  int high_ = 0;
  /// The "=" and what followed it, while they may still be a soft line break or an escape.
  ByteString held_;
};

}  // namespace

Status EncoderCodecs::QPEncode(CodecStream& in, CodecStream& out, int64_t max_part_size) {
  in.set_active(true);
  // One piece ahead, so that the last byte of the input is known as such.
  std::array<char, codec::kLineBuffer> current;
  std::array<char, codec::kLineBuffer> next;
  size_t count = in.ReadLine({current.data(), 1022});
  int column = 0;
  ByteString text;
  while (count > 0) {
    if (max_part_size > 0 && out.bytes_processed() > max_part_size - 76) {
      if (const Status status = out.NextPart(); !status.ok()) return codec::Fail(in, status);
    }
    const size_t next_count = in.ReadLine({next.data(), 1022});
    text.Clear();
    EncodeQpPiece({current.data(), count}, next_count == 0, column, text);
    if (!out.Write(text).ok()) break;
    current.swap(next);
    count = next_count;
  }
  return codec::Finish(in, out);
}

Status EncoderCodecs::QPDecode(CodecStream& in, CodecStream& out, bool keep_bad_escapes) {
  in.set_active(true);
  std::array<char, codec::kLineBuffer> buffer;
  ByteString text;
  QpDecoder decoder(keep_bad_escapes, text);
  for (size_t count; (count = in.ReadLine({buffer.data(), buffer.size() - 1})) > 0;) {
    text.Clear();
    const bool fed = decoder.Feed({buffer.data(), count});
    if (!out.Write(text).ok()) break;
    if (!fed) return codec::Fail(in, error::kCodecQpEscape);
  }
  text.Clear();
  if (!decoder.End()) {
    out.Write(text).Ignore();
    return codec::Fail(in, error::kCodecQpEscape);
  }
  out.Write(text).Ignore();
  return codec::FinishDecoder(in, out);
}

Status EncoderCodecs::URLEncode(CodecStream& in, CodecStream& out,
                                std::string_view extra_unreserved) {
  std::bitset<256> unreserved;
  for (const std::string_view range : {"AZ", "az", "09"}) {
    for (int c = range[0]; c <= range[1]; ++c) unreserved.set(static_cast<size_t>(c));
  }
  for (const char c : std::string_view("-._~")) unreserved.set(static_cast<uint8_t>(c));
  for (const char c : extra_unreserved) {
    if (static_cast<uint8_t>(c) >= 32 && static_cast<uint8_t>(c) <= 127) {
      unreserved.set(static_cast<uint8_t>(c));
    }
  }
  in.set_active(true);
  std::array<char, 1022> chunk;
  ByteString text;
  for (size_t count; (count = in.Read(chunk)) > 0;) {
    text.Clear();
    for (const uint8_t byte : AsBytes({chunk.data(), count})) {
      if (byte >= 33 && byte <= 127 && unreserved.test(byte)) {
        text.AppendChar(static_cast<char>(byte));
      } else {
        AppendEscape(text, '%', byte);
      }
    }
    if (!out.Write(text).ok()) break;
  }
  return codec::Finish(in, out);
}

Status EncoderCodecs::URLDecode(CodecStream& in, CodecStream& out) {
  in.set_active(true);
  std::array<char, codec::kLineBuffer> buffer;
  ByteString text;
  ByteString escape;  // the "%" seen and the digits so far, across lines
  bool in_escape = false;
  const auto plain = [&text](char c) { text.AppendChar(c == '+' ? ' ' : c); };
  for (size_t count; (count = in.ReadLine({buffer.data(), 1023})) > 0;) {
    std::string_view line(buffer.data(), count);
    if (line.ends_with('\n')) line.remove_suffix(1);
    text.Clear();
    for (const char c : line) {
      if (in_escape) {
        escape.AppendChar(c);
        if (escape.size() < 2) continue;
        in_escape = false;
        if (const int value = HexPairValue(escape); value >= 0) {
          text.AppendChar(static_cast<char>(value));
        } else {
          plain(escape[0]);
          plain(escape[1]);
        }
      } else if (c == '%') {
        in_escape = true;
        escape.Clear();
      } else {
        plain(c);
      }
    }
    if (!out.Write(text).ok()) break;
  }
  if (in_escape && escape.size() == 1 && out.pending_error().ok()) {
    text.Clear();
    plain(escape[0]);
    out.Write(text).Ignore();
  }
  return codec::FinishDecoder(in, out);
}

}  // namespace vellumark
