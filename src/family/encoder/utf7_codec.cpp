// UTF-7 (RFC 2152) and its IMAP form (RFC 3501 section 5.1.3), over ISO-8859-1 text: each byte is
// one UTF-16 code unit, and decoding gives the low byte of each.

#include <array>

#include "family/encoder/codec_helpers.h"
#include "family/encoder/encoder_codecs.h"
#include "family/errors.h"

namespace vellumark {

namespace {

/// Set D of RFC 2152 and the four blanks, which the standard form writes as they are.
bool IsDirect(uint8_t c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("'(),-./:? \t\r\n").find(static_cast<char>(c)) != std::string_view::npos;
}

bool IsBase64Character(char c, bool modified) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  return c == '+' || (modified ? c == ',' : c == '/');
}

}  // namespace

Status EncoderCodecs::UTF7FlushRun(ByteString& run, CodecStream& out, bool modified) {
  if (run.empty()) return Status::Ok();
  ByteString text;
  text.AppendChar(modified ? '&' : '+');
  ByteString digits;
  digits.AppendBase64(run);
  digits.TrimChar('=');
  if (modified) digits.ReplaceAll("/", ",");
  text.Append(digits);
  text.AppendChar('-');
  run.Clear();
  return out.Write(text);
}

Status EncoderCodecs::UTF7Encode(CodecStream& in, CodecStream& out, bool modified) {
  const char shift = modified ? '&' : '+';
  in.set_active(true);
  ByteString data;
  codec::ReadAll(in, data);
  ByteString run;  // UTF-16BE code units waiting for their base64
  ByteString text;
  for (const uint8_t c : data.bytes()) {
    const bool direct = c == shift || (modified ? c >= 0x20 && c <= 0x7E : IsDirect(c));
    if (!direct) {
      run.AppendChar('\0');  // the high byte of a Latin-1 character
      run.AppendChar(static_cast<char>(c));
      continue;
    }
    if (!run.empty()) {
      out.Write(text).Ignore();
      text.Clear();
      UTF7FlushRun(run, out, modified).Ignore();
    }
    text.AppendChar(static_cast<char>(c));
    if (c == shift) text.AppendChar('-');
  }
  out.Write(text).Ignore();
  UTF7FlushRun(run, out, modified).Ignore();
  return codec::Finish(in, out);
}

Status EncoderCodecs::UTF7Decode(CodecStream& in, CodecStream& out, bool modified) {
  const char shift = modified ? '&' : '+';
  in.set_active(true);
  std::array<char, codec::kLineBuffer> chunk;
  ByteString text;
  ByteString run;
  bool in_run = false;
  // Decodes the run and writes the low byte of each code unit.
  const auto end_run = [&]() -> Status {
    in_run = false;
    if (run.empty()) return Status::Ok();
    while (run.size() % 4 != 0) run.AppendChar('=');
    VM_TRY(run.DecodeBase64({.url_safe = false, .strict = true, .skip_whitespace = false}));
    for (size_t i = 1; i < run.size(); i += 2) text.AppendChar(run[i]);
    run.Clear();
    return Status::Ok();
  };
  for (size_t count; (count = in.Read(chunk)) > 0;) {
    text.Clear();
    for (const char byte : std::string_view(chunk.data(), count)) {
      const auto c = static_cast<char>(byte & 0x7F);
      if (!in_run) {
        if (c == shift) {
          in_run = true;
          run.Clear();
        } else {
          text.AppendChar(c);
        }
        continue;
      }
      if (c == '-') {
        if (run.empty()) text.AppendChar(shift);
        if (const Status status = end_run(); !status.ok()) return codec::Fail(in, status);
      } else if (IsBase64Character(c, modified)) {
        run.AppendChar(modified && c == ',' ? '/' : c);
      } else {
        // RFC 2152: any other character ends the run and stands for itself.
        if (const Status status = end_run(); !status.ok()) return codec::Fail(in, status);
        text.AppendChar(c);
      }
    }
    if (!out.Write(text).ok()) break;
  }
  return codec::Finish(in, out);
}

}  // namespace vellumark
