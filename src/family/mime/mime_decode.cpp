#include <algorithm>
#include <array>
#include <utility>

#include "core/file_handle.h"
#include "core/file_system.h"
#include "core/mime/header_word_decoder.h"
#include "core/string_util.h"
#include "family/encoder/encoder_codecs.h"
#include "family/mime/mime_component.h"
#include "family/mime/mime_errors.h"
#include "family/streams/file_codec_stream.h"
#include "family/streams/source_codec_stream.h"

namespace vellumark {
namespace {

/// Header lines are read in pieces of this many bytes; a longer line goes on in the next piece.
constexpr size_t kHeaderPiece = 2046;
constexpr size_t kBodyPiece = 2047;
constexpr size_t kCopyPiece = 2048;
constexpr size_t kSpoolPiece = 16384;
constexpr int64_t kMaxPartSize = 0x7FFFFFFF;

constexpr std::string_view kTempFileText = "Could not create a temporary file to decode the data";
constexpr std::string_view kMessageReadText = "Can't read from Message file";

bool IsEmptyLine(std::string_view line) { return line == "\n" || line == "\r\n"; }

/// Appends a line read from a header block, ending it in CR LF.
/// A header line longer than this keeps its first bytes only; RFC 5322 2.1.1 allows 998.
constexpr size_t kMaxHeaderLine = 65536;

/// Gathers the pieces in which a reader hands out a long line, so that a header line is taken
/// whole. Answers true once `piece` ended the line.
bool GatherLine(ByteString& line, std::string_view piece) {
  if (line.size() < kMaxHeaderLine) {
    line.Append(piece.substr(0, kMaxHeaderLine - line.size()));
  } else if (piece.ends_with('\n') && !line.view().ends_with('\n')) {
    line.Append(kCrLf);
  }
  return piece.ends_with('\n');
}

template <typename Text>
void AppendHeaderLine(Text& out, std::string_view line) {
  if (line.ends_with(kCrLf)) return out.Append(line);
  if (line.ends_with('\n')) line.remove_suffix(1);
  out.Append(line);
  out.Append(kCrLf);
}

/// The name a "name=" parameter gives, as the message's own headers carry it.
void TakeNameParameter(std::string_view parameters, PartText& name, int code_page) {
  const size_t at = FindParameter(parameters, "name=");
  if (at != std::string_view::npos)
    name.SetDecoded(ParameterValue(parameters.substr(at)), code_page);
}

int64_t BytesWritten(CodecStream& out) {
  if (const auto* memory = dynamic_cast<MemoryCodecStream*>(&out)) {
    return static_cast<int64_t>(memory->written());
  }
  return out.GetSize();
}

Status CopyStream(CodecStream& in, CodecStream& out) {
  std::array<char, kCopyPiece> buffer;
  for (size_t count = in.Read(buffer); count > 0; count = in.Read(buffer)) {
    VM_TRY(out.Write({buffer.data(), count}));
  }
  VM_TRY(in.TakePendingError());
  return out.TakePendingError();
}

void RemoveTempFile(const ByteString& path) {
  if (!path.empty()) RemoveFile(path).Ignore();
}

}  // namespace

Status MimeComponent::Decode(int operation) {
  const CodecProgress progress = {.callback = OnCodecProgress, .owner = this, .step = 1};
  std::unique_ptr<CodecStream> source;
  if (operation == kDecodeFile) {
    decode_source_ = Source::kFile;
    auto file = std::make_unique<FileCodecStream>(nullptr, /*overwrite=*/false, 0, progress);
    if (const Status opened = file->Open(message, CodecOpenMode::kRead, true, 0); !opened.ok()) {
      return SetError(opened, EncoderCodecs::ErrorText(opened.code()));
    }
    source = std::move(file);
  } else if (operation == kDecodeStream) {
    decode_source_ = Source::kStream;
    source = std::make_unique<LookaheadCodecStream>(input_stream, /*close_stream=*/false);
  } else {
    decode_source_ = Source::kText;
    source = std::make_unique<MemoryCodecStream>(message, progress);
  }

  parts_.SetCount(0);
  boundary.Clear();
  if (message_headers.empty()) ReadMessageHeaders(*source);
  VM_TRY(WalkMessageHeaders());
  if (boundary.empty()) {
    SetSingleBody(*source);
  } else {
    VM_TRY(ScanBoundaries(*source));
  }
  // A message that could not be read to its end must not pass for a shorter one.
  if (const Status read = source->TakePendingError(); !read.ok()) {
    return SetError(read, EncoderCodecs::ErrorText(read.code()));
  }
  return Status::Ok();
}

void MimeComponent::ReadMessageHeaders(CodecStream& source) {
  std::array<char, kHeaderPiece> buffer;
  ByteString line;
  for (size_t count = source.ReadLine(buffer); count > 0; count = source.ReadLine(buffer)) {
    const std::string_view piece(buffer.data(), count);
    if (line.empty() && IsEmptyLine(piece)) return;
    if (!GatherLine(line, piece)) continue;
    AppendHeaderLine(message_headers, line);
    line.Clear();
  }
  if (!line.empty()) AppendHeaderLine(message_headers, line);
}

Status MimeComponent::WalkMessageHeaders() {
  const int code_page = GetCodePage();
  bool version_seen = false;
  ByteString rebuilt;
  // A Content-Transfer-Encoding or Content-Disposition makes the message one part, typed as the
  // message at the end of the walk. The parameters that last named it are read once, then: a
  // message of many such headers must not read a long parameter text again for each.
  bool single_part = false;
  std::string_view type_parameters;
  bool type_has_name = false;
  std::string_view name_source;

  std::string_view rest = message_headers;
  // The walk borrows from the block, which is rebuilt only at its end.
  HeaderLine header;
  while (ParseHeaderLine(rest, /*with_parameters=*/true, header)) {
    const std::string_view field = StringUtil::Trim(header.field, " ");
    ByteString full_value = FullHeaderValue(header);
    if (decode_message_headers) {
      HeaderWordDecoder::DecodeWords(full_value, code_page);
      if (!rebuilt.empty()) rebuilt.Append(kCrLf);
      rebuilt.Append(Concat(field, ": ", full_value));
    }
    FireHeader(field, full_value);

    if (EqualsNoCase(field, "MIME-Version")) {
      if (require_version_header && StripComments(header.value) != "1.0") {
        return SetError(error::kMimeUnknownType, "Unknown MIME type.");
      }
      version_seen = true;
    } else if (EqualsNoCase(field, "Content-Type")) {
      content_type.Assign(header.value);
      content_type_parameters.Assign(header.parameters);
      type_parameters = header.parameters;
      type_has_name = FindParameter(type_parameters, "name=") != std::string_view::npos;
      TakeBoundary(header.parameters);
    } else if (EqualsNoCase(field, "Content-Transfer-Encoding")) {
      parts_.SetCount(1);
      single_part = true;
      if (type_has_name) name_source = type_parameters;
      parts_[0].encoding = TransferEncodingCode(header.value);
    } else if (EqualsNoCase(field, "Content-Disposition")) {
      parts_.SetCount(1);
      single_part = true;
      MimePart& part = parts_[0];
      part.content_disposition.Assign(header.value);
      part.content_disposition_parameters.Assign(header.parameters);
      if (const size_t at = FindNoCase(header.parameters, "filename=");
          at != std::string_view::npos) {
        part.filename.SetDecoded(ParameterValue(header.parameters.substr(at + 9)), code_page);
      }
      if (FindParameter(header.parameters, "name=") != std::string_view::npos) {
        name_source = header.parameters;
      }
    }
  }

  if (require_version_header && !version_seen) {
    return SetError(error::kMimeUnknownType, "Unknown MIME type.");
  }
  if (single_part) {
    MimePart& part = TakeSinglePart();
    if (!name_source.empty()) TakeNameParameter(name_source, part.name, code_page);
  }
  if (decode_message_headers) message_headers = std::move(rebuilt);
  return Status::Ok();
}

void MimeComponent::TakeBoundary(std::string_view parameters) {
  size_t at = FindNoCase(parameters, "boundary=");
  size_t key = 9;
  if (at == std::string_view::npos && space_around_boundary) {
    at = FindNoCase(parameters, "boundary =");
    key = 10;
  }
  if (at == std::string_view::npos) return;
  std::string_view value = parameters.substr(at + key);
  if (space_around_boundary)
    value = value.substr(std::min(value.find_first_not_of(' '), value.size()));
  boundary = ParameterValue(value);
}

MimePart& MimeComponent::TakeSinglePart() {
  parts_.SetCount(1);
  MimePart& part = parts_[0];
  // RFC 2045 5.2: a message without a type is plain text. The message's own field keeps the header
  // as it stands.
  part.content_type.Assign(content_type.empty() ? std::string_view("text/plain")
                                                : content_type.view());
  part.content_type_parameters.Assign(content_type_parameters);
  return part;
}

void MimeComponent::SetSingleBody(CodecStream& source) {
  if (parts_.count() == 0) {
    MimePart& part = TakeSinglePart();
    TakeNameParameter(content_type_parameters, part.name, GetCodePage());
  }
  MimePart& part = parts_[0];
  part.body_offset = source.bytes_processed();
  part.body_length = std::max<int64_t>(source.GetSize() - part.body_offset, 0);
  if (const int64_t size = EstimateDecodedSize(part.encoding, part.body_length); size >= 0) {
    part.size = size;
  }
}

void MimeComponent::ClosePart(MimePart& part, int64_t start, int64_t count, int64_t trailing) {
  if (const int64_t size = EstimateDecodedSize(part.encoding, count); size >= 0) part.size = size;
  part.body_length = std::max<int64_t>(count - trailing, 0);
  part.body_offset = start;
}

Status MimeComponent::ScanBoundaries(CodecStream& source) {
  enum class State { kPreamble, kHeaders, kBody };
  State state = State::kPreamble;
  parts_.SetCount(1);
  int index = -1;
  int64_t start = 0;
  int64_t count = 0;
  int64_t trailing = 0;

  std::array<char, kBodyPiece> buffer;
  // Lines come in pieces of at most the buffer's size. A boundary is a line of its own
  // (RFC 2046 5.1.1), so only a piece that starts a line can be one.
  bool line_start = true;
  ByteString header_line;
  // A part's header lines are gathered here and stored once, when they end.
  ByteString part_headers;
  const auto keep_headers = [&] {
    if (state == State::kHeaders) parts_[index].headers = part_headers;
    part_headers.Clear();
  };
  for (size_t length = source.ReadLine(buffer); length > 0; length = source.ReadLine(buffer)) {
    const std::string_view line(buffer.data(), length);
    const bool starts_line = std::exchange(line_start, line.ends_with('\n'));
    bool closing = false;
    if (starts_line && IsBoundaryLine(line, closing)) {
      header_line.Clear();
      keep_headers();
      if (state != State::kPreamble) ClosePart(parts_[index], start, count, trailing);
      if (closing) return Status::Ok();
      if (max_parts > 0 && index + 1 >= max_parts) {
        return SetError(error::kMimeTooManyParts, Concat("The message holds more than ", max_parts,
                                                         " parts, the MaxParts setting."));
      }
      parts_.SetCount(index + 2);
      ++index;
      count = 0;
      start = 0;
      state = State::kHeaders;
    } else if (state == State::kHeaders) {
      if (starts_line && IsEmptyLine(line)) {
        start = source.bytes_processed();
        keep_headers();
        VM_TRY(ParsePartHeaders(parts_[index]));
        state = State::kBody;
      } else if (GatherLine(header_line, line)) {
        AppendHeaderLine(part_headers, header_line);
        header_line.Clear();
      }
    } else if (state == State::kBody) {
      count += static_cast<int64_t>(length);
      trailing = std::count_if(line.end() - std::min<size_t>(length, 2), line.end(),
                               [](char c) { return c == '\r' || c == '\n'; });
    }
  }

  keep_headers();
  if (!allow_missing_boundary) {
    return SetError(error::kMimeNoFinalBoundary, "Could not find final boundary.");
  }
  if (state != State::kPreamble) ClosePart(parts_[index], start, count, trailing);
  return Status::Ok();
}

bool MimeComponent::IsBoundaryLine(std::string_view line, bool& closing) const {
  if (!line.starts_with("--") || line.substr(2).substr(0, boundary.size()) != boundary) {
    return false;
  }
  const std::string_view after = line.substr(2 + boundary.size());
  if (!after.empty() &&
      std::string_view("\t\n\r -").find(after.front()) == std::string_view::npos) {
    return false;
  }
  closing = after.starts_with("--");
  return true;
}

Status MimeComponent::ParsePartHeaders(MimePart& part) {
  const int code_page = GetCodePage();
  // The fields below are assigned from views of this copy, not of the block they replace.
  const ByteString block = part.headers;
  std::string_view rest = block;
  HeaderLine header;
  while (ParseHeaderLine(rest, /*with_parameters=*/true, header)) {
    FireHeader(header.field, FullHeaderValue(header));
    const bool is_type = EqualsNoCase(header.field, "Content-Type");
    const bool is_disposition = EqualsNoCase(header.field, "Content-Disposition");
    if (EqualsNoCase(header.field, "Content-Transfer-Encoding")) {
      part.encoding = TransferEncodingCode(header.value);
    } else if (EqualsNoCase(header.field, "Content-Id")) {
      part.content_id.Assign(header.value);
    }
    if (!is_type && !is_disposition) continue;

    (is_type ? part.content_type : part.content_disposition).Assign(header.value);
    ByteString parameters(header.parameters);
    bool extended = false;
    DecodeParameters(header.parameters, parameters, code_page, extended);
    (is_type ? part.content_type_parameters : part.content_disposition_parameters) = parameters;

    // Extended values are decoded already; plain ones may still hold encoded words.
    const auto take = [&](size_t at, PartText& target) {
      const ByteString value = ParameterValue(parameters.view().substr(at));
      if (extended) return target.Assign(value);
      target.SetDecoded(value, code_page);
    };
    if (is_type) {
      // Without sections the first "name=" counts, also the end of a longer parameter name.
      size_t at = extended ? FindParameter(parameters, "name=") : FindNoCase(parameters, "name=");
      if (!extended && at != std::string_view::npos) at += 5;
      if (at != std::string_view::npos) take(at, part.name);
      continue;
    }
    bool has_filename = false;
    if (const size_t at = FindNoCase(parameters, "filename="); at != std::string_view::npos) {
      take(at + 9, part.filename);
      has_filename = true;
    }
    if (const size_t at = FindParameter(parameters, "name="); at != std::string_view::npos) {
      take(at, part.name);
    }
    if (has_filename && sanitize_filename) {
      ByteString safe(part.filename.view());
      MakeSafeFileName(safe);
      part.filename = safe;
    }
  }
  // RFC 2045 5.2: a part without a type is plain text; RFC 2046 5.1.5: a message in a digest.
  if (part.content_type.empty()) {
    const bool digest = EqualsNoCase(StringUtil::Trim(content_type, " \t"), "multipart/digest");
    part.content_type.Assign(digest ? "message/rfc822" : "text/plain");
  }
  return Status::Ok();
}

int64_t MimeComponent::EstimateDecodedSize(int encoding, int64_t length) {
  switch (encoding) {
    case kMime7Bit:
    case kMime8Bit:
    case kMimeBinary:
      return length;
    case kMimeQuotedPrintable:
      return std::max<int64_t>(length * 16 / 15, 1023);
    case kMimeBase64:
      return length * 3 / 4 + 10;
    case kMimeUuencode:
      return (length * 45 / 46) * 3 / 4 + 1;
    default:
      return -1;
  }
}

Status MimeComponent::DecodeBody(int encoding, bool ignore_invalid_qp, CodecStream& in,
                                 CodecStream& out, ByteString* error_text) {
  Status status;
  switch (encoding) {
    case kMime7Bit:
    case kMime8Bit:
    case kMimeBinary:
      status = CopyStream(in, out);
      break;
    case kMimeQuotedPrintable:
      in.set_binary(false);
      out.set_binary(true);
      status = EncoderCodecs::QPDecode(in, out, ignore_invalid_qp);
      break;
    case kMimeBase64:
      status = EncoderCodecs::Base64Decode(in, out, /*strict=*/false, /*url_safe=*/false);
      break;
    case kMimeUuencode: {
      ShortString mode;
      status = EncoderCodecs::UUDecode(in, out, nullptr, nullptr, /*check_lines=*/false, mode,
                                       /*no_open=*/true);
      break;
    }
    default:
      break;
  }
  if (status.ok() && BytesWritten(out) >= kMaxPartSize) {
    status = error::kMimeMessageRead;
    if (error_text) error_text->Assign("The file size too big(>0x7FFFFFFF).");
  } else if (!status.ok() && error_text) {
    error_text->Assign(EncoderCodecs::ErrorText(status.code()));
  }
  return status;
}

Status MimeComponent::OpenPartBody(std::unique_ptr<CodecStream>& reader, ByteString& raw_file,
                                   ByteString& decoded_file, int index) {
  const MimePart& part = parts_[index];
  if (!MakeTempFileName("mim1", temp_file_path, raw_file).ok() ||
      !MakeTempFileName("mim2", temp_file_path, decoded_file).ok()) {
    return SetError(error::kMimeTempFile, kTempFileText);
  }
  if (decode_source_ == Source::kText) {
    const std::string_view text = message;
    const bool within = part.body_offset >= 0 && part.body_length >= 0 &&
                        part.body_offset + part.body_length <= static_cast<int64_t>(text.size());
    reader = std::make_unique<MemoryCodecStream>(
        within ? text.substr(static_cast<size_t>(part.body_offset),
                             static_cast<size_t>(part.body_length))
               : std::string_view());
    return Status::Ok();
  }

  FileHandle message_file;
  DataStream* stream = input_stream;
  if (decode_source_ == Source::kFile) {
    if (!message_file.OpenRead(message, part.body_offset).ok()) {
      return SetError(error::kMimeMessageRead, kMessageReadText);
    }
  } else if (!stream || stream->Seek(part.body_offset, SeekOrigin::kBegin) != part.body_offset) {
    return SetError(error::kMimeMessageRead, kMessageReadText);
  }

  FileHandle spool;
  if (!spool.CreateOrOpen(raw_file, /*truncate=*/true).ok()) {
    return SetError(error::kMimeTempFile, kTempFileText);
  }
  std::vector<char> buffer(kSpoolPiece);
  for (int64_t left = part.body_length; left > 0;) {
    const auto want = static_cast<size_t>(std::min<int64_t>(left, kSpoolPiece));
    size_t count = 0;
    if (decode_source_ == Source::kFile) {
      if (!message_file.Read({buffer.data(), want}, count).ok()) count = 0;
    } else {
      const int64_t got = stream->Read({buffer.data(), want});
      count = got > 0 ? static_cast<size_t>(got) : 0;
    }
    if (count == 0) return SetError(error::kMimeMessageRead, kMessageReadText);
    if (!spool.Write({buffer.data(), count}).ok()) {
      return SetError(error::kMimeTempFile, kTempFileText);
    }
    left -= static_cast<int64_t>(count);
  }
  if (!spool.Close().ok()) return SetError(error::kMimeTempFile, kTempFileText);

  auto file = std::make_unique<FileCodecStream>(nullptr, /*overwrite=*/true, 0);
  const Status opened = file->Open(raw_file, CodecOpenMode::kRead, /*binary=*/false, 0);
  reader = std::move(file);
  if (!opened.ok()) return SetError(opened, EncoderCodecs::ErrorText(opened.code()));
  return Status::Ok();
}

Status MimeComponent::GetPartDataFile(int index, ByteString& path) {
  path.Clear();
  VM_TRY(CheckPartIndex(index));
  MimePart& part = parts_[index];
  if (!part.data_file.empty()) {
    path = part.data_file;
    return Status::Ok();
  }

  std::unique_ptr<CodecStream> reader;
  ByteString raw_file;
  ByteString decoded_file;
  if (const Status opened = OpenPartBody(reader, raw_file, decoded_file, index); !opened.ok()) {
    RemoveTempFile(raw_file);
    RemoveTempFile(decoded_file);
    return opened;
  }
  FileCodecStream out(nullptr, /*overwrite=*/true, 0);
  // The name is a temporary file just made for the part, so no one's bytes are at stake.
  out.set_own_temporary(true);
  if (const Status opened = out.Open(decoded_file, CodecOpenMode::kWrite, true, part.size);
      !opened.ok()) {
    RemoveTempFile(raw_file);
    RemoveTempFile(decoded_file);
    return SetError(opened, EncoderCodecs::ErrorText(opened.code()));
  }
  ByteString text;
  Status status = DecodeBody(part.encoding, ignore_invalid_qp_encoding, *reader, out, &text);
  // The decoded file takes its name once whole.
  if (const Status closed = out.Close(); status.ok() && !closed.ok()) {
    status = closed;
    text.Assign(!out.write_error_text().empty() ? out.write_error_text()
                                                : EncoderCodecs::ErrorText(closed.code()));
  }
  reader.reset();
  RemoveTempFile(raw_file);
  if (!status.ok()) {
    // What was decoded before the fault is no part's data: a later call decodes again, rather
    // than give the cut bytes as a success.
    RemoveTempFile(decoded_file);
    return SetError(status, text);
  }
  part.data_file = decoded_file;
  part.size = out.GetSize();
  path = part.data_file;
  return Status::Ok();
}

Status MimeComponent::GetPartData(int index, std::string_view& data) {
  data = {};
  VM_TRY(CheckPartIndex(index));
  MimePart& part = parts_[index];
  Status status;
  if (part.data.empty()) {
    std::unique_ptr<CodecStream> reader;
    ByteString raw_file;
    ByteString decoded_file;
    status = OpenPartBody(reader, raw_file, decoded_file, index);
    if (status.ok()) {
      // The estimate is only the first reservation: quoted-printable can decode to more.
      ByteString& buffer = part.data.Buffer();
      MemoryCodecStream out(buffer, MemoryCodecStream::kUnbounded);
      buffer.Reserve(static_cast<size_t>(std::clamp<int64_t>(part.size, 0, kMaxPartSize)));
      ByteString text;
      status = DecodeBody(part.encoding, ignore_invalid_qp_encoding, *reader, out, &text);
      if (!status.ok()) {
        // As for a data file: the cut bytes are not kept as the part's data.
        SetError(status, text).Ignore();
        part.data.Clear();
      }
      part.size = static_cast<int64_t>(part.data.size());
    }
    reader.reset();
    RemoveTempFile(raw_file);
    RemoveTempFile(decoded_file);
  }
  data = part.data;
  return status;
}

Status MimeComponent::GetPartRawBody(int index, ByteString& out) {
  out.Clear();
  VM_TRY(CheckPartIndex(index));
  if (parts_[index].body_length >= kMaxPartSize) {
    return SetError(error::kOutOfMemory,
                    "The size of the part is larger than the maximum value (0x7FFFFFFF).");
  }
  std::unique_ptr<CodecStream> reader;
  ByteString raw_file;
  ByteString decoded_file;
  Status status = OpenPartBody(reader, raw_file, decoded_file, index);
  if (status.ok()) {
    MemoryCodecStream target(out, MemoryCodecStream::kUnbounded);
    status = CopyStream(*reader, target);
  }
  reader.reset();
  RemoveTempFile(raw_file);
  RemoveTempFile(decoded_file);
  return status;
}

}  // namespace vellumark
