#include <algorithm>
#include <array>
#include <ctime>
#include <vector>

#include <sys/time.h>

#include "core/file_handle.h"
#include "core/string_util.h"
#include "crypto/random/random_source.h"
#include "family/encoder/encoder_codecs.h"
#include "family/mime/mime_component.h"
#include "family/mime/mime_errors.h"
#include "family/streams/file_codec_stream.h"
#include "family/streams/source_codec_stream.h"

namespace vellumark {
namespace {

constexpr size_t kCopyPiece = 2048;
constexpr size_t kFetchPiece = 65536;
constexpr int64_t kMaxMessageSize = 0x7FFFFFFF;

/// The header lines of `block` but those whose field `written` holds already: kept beside the
/// writer's own, a message would carry two Content-Types, one with a stale boundary.
ByteString ExtraHeaders(std::string_view block, std::string_view written) {
  std::vector<ByteString> fields;
  HeaderLine parsed;
  for (std::string_view rest = written; ParseHeaderLine(rest, false, parsed);) {
    fields.emplace_back(StringUtil::Trim(parsed.field, " "));
  }
  const auto is_written = [&fields](std::string_view field) {
    return std::any_of(fields.begin(), fields.end(),
                       [field](const ByteString& name) { return EqualsNoCase(name, field); });
  };

  ByteString out;
  std::string_view rest = block;
  while (!rest.empty()) {
    const std::string_view header = rest;
    if (!ParseHeaderLine(rest, /*with_parameters=*/false, parsed)) {
      out.Append(header);
      break;
    }
    if (!is_written(StringUtil::Trim(parsed.field, " "))) {
      out.Append(header.substr(0, header.size() - rest.size()));
    }
  }
  return out;
}

Status WriteFailure(ConfigurableObject& owner, Status status) {
  return owner.SetError(status, EncoderCodecs::ErrorText(status.code()));
}

}  // namespace

Status MimeComponent::Encode(int operation) {
  if (parts_.count() == 0) return Status::Ok();
  if (boundary.empty()) VM_TRY(GenerateBoundary());
  BuildMessageHeaders();

  // Encoding into the message text replaces it; located bodies are then read from the old one.
  const ByteString source_message = operation == kEncodeMessage ? std::move(message) : message;
  std::unique_ptr<CodecStream> target;
  if (operation == kEncodeFile) {
    auto file = std::make_unique<FileCodecStream>(nullptr, /*overwrite=*/true, 0);
    const Status opened = file->Open(source_message, CodecOpenMode::kWrite, /*binary=*/true, 0);
    if (!opened.ok()) return WriteFailure(*this, opened);
    target = std::move(file);
  } else if (operation == kEncodeStream) {
    target = std::make_unique<LookaheadCodecStream>(output_stream, /*close_stream=*/false);
  } else {
    // The estimate is only the first reservation: the message grows past it when it must.
    target = std::make_unique<MemoryCodecStream>(message, MemoryCodecStream::kUnbounded);
    message.Reserve(EstimateMessageSize());
  }

  Status status;
  if (include_headers) status = target->Write(Concat(message_headers, kCrLf, kCrLf));
  if (status.ok()) status = WriteParts(*target, source_message);
  if (const Status flushed = target->Flush(); status.ok() && !flushed.ok()) {
    status = WriteFailure(*this, flushed);
  }
  if (operation == kEncodeMessage && static_cast<int64_t>(message.size()) >= kMaxMessageSize) {
    return SetError(error::kOutOfMemory,
                    "The size of the encoded string is larger than the maximum value "
                    "(0x7FFFFFFF).");
  }
  return status;
}

Status MimeComponent::GenerateBoundary() {
  timeval now{};
  gettimeofday(&now, nullptr);
  // Random, so that no two messages share a boundary and none tells anything of this process.
  uint64_t number = 0;
  std::array<uint8_t, sizeof number> random{};
  VM_TRY(RandomSource::Shared().Fill(random));
  for (const uint8_t byte : random) number = number << 8 | byte;

  boundary.Assign(boundary_prefix);
  boundary.AppendFormat(".hlv.%llu.%llu.%d", static_cast<unsigned long long>(now.tv_sec),
                        static_cast<unsigned long long>(number), boundary_counter_++);
  return Status::Ok();
}

void MimeComponent::BuildMessageHeaders() {
  const ByteString previous = message_headers.Take();
  message_headers = Concat("MIME-Version: 1.0", kCrLf);
  if (parts_.count() == 1 && !force_multipart) {
    content_type = parts_[0].content_type;
    content_type_parameters = parts_[0].content_type_parameters;
    message_headers.Append(parts_[0].headers);
  } else {
    if (content_type.empty()) content_type.Assign("multipart/mixed");
    content_type_parameters = Concat("boundary=\"", boundary, '"');
    message_headers.Append(Concat("Content-Type: ", content_type, "; ", content_type_parameters));
  }
  if (const ByteString extra = ExtraHeaders(previous, message_headers); !extra.empty()) {
    if (!message_headers.EndsWith(kCrLf)) message_headers.Append(kCrLf);
    message_headers.Append(extra);
  }
  if (message_headers.EndsWith(kCrLf)) message_headers.Resize(message_headers.size() - 2);
}

Status MimeComponent::WriteParts(CodecStream& target, std::string_view source_message) {
  const bool multipart = parts_.count() >= 2 || force_multipart;
  Status status;
  for (int i = 0; i < parts_.count() && status.ok(); ++i) {
    encoding_part_index_ = i;
    if (multipart) {
      status = target.Write(Concat(i > 0 ? kCrLf : "", "--", boundary, kCrLf));
      if (!status.ok()) status = WriteFailure(*this, status);
    }
    if (status.ok()) status = WritePart(target, i, multipart, source_message);
  }
  // The closing boundary is written also after a failure, so that what was written still parses.
  if (multipart) {
    const Status closed = target.Write(Concat(kCrLf, "--", boundary, "--", kCrLf));
    if (status.ok() && !closed.ok()) status = WriteFailure(*this, closed);
  }
  return status;
}

Status MimeComponent::WritePart(CodecStream& target, int index, bool multipart,
                                std::string_view source_message) {
  MimePart& part = parts_[index];
  const CodecProgress progress = {.callback = OnCodecProgress,
                                  .owner = this,
                                  .step = static_cast<uint16_t>(100 / parts_.count())};
  std::unique_ptr<CodecStream> reader;
  if (!part.data_file.empty()) {
    auto file = std::make_unique<FileCodecStream>(nullptr, /*overwrite=*/false, 0, progress);
    const Status opened = file->Open(part.data_file, CodecOpenMode::kRead, /*binary=*/true, 0);
    if (!opened.ok()) return WriteFailure(*this, opened);
    reader = std::move(file);
  } else if (part.input_stream) {
    reader = std::make_unique<LookaheadCodecStream>(part.input_stream, false, progress);
  } else {
    if (part.data.empty() && part.HasLocatedBody()) FetchLocatedBody(part, source_message);
    reader = std::make_unique<MemoryCodecStream>(part.data, progress);
  }

  if (multipart) {
    if (const Status wrote = target.Write(Concat(part.headers, kCrLf)); !wrote.ok()) {
      return WriteFailure(*this, wrote);
    }
  }
  Status status;
  switch (part.encoding) {
    case kMime7Bit:
    case kMime8Bit:
    case kMimeBinary: {
      std::array<char, kCopyPiece> buffer;
      for (size_t count = reader->Read(buffer); count > 0 && status.ok();
           count = reader->Read(buffer)) {
        status = target.Write({buffer.data(), count});
      }
      if (status.ok()) status = reader->TakePendingError();
      break;
    }
    case kMimeQuotedPrintable:
      reader->set_binary(true);
      status = EncoderCodecs::QPEncode(*reader, target, 0);
      break;
    case kMimeBase64:
      status = EncoderCodecs::Base64Encode(*reader, target, 0, /*line_breaks=*/true, /*pad=*/true,
                                           /*url_safe=*/false);
      break;
    default:
      break;
  }
  return status.ok() ? Status::Ok() : WriteFailure(*this, status);
}

void MimeComponent::FetchLocatedBody(MimePart& part, std::string_view source_message) {
  ByteString raw;
  if (decode_source_ == Source::kFile) {
    FileHandle file;
    if (!file.OpenRead(source_message).ok() ||
        file.GetSize() < part.body_offset + part.body_length ||
        file.Seek(part.body_offset, SeekOrigin::kBegin) != part.body_offset) {
      return;
    }
    std::vector<char> buffer(kFetchPiece);
    for (int64_t left = part.body_length; left > 0;) {
      size_t count = 0;
      const auto want = static_cast<size_t>(std::min<int64_t>(left, kFetchPiece));
      if (!file.Read({buffer.data(), want}, count).ok() || count == 0) return;
      raw.Append({buffer.data(), count});
      left -= static_cast<int64_t>(count);
    }
  } else if (decode_source_ == Source::kText) {
    if (part.body_offset + part.body_length > static_cast<int64_t>(source_message.size())) return;
    raw.Assign(source_message.substr(static_cast<size_t>(part.body_offset),
                                     static_cast<size_t>(part.body_length)));
  } else {
    return;
  }

  MemoryCodecStream in(raw);
  MemoryCodecStream out(part.data.Buffer(), MemoryCodecStream::kUnbounded);
  ByteString text;
  if (!DecodeBody(part.encoding, ignore_invalid_qp_encoding, in, out, &text).ok()) {
    SetErrorText(text);
  }
  part.size = static_cast<int64_t>(part.data.size());
  // The data is the part's own now: the message it was located in may be replaced by this one.
  part.body_offset = 0;
  part.body_length = 0;
}

size_t MimeComponent::EstimateMessageSize() const {
  const auto boundary_length = static_cast<int64_t>(boundary.size());
  int64_t total = boundary_length + 7;
  if (include_headers) total += static_cast<int64_t>(message_headers.size()) + 4;
  for (int i = 0; i < parts_.count(); ++i) {
    const MimePart& part = parts_[i];
    const auto h = static_cast<int64_t>(part.headers.size());
    const int64_t s = part.size;
    int64_t body = 0;
    switch (part.encoding) {
      case kMime7Bit:
      case kMime8Bit:
      case kMimeBinary:
        body = h + s + 2;
        break;
      case kMimeQuotedPrintable:
        body = h + 3 * s + 5;
        break;
      case kMimeBase64: {
        const int64_t b = (s / 3) * 4 + 4;
        body = h + b + (b / 72) * 2 + 2;
        break;
      }
      default:
        break;
    }
    total += boundary_length + 7 + h + body;
  }
  // A reservation only; a hostile size must not reserve more than a message can hold.
  return static_cast<size_t>(std::clamp<int64_t>(total, 0, kMaxMessageSize));
}

}  // namespace vellumark
