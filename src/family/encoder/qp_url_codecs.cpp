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
  constexpr size_t kRead = 1023;
  in.set_active(true);
  std::array<char, codec::kLineBuffer> buffer;
  ByteString text;
  // A line longer than the buffer comes in pieces. An escape that a piece cuts off is carried to
  // the front of the buffer, to be read whole with the next piece.
  size_t carried = 0;
  for (;;) {
    const size_t room = kRead - carried;
    const size_t read = in.ReadLine({buffer.data() + carried, room});
    if (read == 0 && carried == 0) break;
    size_t count = carried + read;
    std::string_view line(buffer.data(), count);
    bool cut = read == room && !line.ends_with('\n');
    carried = 0;
    bool had_feed = line.ends_with('\n');
    if (had_feed) line.remove_suffix(1);
    // CR LF ends a line whichever read brings the LF, so a CR that ends a cut piece waits for it.
    if (had_feed && line.ends_with('\r')) line.remove_suffix(1);
    size_t held = cut && line.ends_with('\r') ? 1 : 0;
    bool soft_break = false;
    text.Clear();
    for (size_t i = 0; i + held < line.size(); ++i) {
      if (line[i] != '=') {
        text.AppendChar(line[i]);
        continue;
      }
      const std::string_view rest = line.substr(i + 1, line.size() - held - i - 1);
      if (cut && rest.size() < 2) {
        carried = line.size() - i;
        break;
      }
      if (rest.empty()) {
        soft_break = true;
        break;
      }
      if (rest == "=") {
        // An escape cut by a soft line break: its two digits open the next line.
        const size_t next = in.ReadLine({buffer.data(), kRead});
        if (next == 0) {
          soft_break = true;
          break;
        }
        line = {buffer.data(), next};
        count = next;
        cut = next == kRead && !line.ends_with('\n');
        had_feed = line.ends_with('\n');
        if (had_feed) line.remove_suffix(1);
        if (had_feed && line.ends_with('\r')) line.remove_suffix(1);
        held = cut && line.ends_with('\r') ? 1 : 0;
        const int value = HexPairValue(line);
        if (value < 0) {
          out.Write(text).Ignore();
          return codec::Fail(in, error::kFailed);
        }
        text.AppendChar(static_cast<char>(value));
        i = 1;  // goes on after the two digits
        continue;
      }
      if (const int value = HexPairValue(rest); value >= 0) {
        text.AppendChar(static_cast<char>(value));
        i += 2;
      } else if (keep_bad_escapes) {
        text.AppendChar('=');
        text.AppendChar(rest[0]);
        i += 1;
      } else {
        out.Write(text).Ignore();
        return codec::Fail(in, error::kFailed);
      }
    }
    const bool input_ends = !had_feed && in.bytes_processed() >= in.GetSize();
    // A line that fills the buffer to its line feed still ends there.
    if (!soft_break && (had_feed || (count != kRead && !input_ends))) text.Append("\r\n");
    if (!out.Write(text).ok()) break;
    if (carried == 0) carried = held;
    std::copy_n(line.end() - carried, carried, buffer.begin());
  }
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
