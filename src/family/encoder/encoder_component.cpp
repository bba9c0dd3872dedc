/*
 * Runs one encoding or decoding as the component's settings direct. Process opens a source,
 * estimates the output size, opens a target, sets the modes of both streams and hands them to the
 * codec that `format` selects. On either side a stream object wins over a file name, and a file
 * name over the in-memory string. The source has to be opened first, because the target is sized
 * from it and is told its file name. Codecs may write back into the settings, such as the decoded
 * file's name, and positive result codes are turned into error text at the end.
 */
#include "family/encoder/encoder_component.h"

#include <algorithm>

#include "core/file_system.h"
#include "core/number_util.h"
#include "family/encoder/encoder_codecs.h"
#include "family/errors.h"
#include "family/streams/file_codec_stream.h"
#include "family/streams/source_codec_stream.h"

namespace vellumark {

namespace {

// The words for true and false in the settings that Config passes with them; EncodeHash is applied
// without them.
constexpr BoolWords kDigits{"1", "0"};

/// The HMAC algorithms that HMACAlgorithm may begin with, in the order they are tried.
constexpr struct {
  // Matched as a prefix, so a name that begins another one would have to stand after the longer
  // name. The ids are cast to CryptoAlgorithmId by HmacEncode and must agree with that
  // enumeration.
  std::string_view name;
  int id;
} kHmacAlgorithms[] = {{"SHA1", 45},    {"MD5", 46},     {"SHA-224", 48},  {"SHA-256", 47},
                       {"SHA-384", 50}, {"SHA-512", 49}, {"RIPEMD160", 51}};

bool EndsWithSeparator(std::string_view path) {
  return !path.empty() && (path.back() == '/' || path.back() == '\\');
}

/// What follows the last separator of a path.
std::string_view FileNamePartOf(std::string_view path) {
  // Both separators count on every platform. "a/b.txt" gives "b.txt", and a path that ends in a
  // separator gives an empty name.
  const size_t at = path.find_last_of("/\\");
  return at == std::string_view::npos ? path : path.substr(at + 1);
}

}  // namespace

void EncoderCodecs::ProgressCallback(ConfigurableObject* owner, int percent) {
  // The codecs know their owner just as a ConfigurableObject; one of another type, or null, fails
  // the cast and gets no event.
  if (auto* encoder = dynamic_cast<EncoderComponent*>(owner)) encoder->FireProgress(percent);
}

Status EncoderComponent::Config(const ConfigRequest& request) {
  if (request.NameIs("MaxFileSize")) {
    if (request.query) return ReturnConfigInt(static_cast<int32_t>(max_file_size));
    max_file_size = request.GetIntValue();
    return Status::Ok();
  }
  if (request.NameIs("URLUnreservedChars")) {
    if (request.query) return ReturnConfigText(url_unreserved_chars);
    SetURLUnreservedChars(request.value);
    return Status::Ok();
  }
  // The second call is tried just when the first does not take the request, and a name that
  // neither takes goes on to the base class.
  if (ApplySetting(request,
                   {{"HMACKey", &hmac_key},
                    {"HMACAlgorithm", &hmac_algorithm},
                    {"UseModifiedUTF7", &use_modified_utf7},
                    {"Base64LineBreak", &base64_line_break},
                    {"UseExtendedHexBase32", &use_extended_hex_base32},
                    {"RequireBase64Chars", &require_base64_chars}},
                   kDigits) ||
      ApplySetting(request, {{"EncodeHash", &encode_hash}})) {
    return Status::Ok();
  }
  return ConfigurableObject::Config(request);
}

// Guesses the output size for `s` input bytes. The result reserves memory or serves as a size hint
// for a file, so it need not be exact. Multiplying before dividing keeps the integer rounding
// small.
int64_t EncoderComponent::Estimate(bool decoding, int64_t s) const {
  switch (format) {
    case kUUencode:
      return decoding ? (s * 45 / 46 * 3 / 4) + 1 : s * 63 / 45 + 1181;
    case kBase64:
    case kBase64Url: {
      // For 100 bytes, t is 33 * 4 + 4 = 136, and one full line of 72 adds a two-byte break, which
      // makes 138.
      const int64_t t = (s / 3) * 4 + 4;
      return decoding ? (s * 3 / 4) + 10 : t + (t / 72) * 2;
    }
    case kQuotedPrintable:
    case kUrl:
      // Encoding can turn one byte into three, as in "=3D" or "%3D".
      return decoding ? std::max<int64_t>(s * 16 / 15, 1023) : 3 * s + 3;
    case kMd5:
    case kSha1:
      return decoding ? 0 : 30;
    case kHex:
      return decoding ? s / 2 + 2 : 2 * s + 2;
    case kHtml:
      // The longest references HtmlEncode writes, "&quot;" and "&#255;", have six characters.
      return decoding ? s : 6 * s + 2;
    case kHmac:
      return decoding ? 0 : 2 * s + 2;
    case kBase32:
      return decoding ? s * 5 / 8 : (s / 5) * 8 + 8;
    case kSha256:
      return decoding ? 0 : 40;
    case kPunycode:
      return decoding ? 2 * s : 4 * s;
    default:
      return 2 * s + 2;
  }
}

bool EncoderComponent::DecodesYencIntoFolder() const {
  // OpenTarget and RunDecoder both ask this and must get the same answer, or the target would be
  // opened twice or not at all. An existing folder counts even without a closing separator.
  return format == kYenc && !output_stream && !decoded_file.empty() &&
         (EndsWithSeparator(decoded_file) || DirectoryExists(decoded_file));
}

Status EncoderComponent::OpenSource(bool decoding, std::unique_ptr<CodecStream>& source) {
  const CodecProgress progress{EncoderCodecs::ProgressCallback, this, progress_step};
  // The two file settings swap roles with the direction: decoding reads the encoded file, encoding
  // the decoded one.
  const ByteString& file = decoding ? encoded_file : decoded_file;
  // Cleared first, so that a run reading from a stream or a string does not pass on the file name
  // of an earlier run.
  source_file_.Clear();
  if (input_stream) {
    source = std::make_unique<SourceCodecStream>(input_stream, false, progress);
  } else if (!file.empty()) {
    // Only encoded input is read as a numbered series of part files.
    auto stream = std::make_unique<FileCodecStream>(decoding ? &part_counter_ : nullptr, overwrite,
                                                    format, progress);
    VM_TRY(stream->Open(file, CodecOpenMode::kRead, !decoding, 0));
    // Kept for OpenTarget, and read before `stream` is moved away.
    source_file_ = stream->PartName(part_counter_);
    source = std::move(stream);
  } else {
    source = std::make_unique<MemoryCodecStream>(decoding ? encoded_data : decoded_data, progress);
    // A starting value; SetStreamModes runs later and turns binary mode on for the formats that
    // need it.
    source->set_binary(false);
  }
  return Status::Ok();
}

Status EncoderComponent::OpenTarget(bool decoding, int64_t estimate,
                                    std::unique_ptr<CodecStream>& target) {
  // A size set by the user takes precedence over the estimate.
  const int64_t size_hint = max_file_size != 0 ? max_file_size : estimate;
  const ByteString& file = decoding ? decoded_file : encoded_file;
  if (output_stream) {
    target = std::make_unique<SourceCodecStream>(output_stream, false);
  } else if (!file.empty()) {
    // The counter goes to the encoded side alone, here when encoding and in OpenSource when
    // decoding, so the two streams never advance it together.
    auto stream =
        std::make_unique<FileCodecStream>(decoding ? nullptr : &part_counter_, overwrite, format);
    // With Overwrite set, a target that is the source would be emptied before it is read.
    stream->set_input_file(source_file_);
    // UUdecode opens its target itself, under the name from the begin line, and so does yEnc
    // decoding into a folder, under the name of the header: when that name is the input's
    // choice, it may not lead through a link out of the folder.
    const bool yenc_folder = decoding && DecodesYencIntoFolder();
    // Applies where the user names a folder and the input names the file. In both cases the open
    // below is skipped, so the flag is in place before the codec opens the target.
    if ((decoding && format == kUUencode && EndsWithSeparator(file)) || yenc_folder) {
      stream->set_refuse_links(true);
    }
    if (!decoding || (format != kUUencode && !yenc_folder)) {
      VM_TRY(stream->Open(file, CodecOpenMode::kWrite, true, size_hint));
    }
    target = std::move(stream);
  } else {
    // The estimate is a first reservation only: the string grows as the output needs.
    ByteString& data = decoding ? decoded_data : encoded_data;
    target = std::make_unique<MemoryCodecStream>(data, MemoryCodecStream::kUnbounded);
    // The estimate is clamped before the cast, so a negative one cannot become huge and a large
    // one reserves about 16 MiB at most. Rounding down and adding 1024 lands above the clamped
    // value: 3000 gives 2048 + 1024 = 3072.
    data.Reserve(static_cast<size_t>(std::clamp<int64_t>(estimate, 0, 1 << 24)) / 1024 * 1024 +
                 1024);
    // A string cannot be split into parts. The setting itself is zeroed, which RunEncoder sees
    // later in this run and which stays so afterwards.
    if (!decoding) max_file_size = 0;
  }
  return Status::Ok();
}

// Has to run after both streams exist and before the codec reads or writes. A mode not set here
// stays as the stream was created.
void EncoderComponent::SetStreamModes(bool decoding, CodecStream& source,
                                      CodecStream& target) const {
  const bool to_file = !decoded_file.empty();
  switch (format) {
    case kQuotedPrintable:
      (decoding ? target : source).set_binary(true);
      break;
    case kUrl:
      if (decoding) {
        // Decoding into a named file leaves the target's mode unset for URL, yEnc and hexadecimal
        // data.
        target.set_binary(!to_file);
      } else {
        source.set_binary(true);
      }
      break;
    case kJis:
    case kUtf8:
      source.set_binary(true);
      target.set_binary(true);
      break;
    case kYenc:
    case kHex:
      if (decoding) {
        if (!to_file) target.set_binary(true);
      } else {
        source.set_binary(true);
        target.set_binary(true);
      }
      break;
    case kMd5:
    case kSha1:
    case kHmac:
    case kSha256:
    case kPunycode:
      if (!decoding) {
        source.set_binary(true);
        target.set_binary(true);
      }
      break;
    // The decoded side is binary and the encoded side text, whichever way the data goes.
    case kHtml:
      source.set_binary(!decoding);
      target.set_binary(decoding);
      break;
    case kUtf7:
      source.set_binary(!decoding);
      target.set_binary(true);
      break;
    // UUencode, Base64 in both alphabets and Base32 keep the modes their streams began with.
    default:
      break;
  }
}

Status EncoderComponent::RunCodec(bool decoding, CodecStream& in, CodecStream& out,
                                  int64_t source_size) {
  return decoding ? RunDecoder(in, out) : RunEncoder(in, out, source_size);
}

Status EncoderComponent::RunDecoder(CodecStream& in, CodecStream& out) {
  using C = EncoderCodecs;
  switch (format) {
    case kUUencode:
      // The codec gets the settings themselves and can fill in the names and the mode it finds in
      // the begin line. The final false lets it open the target, which OpenTarget left closed.
      return C::UUDecode(in, out, &decoded_file, &file_name, check_uu_lines, file_mode, false);
    case kBase64:
    case kBase64Url:
      return C::Base64Decode(in, out, require_base64_chars, format == kBase64Url);
    case kQuotedPrintable:
      return C::QPDecode(in, out, false);
    case kUrl:
      return C::URLDecode(in, out);
    case kJis:
      return C::JisDecode(in, out);
    case kYenc: {
      const bool into_folder = DecodesYencIntoFolder();
      // YDecode expects the folder to end in a separator, so "in" becomes "in/". The answer was
      // taken before this change, and the setting keeps the added character.
      if (into_folder && !EndsWithSeparator(decoded_file)) decoded_file.AppendChar('/');
      return C::YDecode(in, out, decoded_file, into_folder);
    }
    case kHex:
      return C::HexDecode(in, out);
    case kHtml:
      return C::HtmlDecode(in, out);
    case kUtf8:
      return Status::Ok();
    case kUtf7:
      return C::UTF7Decode(in, out, use_modified_utf7);
    case kBase32:
      return C::Base32Decode(in, out, use_extended_hex_base32);
    case kPunycode:
      return C::PunycodeDecode(in, out);
    // The digests and HMAC end up here, as they cannot be reversed.
    default:
      return error::kCodecNoDecoding;
  }
}

Status EncoderComponent::RunEncoder(CodecStream& in, CodecStream& out, int64_t source_size) {
  using C = EncoderCodecs;
  switch (format) {
    case kUUencode:
      return RunUUEncode(in, out, source_size);
    case kBase64:
    case kBase64Url:
      return C::Base64Encode(in, out, max_file_size, base64_line_break, true, format == kBase64Url);
    case kQuotedPrintable:
      return C::QPEncode(in, out, max_file_size);
    case kUrl:
      return C::URLEncode(in, out, url_unreserved_chars);
    case kJis:
      return C::JisEncode(in, out);
    case kYenc:
      return C::YEncode(in, out, encoded_file);
    case kMd5:
      return C::DigestMD5(in, out, encode_hash, uppercase_hex);
    case kSha1:
      return C::DigestSHA1(in, out, encode_hash, uppercase_hex);
    case kHex:
      return C::HexEncode(in, out, uppercase_hex);
    case kHtml:
      return C::HtmlEncode(in, out);
    case kHmac:
      return RunHmac(in, out);
    case kUtf8:
      return C::Utf8Encode(in, out, GetCodePage());
    case kUtf7:
      return C::UTF7Encode(in, out, use_modified_utf7);
    case kBase32:
      return C::Base32Encode(in, out, max_file_size, use_extended_hex_base32);
    case kSha256:
      return C::DigestSHA256(in, out, encode_hash, uppercase_hex);
    // Stands for Punycode, since Process has refused values outside the range. A new format inside
    // the range needs its own case, or it would be encoded as Punycode.
    default:
      return C::PunycodeEncode(in, out);
  }
}

Status EncoderComponent::RunUUEncode(CodecStream& in, CodecStream& out, int64_t source_size) {
  // The derived name stays in the setting, so a later run no longer takes it from `decoded_file`.
  if (file_name.empty()) file_name.Assign(FileNamePartOf(decoded_file));
  uint64_t parts = 0;
  if (!encoded_file.empty() && max_file_size != 0) {
    // A part must hold more than its frame; a smaller size still gives one line a part.
    const uint64_t room = max_file_size > 245 ? static_cast<uint64_t>(max_file_size) - 244 : 1;
    // Estimates the encoded size and divides it by the room in a part. With 4500 bytes, a name of
    // 8 characters and a limit of 1244, room is 1000 and (6300 + 8 + 22) / 1000 + 1 gives 7 parts.
    parts = (static_cast<uint64_t>(source_size) * 63 / 45 + file_name.size() + 22) / room + 1;
  }
  // The cap comes before the narrowing cast; without it 65536 parts would wrap to 0, which means
  // no splitting.
  return EncoderCodecs::UUEncode(in, out, file_name, file_mode,
                                 static_cast<uint16_t>(std::min<uint64_t>(parts, 65535)),
                                 max_file_size);
}

Status EncoderComponent::RunHmac(CodecStream& in, CodecStream& out) {
  for (const auto& algorithm : kHmacAlgorithms) {
    if (!hmac_algorithm.StartsWith(algorithm.name)) continue;
    // "SHA-256/128": the bits to keep follow one separator.
    int length = -1;
    // With nothing after the name, the length stays -1 and the whole MAC is kept. Otherwise at
    // least one character follows, so skipping the separator cannot pass the end.
    if (hmac_algorithm.size() > algorithm.name.size()) {
      // "SHA-256/128" leaves "128", hence 16 bytes. Bits that fill no whole byte are dropped: 100
      // gives 12.
      length = TextToInt(hmac_algorithm.view().substr(algorithm.name.size() + 1)) / 8;
    }
    return EncoderCodecs::HmacEncode(in, out, hmac_key, algorithm.id, length);
  }
  return error::kHmacAlgorithm;
}

Status EncoderComponent::Process(int direction) {
  if (direction != kDecode && direction != kEncode) {
    ClearErrorText();
    return Status::Ok();
  }
  const bool decoding = direction == kDecode;
  part_counter_ = 0;
  const auto fail = [this](Status status) {
    SetErrorText(EncoderCodecs::ErrorText(status.code()));
    return status;
  };

  std::unique_ptr<CodecStream> source;
  // The source comes before the format check, so an input that cannot be opened is reported ahead
  // of an unknown format.
  if (const Status opened = OpenSource(decoding, source); !opened.ok()) return fail(opened);
  if (format < 0 || format > kPunycode) return error::kCodecNoFormat;
  // Checked before OpenTarget, so that a wrong algorithm name does not create or overwrite the
  // output file; RunHmac would notice it too late for that.
  if (!decoding && format == kHmac) {
    bool known = false;
    for (const auto& algorithm : kHmacAlgorithms) {
      known = known || hmac_algorithm.StartsWith(algorithm.name);
    }
    if (!known) return SetError(error::kHmacAlgorithm, "Invalid HMACAlgorithm.");
  }
  // A negative size counts as 0, because the value goes into the estimate and is cast to unsigned
  // in RunUUEncode.
  const int64_t source_size = std::max<int64_t>(0, source->GetSize());
  std::unique_ptr<CodecStream> target;
  if (const Status opened = OpenTarget(decoding, Estimate(decoding, source_size), target);
      !opened.ok()) {
    return fail(opened);
  }
  SetStreamModes(decoding, *source, *target);

  const Status result = RunCodec(decoding, *source, *target, source_size);
  // Closing does not change the outcome: `result` is already fixed, and the codecs' Finish has
  // flushed the output before.
  target->Close().Ignore();
  source->Close().Ignore();
  target.reset();
  source.reset();
  // Negative codes have no text in the table, so looking them up would overwrite the current error
  // text with an empty one. A result of 0 does go on and clears it.
  if (result.code() < 0) return result;
  SetErrorText(EncoderCodecs::ErrorText(result.code()));
  return result;
}

}  // namespace vellumark
