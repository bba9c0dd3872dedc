// The error table, the shared helpers and the simple codecs: hexadecimal, HTML references,
// digests and HMAC, code pages, Shift_JIS and Punycode.

#include "family/encoder/encoder_codecs.h"

#include <algorithm>
#include <array>
#include <optional>

#include "core/mime/japanese_mime_text.h"
#include "core/number_util.h"
#include "core/punycode.h"
#include "crypto/provider/crypto_provider.h"
#include "family/encoder/codec_helpers.h"
#include "family/errors.h"

namespace vellumark {

namespace codec {

// Exit for a failure the codec finds itself: the output is not flushed and errors pending on
// either stream are not looked at, so callers use it in place of Finish, not before it.
Status Fail(CodecStream& in, Status status) {
  in.set_active(false);
  return status;
}

// Normal exit of a codec. The loops that feed it stop on a read of 0 bytes or a failed write
// without keeping the reason, so a stream error reaches the caller through the pending errors
// collected here.
Status Finish(CodecStream& in, CodecStream& out) {
  // The flush has to come before the output's pending error is taken; its own status is dropped,
  // so a failure counts here just when the stream keeps it pending.
  out.Flush().Ignore();
  Status result = in.TakePendingError();
  // The output's error is taken even when the input's wins, and is then dropped.
  if (const Status output = out.TakePendingError(); result.ok()) result = output;
  if (!result.ok()) in.set_active(false);
  return result;
}

Status FinishDecoder(CodecStream& in, CodecStream& out) {
  out.Flush().Ignore();
  Status result = out.TakePendingError();
  Status input = in.TakePendingError();
  if (input == error::kCodecNoMoreParts) input = Status::Ok();
  if (result.ok()) result = input;
  if (!result.ok()) in.set_active(false);
  return result;
}

// `piece` may not exceed kLineBuffer, because ReadLine is told that it may fill that many bytes of
// `line`. A read of 0 bytes ends the loop without telling the end of the input from an error; the
// caller learns which from Finish.
void ReadAll(CodecStream& in, StringBase& data, size_t piece) {
  std::array<char, kLineBuffer> line;
  for (size_t count; (count = in.ReadLine({line.data(), piece})) > 0;) {
    // Appends to what `data` already holds, so callers pass an empty string.
    data.Append({line.data(), count});
  }
}

void AppendHexDigits(StringBase& out, std::string_view data, bool upper_case) {
  const std::string_view digits = upper_case ? kUpperHex : kLowerHex;
  // The text grows once by its final size and the loop fills the new bytes in place. Byte 0x4F,
  // for example, writes digits[4] and digits[15], which is "4F" or "4f".
  uint8_t* to = out.Extend(data.size() * 2).data();
  for (const uint8_t byte : AsBytes(data)) {
    *to++ = static_cast<uint8_t>(digits[byte >> 4]);
    *to++ = static_cast<uint8_t>(digits[byte & 15]);
  }
}

}  // namespace codec

using codec::kLineBuffer;

namespace {

/// Writes what `convert` makes of each line of the input, of at most 1022 bytes, until the input
/// ends or the output fails. `convert` appends to a text that starts empty for each line.
template <typename Convert>
void ConvertLines(CodecStream& in, CodecStream& out, Convert&& convert) {
  // The buffer is reused for each line, so the view that `convert` receives holds good just for
  // that call. State that must outlast a line belongs in variables the caller captures, as
  // HexDecode does with `high`.
  std::array<char, kLineBuffer> line;
  ByteString text;
  for (size_t count; (count = in.ReadLine({line.data(), 1022})) > 0;) {
    text.Clear();
    convert(std::string_view(line.data(), count), text);
    // A failed write merely ends the loop. The function returns nothing, so a caller has to end
    // with Finish to report the error.
    if (!out.Write(text).ok()) break;
  }
}

struct HtmlEntity {
  // Stored without the leading '&' and closing ';', since HtmlDecode strips both before the
  // lookup.
  std::string_view name;
  uint8_t code;
};

#include "family/encoder/html_entities.inc"

}  // namespace

std::string_view EncoderCodecs::ErrorText(int code) {
  // The position in the table is the code minus one: code 2 gives entry 1, the missing closing
  // `end'. Removing or inserting a text in the middle would shift the message of each later code.
  static constexpr std::string_view kTexts[] = {
      "Short uuencoded file",
      "The closing `end' was not found",
      "Can't create the file for write (illegal name ?)",
      "Can't open the file for read (doesn't exist?)",
      "Can't read from file",
      "Can't write to file",
      "Please supply a filename for uuencoded data",
      "File exists and Overwrite is set to FALSE.",
      "There's not enough space in output string",
      "The given filenames are insuficent to split all the encoded data",
      "Please supply a filename for the encoded data",
      "Encoded data is required to be written in more than 100 files.",
      "Couldn't write to file. Permission denied.",
      "Couldn't write to file. Media is full!",
      "Too many open files. No more file handles are available; so no more files can be opened.",
      "The given filename doesn't exist",
      "There are no more files where to read from or write to",
      "The starting `begin' was not found. Is this uuencoded data?",
      "The current format does not support decoding.",
      "",
      "Format error when YDecoding.",
      "No '=yend' found when YDecoding.",
      "Escape character found at end of line.",
      "CRC check failed when YDecoding (Corrupt data).",
      "Output buffer length was not calculated.",
      "Invalid character in base64 data.",
      "The output file is the input file.",
      "Invalid quoted-printable data: an '=' is followed by neither two hexadecimal digits nor "
      "the end of its line.",
  };
  // Success (0) and negative service codes also give "", and Process relies on this to empty the
  // error text after a run that returned 0.
  if (code < 1 || code > static_cast<int>(std::size(kTexts))) return "";
  return kTexts[code - 1];
}

int EncoderCodecs::HexPairValue(std::string_view text) {
  // Just the first two characters count, and what follows is ignored: "4F;" gives 4 << 4 | 15 =
  // 79.
  if (text.size() < 2) return -1;
  const int high = HexDigitValue(text[0]);
  const int low = HexDigitValue(text[1]);
  return high < 0 || low < 0 ? -1 : high << 4 | low;
}

std::string_view EncoderCodecs::TrimWhitespace(std::string_view text) {
  constexpr std::string_view kBlanks = "\t\n\r ";
  const size_t first = text.find_first_not_of(kBlanks);
  // Blank or empty text has to leave here, as substr would throw for a start of npos.
  if (first == std::string_view::npos) return {};
  // The result is a view into `text` and lives no longer than it. For "\t ab \n" the first kept
  // index is 2 and the last 3, so the length is 3 - 2 + 1 = 2.
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

Status EncoderCodecs::HexEncode(CodecStream& in, CodecStream& out, bool upper_case) {
  in.set_active(true);
  ConvertLines(in, out, [&](std::string_view line, ByteString& text) {
    codec::AppendHexDigits(text, line, upper_case);
  });
  return codec::Finish(in, out);
}

Status EncoderCodecs::HexDecode(CodecStream& in, CodecStream& out) {
  in.set_active(true);
  int high = -1;  // a digit waiting for its pair, which may stand on the next line
  ConvertLines(in, out, [&](std::string_view line, ByteString& bytes) {
    for (const char c : line) {
      const int value = HexDigitValue(c);
      // A skipped byte leaves `high` alone, so "4-F" still gives the one byte 0x4F.
      if (value < 0) continue;
      if (high < 0) {
        high = value;
      } else {
        bytes.AppendChar(static_cast<char>(high << 4 | value));
        high = -1;
      }
    }
  });
  // A lone digit counts as an error just when both streams are sound. After a failed read or write
  // it may be a mere result of the interruption, and Finish then reports the stream's own error.
  if (high >= 0 && in.pending_error().ok() && out.pending_error().ok()) {
    return codec::Fail(in, error::kCodecReadFailed);
  }
  return codec::Finish(in, out);
}

Status EncoderCodecs::HtmlEncode(CodecStream& in, CodecStream& out) {
  in.set_active(true);
  ConvertLines(in, out, [](std::string_view line, ByteString& text) {
    for (const char c : line) {
      switch (c) {
        case '"':
          text.Append("&quot;");
          break;
        case '&':
          text.Append("&amp;");
          break;
        case '\'':
          text.Append("&apos;");
          break;
        case '<':
          text.Append("&lt;");
          break;
        case '>':
          text.Append("&gt;");
          break;
        default:
          // The cast matters where char is signed: a byte such as 0xE9 would be negative, pass for
          // ASCII and be written raw. Bytes are handled singly, so a two-byte UTF-8 character
          // becomes two references, C3 A9 giving "&#195;&#169;".
          if (static_cast<uint8_t>(c) < 128) {
            text.AppendChar(c);
          } else {
            text.AppendFormat("&#%u;", static_cast<unsigned>(static_cast<uint8_t>(c)));
          }
      }
    }
  });
  return codec::Finish(in, out);
}

namespace {

/// The byte that the name of a reference stands for, if any.
std::optional<uint8_t> ResolveReference(std::string_view name) {
  // Tested before the decimal form, which also begins with '#' and would otherwise take "#x41".
  if (name.size() >= 2 && name[0] == '#' && (name[1] == 'x' || name[1] == 'X')) {
    uint32_t value = 0;
    for (const char c : name.substr(2)) {
      const int digit = HexDigitValue(c);
      // Parsing ends at the first character that is no digit, so "#x41z" still gives 0x41.
      if (digit < 0) break;
      value = value << 4 | static_cast<uint32_t>(digit);
    }
    // The output has one byte for a reference, so the low eight bits are kept: "#x20AC" gives
    // 0xAC.
    return static_cast<uint8_t>(value);
  }
  if (!name.empty() && name[0] == '#') return static_cast<uint8_t>(TextToInt(name.substr(1)));
  static constexpr struct {
    std::string_view name;
    char value;
  } kMarkup[] = {{"lt", '<'}, {"gt", '>'}, {"apos", '\''}, {"quot", '"'}, {"amp", '&'}};
  // The markup names match in either case, "LT" like "lt". The Latin-1 names below are compared
  // exactly, because there case tells characters apart, as in "Eacute" and "eacute".
  for (const auto& entry : kMarkup) {
    if (ByteString(name).EqualsNoCase(entry.name)) return static_cast<uint8_t>(entry.value);
  }
  for (const auto& entity : kHtmlLatin1Entities) {
    if (entity.name == name) return entity.code;
  }
  return std::nullopt;
}

}  // namespace

Status EncoderCodecs::HtmlDecode(CodecStream& in, CodecStream& out) {
  in.set_active(true);
  // `name` and `inside` live outside the lambda so that a reference cut in two by a line end or by
  // the read limit is still put together.
  ByteString name;
  bool inside = false;
  ConvertLines(in, out, [&](std::string_view line, ByteString& text) {
    for (const char c : line) {
      if (!inside) {
        if (c == '&') {
          inside = true;
          name.Clear();
        } else {
          text.AppendChar(c);
        }
      } else if (c == ';') {
        inside = false;
        if (const auto byte = ResolveReference(name)) text.AppendChar(static_cast<char>(*byte));
      } else {
        name.AppendChar(c);
      }
    }
  });
  if (inside && out.pending_error().ok()) out.Write(name).Ignore();
  return codec::Finish(in, out);
}

namespace {

// Shared body of the three digest codecs. The lines are mere portions fed to one running digest,
// so where the input is cut does not change the value. Final comes once, after the last portion.
Status RunDigest(CodecStream& in, CodecStream& out, CryptoAlgorithmId id, bool hex_output,
                 bool upper_case) {
  CryptoProvider provider;
  // Selecting comes before digest() is asked for, and before the active flag is set, so a refused
  // algorithm returns with both streams untouched.
  VM_TRY(provider.SelectDigest(id, CryptoImplementation::kDefault));
  in.set_active(true);
  DigestInterface* digest = provider.digest();
  std::array<char, kLineBuffer> line;
  for (size_t count; (count = in.ReadLine({line.data(), 1022})) > 0;) {
    digest->Update({line.data(), count});
  }
  const ByteString value = digest->Final();
  // MD5, for instance, gives 16 raw bytes or 32 digits.
  if (hex_output) {
    ByteString text;
    codec::AppendHexDigits(text, value, upper_case);
    out.Write(text).Ignore();
  } else {
    out.Write(value).Ignore();
  }
  return codec::Finish(in, out);
}

}  // namespace

Status EncoderCodecs::DigestMD5(CodecStream& in, CodecStream& out, bool hex_output,
                                bool upper_case) {
  return RunDigest(in, out, CryptoAlgorithmId::kMd5, hex_output, upper_case);
}

Status EncoderCodecs::DigestSHA1(CodecStream& in, CodecStream& out, bool hex_output,
                                 bool upper_case) {
  return RunDigest(in, out, CryptoAlgorithmId::kSha1, hex_output, upper_case);
}

Status EncoderCodecs::DigestSHA256(CodecStream& in, CodecStream& out, bool hex_output,
                                   bool upper_case) {
  return RunDigest(in, out, CryptoAlgorithmId::kSha256, hex_output, upper_case);
}

Status EncoderCodecs::HmacEncode(CodecStream& in, CodecStream& out, std::string_view key,
                                 int algorithm_id, int output_length) {
  ByteString key_bytes;
  // The prefix is matched in lower case: "0x4142" is the two-byte key "AB", while "0X4142" is
  // taken as six characters of text. A bare "0x" leaves the key empty.
  if (key.starts_with("0x")) {
    if (key.size() >= 3) key_bytes.AppendHexDecoded(key.substr(2));
  } else {
    key_bytes.Assign(key);
  }
  in.set_active(true);
  ByteString data;
  // HmacData takes the message in one piece, so the whole input is held in memory, unlike in
  // RunDigest.
  codec::ReadAll(in, data);
  ByteString mac;
  if (const Status status = CryptoProvider::HmacData(static_cast<CryptoAlgorithmId>(algorithm_id),
                                                     key_bytes, data, mac);
      !status.ok()) {
    return codec::Fail(in, status);
  }
  // Any negative length asks for the whole MAC, and 0 for none of it.
  const size_t length =
      output_length < 0 ? mac.size() : std::min(mac.size(), static_cast<size_t>(output_length));
  // With a 32-byte MAC, an `output_length` of 16 writes its first half.
  out.Write(mac.view().substr(0, length)).Ignore();
  return codec::Finish(in, out);
}

Status EncoderCodecs::Utf8Encode(CodecStream& in, CodecStream& out, int code_page) {
  in.set_active(true);
  ConvertLines(in, out, [&](std::string_view line, ByteString& text) {
    // The conversion works in place, so the line is copied into `text` first.
    text.Assign(line);
    text.ConvertToUtf8(code_page);
  });
  return codec::Finish(in, out);
}

Status EncoderCodecs::JisEncode(CodecStream& in, CodecStream& out) {
  in.set_active(true);
  ConvertLines(in, out, [](std::string_view line, ByteString& text) {
    // A fresh object for each line, so no conversion state passes from one line to the next.
    JapaneseMimeText converted;
    converted.AppendShiftJisAsJis(line);
    text.Append(converted);
  });
  return codec::Finish(in, out);
}

Status EncoderCodecs::JisDecode(CodecStream& in, CodecStream& out) {
  in.set_active(true);
  ConvertLines(in, out, [](std::string_view line, ByteString& text) {
    JapaneseMimeText converted;
    converted.AppendJisAsShiftJis(line);
    text.Append(converted);
  });
  return codec::Finish(in, out);
}

Status EncoderCodecs::PunycodeEncode(CodecStream& in, CodecStream& out) {
  in.set_active(true);
  ByteString text;
  // Punycode puts the basic characters first and codes the others by their positions in the whole
  // label, so it cannot work line by line through ConvertLines.
  codec::ReadAll(in, text);
  ByteString encoded;
  // The namespace is spelled out to reach the free function; the bare name would find this member
  // instead.
  if (const Status status = vellumark::PunycodeEncode(text, encoded); !status.ok()) {
    return codec::Fail(in, status);
  }
  out.Write(encoded).Ignore();
  return codec::Finish(in, out);
}

Status EncoderCodecs::PunycodeDecode(CodecStream& in, CodecStream& out) {
  in.set_active(true);
  ByteString text;
  // Decoding inserts characters anywhere in the text built so far, so here too the label has to be
  // complete, and nothing is written until it has decoded without error.
  codec::ReadAll(in, text);
  ByteString decoded;
  if (const Status status = vellumark::PunycodeDecode(text, decoded); !status.ok()) {
    return codec::Fail(in, status);
  }
  out.Write(decoded).Ignore();
  return codec::Finish(in, out);
}

}  // namespace vellumark
