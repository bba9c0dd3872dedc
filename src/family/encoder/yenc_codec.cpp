// yEnc: every byte plus 42, with NUL, LF, CR, "=" and "." escaped, in lines of 128 characters,
// and the CRC-32 of zlib in the trailer.

#include <zlib.h>

#include <algorithm>
#include <array>
#include <utility>

#include "family/encoder/codec_helpers.h"
#include "family/encoder/encoder_codecs.h"
#include "family/errors.h"

namespace vellumark {

namespace {

uint32_t Crc32Of(uint32_t crc, std::string_view data) {
  return static_cast<uint32_t>(
      crc32(crc, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

}  // namespace

void EncoderCodecs::YBeginLine(ByteString& text, int part, int line_length, int64_t size,
                               std::string_view name) {
  text.Append("=ybegin");
  if (part > 0) text.Append(Concat(" part=", part, ":"));
  text.Append(Concat(" line=", line_length, " size=", size));
  if (name.empty()) return;
  size_t cut = name.rfind('\\');
  if (cut == std::string_view::npos) cut = name.rfind('/');
  if (cut != std::string_view::npos) name.remove_prefix(cut + 1);
  text.Append(" name=");
  text.Append(TrimWhitespace(name));
}

Status EncoderCodecs::YEncode(CodecStream& in, CodecStream& out, std::string_view name) {
  constexpr int kLineLength = 128;
  in.set_active(true);
  ByteString data;
  codec::ReadAll(in, data);
  ByteString text;
  YBeginLine(text, 0, kLineLength, static_cast<int64_t>(data.size()), name);
  text.Append("\r\n");
  text.Reserve(data.size() * 103 / 100 + 256);
  int column = 0;
  for (const uint8_t byte : data.bytes()) {
    const auto e = static_cast<uint8_t>(byte + 42);
    if (e == 0 || e == '\n' || e == '\r' || e == '=' || e == '.') {
      text.AppendChar('=');
      text.AppendChar(static_cast<char>(e + 64));
      column += 2;
    } else {
      text.AppendChar(static_cast<char>(e));
      ++column;
    }
    if (column >= kLineLength) {
      text.Append("\r\n");
      column = 0;
    }
  }
  if (column != 0) text.Append("\r\n");
  // "%x": no leading zeros, as the trailer has always been written.
  text.AppendFormat("=yend size=%zu crc32=%x", data.size(), Crc32Of(0, data));
  out.Write(text).Ignore();
  return codec::Finish(in, out);
}

namespace {

/// The trailer's size= counts the bytes of its block (the part, in a multi-part file); a
/// trailer without it is taken as it stands.
bool YEndSizeMatches(std::string_view line, uint64_t size) {
  const size_t at = line.find(" size=");
  if (at == std::string_view::npos) return true;
  std::string_view value = line.substr(at + 6);
  value = value.substr(0, value.find_first_of(" \t\r\n"));
  if (value.empty() || value.size() > 19) return false;
  uint64_t number = 0;
  for (const char c : value) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + static_cast<uint64_t>(c - '0');
  }
  return number == size;
}

}  // namespace

Status EncoderCodecs::YCheckCrc(std::string_view line, std::string_view key, uint32_t crc) {
  const size_t at = line.find(key);
  // The CRC keywords are optional in a trailer; the size keyword still guards the length.
  if (at == std::string_view::npos) return Status::Ok();
  std::string_view value = line.substr(at + key.size());
  value = value.substr(0, value.find_first_of(" \t\r\n"));
  // Any case and leading zeros: writers differ, and the number is what counts.
  if (value.empty() || value.size() > 8) return error::kCodecCrc;
  uint32_t number = 0;
  for (const char c : value) {
    const int digit = HexDigitValue(c);
    if (digit < 0) return error::kCodecCrc;
    number = number << 4 | static_cast<uint32_t>(digit);
  }
  return number == crc ? Status::Ok() : error::kCodecCrc;
}

Status EncoderCodecs::YDecodeLine(std::string_view line, bool& escaped, CodecStream& out,
                                  uint32_t& file_crc, uint32_t& part_crc, uint64_t& part_size) {
  ByteString bytes;
  for (size_t i = 0; i < line.size(); ++i) {
    auto c = static_cast<uint8_t>(line[i]);
    if (escaped) {
      // Only the line end follows: the escaped character is lost.
      if (line.find_first_not_of("\r\n", i) == std::string_view::npos) {
        return error::kCodecEscapeAtEnd;
      }
      escaped = false;
      c = static_cast<uint8_t>(c - 64);
    } else if (c == '\r' || c == '\n') {
      continue;
    } else if (c == '=') {
      escaped = true;
      continue;
    }
    bytes.AppendChar(static_cast<char>(c - 42));
  }
  file_crc = Crc32Of(file_crc, bytes);
  part_crc = Crc32Of(part_crc, bytes);
  part_size += bytes.size();
  return out.Write(bytes);
}

namespace {

/// The name of a "=ybegin" line: the part after its last separator, as the data chooses no folder.
std::string_view YBeginName(std::string_view text) {
  if (const size_t cut = text.find_last_of("/\\"); cut != std::string_view::npos) {
    text.remove_prefix(cut + 1);
  }
  text = EncoderCodecs::TrimWhitespace(text);
  return text == "." || text == ".." ? std::string_view() : text;
}

}  // namespace

Status EncoderCodecs::YDecode(CodecStream& in, CodecStream& out, ByteString& decoded_file,
                              bool into_folder) {
  enum class State { kSeeking, kPartHeader, kData } state = State::kSeeking;
  in.set_active(true);
  uint32_t file_crc = 0;
  uint32_t part_crc = 0;
  uint64_t part_size = 0;
  bool opened = false;
  // A line comes in pieces of the read buffer. Data lines are decoded piece by piece; a header or
  // trailer line is gathered whole, up to a size that only a line of another kind reaches.
  constexpr size_t kMaxControlLine = 64 * 1024;
  std::array<char, codec::kLineBuffer> buffer;
  ByteString control;
  bool line_start = true;
  bool escaped = false;
  for (;;) {
    const std::string_view piece(buffer.data(), in.ReadLine({buffer.data(), 1022}));
    if (!piece.empty()) {
      const bool starts_line = std::exchange(line_start, piece.ends_with('\n'));
      if (state == State::kData && control.empty() &&
          !(starts_line && piece.starts_with("=yend "))) {
        if (const Status status = YDecodeLine(piece, escaped, out, file_crc, part_crc, part_size);
            !status.ok()) {
          if (status == error::kCodecEscapeAtEnd) return codec::Fail(in, status);
          break;
        }
        continue;
      }
      control.Append(piece.substr(0, kMaxControlLine - std::min(control.size(), kMaxControlLine)));
      if (!line_start) continue;
    } else if (control.empty()) {
      break;  // the last line may lack its line end
    }
    const ByteString whole = std::exchange(control, {});
    std::string_view line = whole;
    if (state == State::kSeeking) {
      const size_t begin = line.find("=ybegin ");
      if (begin == std::string_view::npos) continue;
      line.remove_prefix(begin);
      const size_t at = line.find(" name=");
      const std::string_view name =
          at == std::string_view::npos ? std::string_view() : YBeginName(line.substr(at + 6));
      if (into_folder && !opened) {
        // The first block names the file in the folder; the blocks after it go on into it.
        if (name.empty()) return codec::Fail(in, error::kCodecNoEncodedFileName);
        decoded_file.Append(name);
        if (const Status status = out.Open(decoded_file, CodecOpenMode::kWrite, true, in.GetSize());
            !status.ok()) {
          return codec::Fail(in, status);
        }
        opened = true;
      } else if (!into_folder && at != std::string_view::npos) {
        decoded_file.Assign(name);
      }
      state = line.find(" part=") != std::string_view::npos ? State::kPartHeader : State::kData;
    } else if (state == State::kPartHeader) {
      if (line.find("=ypart ") != std::string_view::npos) state = State::kData;
    } else {
      if (!YEndSizeMatches(line, part_size)) return codec::Fail(in, error::kCodecYencFormat);
      const Status checked = line.find(" part=") != std::string_view::npos
                                 ? YCheckCrc(line, " pcrc32=", part_crc)
                                 : YCheckCrc(line, " crc32=", file_crc);
      if (!checked.ok()) return codec::Fail(in, checked);
      part_crc = 0;
      part_size = 0;
      state = State::kSeeking;
    }
  }
  const bool read_through = in.pending_error().ok() && out.pending_error().ok();
  if (escaped && read_through) return codec::Fail(in, error::kCodecEscapeAtEnd);
  if (state != State::kSeeking && read_through) {
    return codec::Fail(in, error::kCodecNoYend);
  }
  return codec::Finish(in, out);
}

}  // namespace vellumark
