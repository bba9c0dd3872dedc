// UUencode: a length character, then four characters of six bits for every three bytes, each
// value v written as v + 32 and 0 as the back-quote.

#include <array>

#include "family/encoder/codec_helpers.h"
#include "family/encoder/encoder_codecs.h"
#include "family/errors.h"

namespace vellumark {

namespace {

char UuCharacter(uint32_t value) {
  value &= 63;
  return value == 0 ? '`' : static_cast<char>(value + 32);
}

void AppendUuLine(ByteString& text, std::string_view chunk) {
  text.AppendChar(static_cast<char>((chunk.size() & 63) + 32));
  for (size_t i = 0; i < chunk.size(); i += 3) {
    uint32_t group = 0;
    for (size_t k = 0; k < 3; ++k) {
      group = group << 8 | (i + k < chunk.size() ? ByteAt(chunk, i + k) : 0);
    }
    for (int shift = 18; shift >= 0; shift -= 6) text.AppendChar(UuCharacter(group >> shift));
  }
  text.Append("\r\n");
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

/// The file-name part of a name from a begin line: the data chooses no folder.
std::string_view BareFileName(std::string_view name) {
  const size_t at = name.find_last_of("/\\");
  if (at != std::string_view::npos) name.remove_prefix(at + 1);
  return name == "." || name == ".." ? std::string_view{} : name;
}

/// The frame lines that UUEncode puts around each part file ("------------ Part 1 of 3
/// ------------", "-------- End of part 1 of 3 --------"). Their first byte is a valid length
/// character, so they would decode as data.
bool IsPartFrameLine(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (!line.starts_with("-") || !line.ends_with("-")) return false;
  const size_t start = line.find_first_not_of("- ");
  if (start == std::string_view::npos) return false;
  line.remove_prefix(start);
  return line.starts_with("Part ") || line.starts_with("End of part ");
}

}  // namespace

Status EncoderCodecs::UUEncode(CodecStream& in, CodecStream& out, std::string_view file_name,
                               std::string_view mode, uint16_t parts, int64_t max_part_size) {
  if (file_name.empty()) return error::kCodecNoFileName;
  const int64_t part_limit = max_part_size - 235;
  unsigned part = 1;
  ByteString text;
  if (parts > 0) text.AppendFormat("------------ Part %u of %u ------------\r\n", part, parts);
  in.set_active(true);
  text.Append("begin ");
  text.Append(mode);
  text.AppendChar(' ');
  text.Append(file_name);
  text.Append("\r\n");
  bool written = out.Write(text).ok();

  std::array<char, 45> chunk;
  for (size_t count; written && (count = in.Read(chunk)) > 0;) {
    text.Clear();
    AppendUuLine(text, {chunk.data(), count});
    if (!out.Write(text).ok()) break;
    if (parts > 0 && out.bytes_processed() > part_limit) {
      text.Clear();
      text.AppendFormat("-------- End of part %u of %u --------\r\n", part, parts);
      out.Write(text).Ignore();
      if (const Status status = out.NextPart(); !status.ok()) return codec::Fail(in, status);
      ++part;
      text.Clear();
      text.AppendFormat("------------ Part %u of %u ------------\r\n", part, parts);
      if (!out.Write(text).ok()) break;
    }
  }
  if (in.pending_error().ok() && out.pending_error().ok()) {
    text.Assign("`\r\nend\r\n");
    if (parts > 0) text.AppendFormat("-------- End of part %u of %u --------\r\n", part, parts);
    out.Write(text).Ignore();
  }
  return codec::Finish(in, out);
}

namespace {

/// Reads up to the begin line and takes its mode and name ("begin <octal mode> <name>"). False
/// when the input ends first; `read_any` tells whether it held anything.
bool ReadBeginLine(CodecStream& in, ShortString& mode, ByteString& name, bool& read_any) {
  std::array<char, codec::kLineBuffer> buffer;
  std::string_view line;
  read_any = false;
  for (;;) {
    const size_t count = in.ReadLine({buffer.data(), 1023});
    if (count == 0) return false;
    read_any = true;
    line = {buffer.data(), count};
    if (line.starts_with("begin ")) break;
  }
  line.remove_prefix(6);
  const size_t last = line.find_last_not_of("\r\n ");
  line = last == std::string_view::npos ? std::string_view() : line.substr(0, last + 1);
  const size_t digits = std::min(line.find_first_not_of("01234567"), line.size());
  mode.Assign(line.substr(0, std::min<size_t>(digits, 15)));
  line.remove_prefix(digits);
  line.remove_prefix(std::min(line.find_first_not_of(' '), line.size()));
  name.Assign(BareFileName(line));
  return true;
}

/// Whether a line is to be skipped under CheckLines: its length character does not fit its
/// length, or it holds a byte that no line of UUencode holds.
bool IsMisfitLine(std::string_view line, bool short_seen) {
  const auto c = static_cast<uint8_t>(line[0]);
  const size_t n = (c & 63) ^ 32;
  const size_t expected = (((((c + 34) & 63) * 86) >> 6) & ~size_t{3}) + 2;
  bool skip = (c == ' ' || line.size() != expected) && !(n == 0 && short_seen);
  const std::string_view body = line.ends_with('\n') ? line.substr(0, line.size() - 1) : line;
  for (const char ch : body) skip = skip || static_cast<uint8_t>(ch) < 32 || ch > 96;
  return skip;
}

/// The `n` bytes of one line. Characters missing at the end of a cut line count as spaces, which
/// stand for 0.
void DecodeUuLine(std::string_view data, size_t n, ByteString& bytes) {
  bytes.Clear();
  for (size_t i = 0; bytes.size() < n; i += 4) {
    uint32_t group = 0;
    for (size_t k = 0; k < 4; ++k) {
      const uint8_t ch = i + k < data.size() ? ByteAt(data, i + k) : ' ';
      group = group << 6 | ((ch - 32) & 63);
    }
    for (int shift = 16; shift >= 0 && bytes.size() < n; shift -= 8) {
      bytes.AppendChar(static_cast<char>(group >> shift));
    }
  }
}

/// The data lines up to the back-quote line, or under CheckLines up to "end"; `end_seen` tells
/// which. kCodecShortUuencode when the input ends first.
Status DecodeUuLines(CodecStream& in, CodecStream& out, bool check_lines, bool& end_seen) {
  std::array<char, codec::kLineBuffer> buffer;
  size_t first_count = 0;
  bool short_seen = false;
  end_seen = false;
  ByteString bytes;
  for (;;) {
    const size_t count = in.ReadLine({buffer.data(), buffer.size()});
    if (count == 0) return error::kCodecShortUuencode;
    const std::string_view line(buffer.data(), count);
    if (IsPartFrameLine(line)) continue;
    const size_t n = (static_cast<uint8_t>(line[0]) & 63) ^ 32;
    if (check_lines && IsMisfitLine(line, short_seen)) {
      if (line.starts_with("end\n")) {
        end_seen = true;
        return Status::Ok();
      }
      continue;
    }
    if (n == 0) return Status::Ok();
    if (first_count == 0) first_count = n;
    if (n < first_count) short_seen = true;
    DecodeUuLine(line.substr(1), n, bytes);
    if (!out.Write(bytes).ok()) return Status::Ok();
  }
}

}  // namespace

Status EncoderCodecs::UUDecode(CodecStream& in, CodecStream& out, ByteString* decoded_file,
                               ByteString* file_name, bool check_lines, ShortString& mode,
                               bool no_open) {
  ByteString name;
  bool read_any = false;
  if (!ReadBeginLine(in, mode, name, read_any)) {
    return read_any ? error::kCodecNoBegin : Status::Ok();
  }
  if (file_name) file_name->Assign(name);

  if (!no_open) {
    if (decoded_file && decoded_file->empty()) {
      decoded_file->Assign(name);
    } else if (decoded_file && IsSeparator(decoded_file->view().back())) {
      decoded_file->Append(name);
    }
    const ByteString& path = decoded_file ? *decoded_file : name;
    VM_TRY(out.Open(path, CodecOpenMode::kWrite, true, in.GetSize() * 45 / 46 * 3 / 4 + 1));
  }

  in.set_active(true);
  bool end_seen = false;
  if (const Status decoded = DecodeUuLines(in, out, check_lines, end_seen); !decoded.ok()) {
    return codec::Fail(in, decoded);
  }
  // One more line: the "end" after the back-quote line.
  if (out.pending_error().ok()) {
    std::array<char, codec::kLineBuffer> buffer;
    const size_t count = in.ReadLine({buffer.data(), buffer.size()});
    if (count == 0 && !end_seen) return codec::Fail(in, error::kCodecNoEnd);
  }
  return codec::Finish(in, out);
}

}  // namespace vellumark
