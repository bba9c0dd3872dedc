/*
 * Runs the operations of a MIME component one at a time and edits what they work on: a block of
 * message header text and a list of parts. Process refuses a nested call, and Run marks the
 * operation as busy before handing it to Decode or Encode. Header edits parse the block and write
 * it out again, while part edits check the index, change the part and rebuild its headers.
 * Attaching a file or bytes in memory also gives an untyped part its encoding and content type,
 * from the file name or from the bytes.
 */
#include "family/mime/mime_component.h"

#include "core/file_handle.h"
#include "core/string_util.h"
#include "family/archive/archive_base.h"
#include "family/mime/mime_errors.h"

namespace vellumark {
namespace {

constexpr std::string_view kBadPartIndex = "Invalid PartIdx";

/// The headers of a block, parsed with their parameters.
std::vector<HeaderLine> SplitHeaders(std::string_view block) {
  // ParseHeaderLine takes each header it reads off the front of `block`, which is this function's
  // own view, so the loop ends once nothing more parses and the caller's text is untouched.
  std::vector<HeaderLine> headers;
  HeaderLine header;
  while (ParseHeaderLine(block, /*with_parameters=*/true, header)) headers.push_back(header);
  return headers;
}

void AppendRewritten(ByteString& out, std::string_view field, std::string_view value,
                     std::string_view parameters) {
  out.Append(Concat(field, ": ", value));
  // The line end is added below, so a CR left on the parameters would be doubled: "c=d\r" under
  // field "A" with value "b" gives "A: b; c=d" and one CR LF.
  if (parameters.ends_with('\r')) parameters.remove_suffix(1);
  if (!parameters.empty()) out.Append(Concat("; ", parameters));
  out.Append(kCrLf);
}

/// The block with the header at `index` as `change` leaves it, the headers before it written again
/// and those after it as they stand.
template <typename Change>
ByteString RewriteHeader(std::string_view block, int index, Change change) {
  ByteString out;
  HeaderLine header;
  // With `index` past the last header the loop ends early and `change` is never called, so callers
  // check the index first.
  for (int i = 0; i <= index && ParseHeaderLine(block, /*with_parameters=*/true, header); ++i) {
    if (i == index) change(header);
    AppendRewritten(out, header.field, header.value, header.parameters);
  }
  // What is left of `block` here is the text after header `index`, copied byte for byte.
  out.Append(block);
  return out;
}

}  // namespace

MimeComponent::MimeComponent() = default;

Status MimeComponent::Process(int operation) {
  ClearErrorText();
  set_last_error_code(0);
  // The parts and the message are in use while an operation runs: one started from an event
  // handler would free what the running one reads.
  if (busy_operation_ != 0) return error::kMimeBusy;
  const Status status = Run(operation);
  // A refused call has returned before this point, so the mark of the running operation survives
  // it. Clearing the mark there would let the next call from a handler through.
  busy_operation_ = 0;
  set_last_error_code(status.code());
  return status;
}

Status MimeComponent::Run(int operation) {
  switch (operation) {
    case kDecode:
    case kDecodeFile:
    case kDecodeMessage:
    case kDecodeStream:
      // kDecode is recorded as kDecodeMessage, but Decode still receives the number the host
      // passed.
      busy_operation_ = operation == kDecode ? kDecodeMessage : operation;
      return Decode(operation);
    case kEncodeFile:
    case kEncodeMessage:
    case kEncodeStream:
      busy_operation_ = operation;
      return Encode(operation);
    case kReset:
      ResetMessage();
      return Status::Ok();
    default:
      return Status::Ok();
  }
}

// Empties what describes one message. The settings, the streams, `charset` and `boundary_prefix`
// stay for the next one.
void MimeComponent::ResetMessage() {
  boundary.Clear();
  content_type.Clear();
  content_type_parameters.Clear();
  message.Clear();
  message_headers.Clear();
  parts_.SetCount(0);
}

Status MimeComponent::Config(const ConfigRequest& request) {
  if (const auto applied =
          ApplySetting(request, {{"TempFilePath", &temp_file_path},
                                 {"IncludeHeaders", &include_headers},
                                 {"SpaceAroundBoundary", &space_around_boundary},
                                 {"RequireVersionHeader", &require_version_header},
                                 {"IgnoreInvalidQPEncoding", &ignore_invalid_qp_encoding},
                                 {"SanitizeFilename", &sanitize_filename},
                                 {"Charset", &charset},
                                 {"DecodeMessageHeaders", &decode_message_headers},
                                 {"AllowMissingBoundary", &allow_missing_boundary},
                                 {"MaxParts", CostBound{&max_parts}}})) {
    return *applied;
  }
  return ConfigurableObject::Config(request);
}

// Turns the progress of one part into progress over the whole message. With 4 parts, part index 2
// at 50 percent gives 50 / 4 + 2 * 100 / 4 = 12 + 50 = 62. Both divisions round down, so the last
// of 3 parts ends at 33 + 66 = 99. The check on `count` also keeps the division from meeting zero.
void MimeComponent::OnCodecProgress(ConfigurableObject* owner, int percent) {
  auto& mime = static_cast<MimeComponent&>(*owner);
  const int count = mime.parts_.count();
  if ((mime.busy_operation_ == kEncodeFile || mime.busy_operation_ == kEncodeMessage) &&
      count > 0) {
    percent = percent / count + mime.encoding_part_index_ * 100 / count;
  }
  mime.FireProgress(percent);
}

void MimeComponent::FireHeader(std::string_view field, std::string_view value) {
  events_.Raise(GetCodePage(), [&](MimeEventSink& sink) { sink.Header(0, field, value); });
}

int MimeComponent::GetHeaderCount() const { return message_headers.count(); }

ByteString MimeComponent::GetHeaderField(int index) const { return message_headers.field(index); }

ByteString MimeComponent::GetHeaderValue(int index) const { return message_headers.value(index); }

Status MimeComponent::CheckHeaderIndex(int index) {
  if (index >= 0 && index < GetHeaderCount()) return Status::Ok();
  return SetError(error::kOutOfRange, "Invalid message header index.");
}

// Kept headers are written again through AppendRewritten, and each one lacking becomes a bare ":"
// line: a count of 3 over one header gives that header and two such lines. A count of zero or less
// empties the block.
void MimeComponent::SetHeaderCount(int count) {
  const std::vector<HeaderLine> headers = SplitHeaders(message_headers);
  ByteString out;
  for (int i = 0; i < count; ++i) {
    if (static_cast<size_t>(i) >= headers.size()) {
      out.Append(Concat(":", kCrLf));
      continue;
    }
    const HeaderLine& header = headers[static_cast<size_t>(i)];
    AppendRewritten(out, header.field, header.value, header.parameters);
  }
  message_headers = std::move(out);
}

Status MimeComponent::SetHeaderField(int index, std::string_view name) {
  VM_TRY(CheckHeaderIndex(index));
  message_headers =
      RewriteHeader(message_headers, index, [&](HeaderLine& header) { header.field = name; });
  return Status::Ok();
}

// Replaces only the value in front of the parameters; the parameters already on the header are
// written back after the new value.
Status MimeComponent::SetHeaderValue(int index, std::string_view value) {
  VM_TRY(CheckHeaderIndex(index));
  message_headers =
      RewriteHeader(message_headers, index, [&](HeaderLine& header) { header.value = value; });
  return Status::Ok();
}

// Clears the error text even for a good index, so text found after a part call belongs to that
// call.
Status MimeComponent::CheckPartIndex(int index) {
  ClearErrorText();
  if (parts_.IsValidIndex(index)) return Status::Ok();
  return SetError(error::kMimeBadPartIndex, kBadPartIndex);
}

// This setter and the four after it go through ChangePart, which rebuilds the part's headers after
// the change. Code that writes the fields directly, as TypePartByContent does, has to call
// BuildHeaders itself.
Status MimeComponent::SetPartEncoding(int index, int encoding) {
  return ChangePart(index, [&](MimePart& part) { part.encoding = encoding; });
}

Status MimeComponent::SetPartContentType(int index, std::string_view content_type_text) {
  return ChangePart(index, [&](MimePart& part) { part.content_type.Assign(content_type_text); });
}

Status MimeComponent::SetPartName(int index, std::string_view name) {
  return ChangePart(index, [&](MimePart& part) { part.name.Assign(name); });
}

Status MimeComponent::SetPartContentDisposition(int index, std::string_view disposition) {
  return ChangePart(index, [&](MimePart& part) { part.content_disposition.Assign(disposition); });
}

Status MimeComponent::SetPartFilename(int index, std::string_view filename) {
  return ChangePart(index, [&](MimePart& part) { part.filename.Assign(filename); });
}

// The 0 for a bad index is also the value of kMime7Bit, so only the error text tells the two
// apart.
int MimeComponent::GetPartEncoding(int index) {
  return CheckPartIndex(index).ok() ? parts_[index].encoding : 0;
}

// The result is a view of the part's own string, so it must not be used after the content type
// changes.
std::string_view MimeComponent::GetPartContentType(int index) {
  return CheckPartIndex(index).ok() ? parts_[index].content_type.view() : std::string_view();
}

void MimeComponent::ClearTyping(MimePart& part, bool with_names) {
  part.encoding = kMime7Bit;
  part.content_type.Clear();
  if (with_names) {
    part.name.Clear();
    part.content_disposition.Clear();
    part.filename.Clear();
  }
  part.BuildHeaders(charset_mode());
}

Status MimeComponent::SetPartFile(int index, std::string_view path) {
  VM_TRY(CheckPartIndex(index));
  MimePart& part = parts_[index];
  if (path.empty()) {
    part.data.Clear();
    part.data_file.Clear();
    part.size = 0;
    ClearTyping(part, /*with_names=*/true);
    return Status::Ok();
  }

  // The file is opened here only to prove it readable and to learn its size. A failure returns
  // before the part is touched, so its old data and typing remain.
  FileHandle file;
  const int64_t size = file.OpenRead(path).ok() ? file.GetSize() : -1;
  if (size < 0) return SetError(error::kMimeFileNotFound, Concat("File not found: ", path));
  // Typing that went with the bytes in memory must not describe the file. Clearing it makes the
  // test below succeed, so the part is typed by its file name, which also replaces the names kept
  // here.
  if (!part.data.empty()) {
    ClearTyping(part, /*with_names=*/false);
    part.data.Clear();
  }
  part.data_file.Assign(path);
  part.size = size;
  if (part.encoding == kMime7Bit && part.content_type.empty()) {
    VM_TRY(TypePartByFileName(index, ArchiveBase::FileNamePart(path)));
  }
  return Status::Ok();
}

// Bytes above 127 and control characters other than tab, LF and CR make the part base64, so UTF-8
// text with one accented letter becomes "application/octet-stream". Byte 127 alone only asks for
// quoted-printable, and empty data counts as 7-bit "text/plain".
void MimeComponent::TypePartByContent(MimePart& part) {
  bool binary = false;
  bool has_delete = false;
  for (const char c : part.data) {
    const auto byte = static_cast<uint8_t>(c);
    binary = binary || byte > 127 || (byte < 32 && c != '\t' && c != '\n' && c != '\r');
    has_delete = has_delete || byte == 127;
  }
  if (binary) {
    part.encoding = kMimeBase64;
    part.content_type.Assign("application/octet-stream");
  } else {
    part.encoding = has_delete ? kMimeQuotedPrintable : kMime7Bit;
    part.content_type.Assign("text/plain");
  }
  part.BuildHeaders(charset_mode());
}

Status MimeComponent::SetPartData(int index, std::string_view data) {
  VM_TRY(CheckPartIndex(index));
  MimePart& part = parts_[index];
  // Equal bytes leave the part as it is, typing included.
  if (part.data == data) return Status::Ok();
  // The type and names that came with a file go before the new bytes are stored; otherwise the
  // test below would find the part typed and skip TypePartByContent.
  if (!part.data_file.empty()) {
    ClearTyping(part, /*with_names=*/true);
    part.data_file.Clear();
  }
  part.data.Assign(data);
  part.size = static_cast<int64_t>(data.size());
  if (part.encoding == kMime7Bit && part.content_type.empty()) TypePartByContent(part);
  return Status::Ok();
}

Status MimeComponent::SetPartDataFromStream(int index, DataStream* stream) {
  // Checked before reading, so a bad index does not consume the stream.
  VM_TRY(CheckPartIndex(index));
  ByteString data;
  if (stream) {
    char buffer[4096];
    for (int64_t count = stream->Read(buffer); count > 0; count = stream->Read(buffer)) {
      data.Append({buffer, static_cast<size_t>(count)});
    }
  }
  return SetPartData(index, data);
}

Status MimeComponent::SetPartInputStream(int index, DataStream* stream) {
  VM_TRY(CheckPartIndex(index));
  MimePart& part = parts_[index];
  if (!part.data_file.empty()) {
    ClearTyping(part, /*with_names=*/true);
    part.data_file.Clear();
  }
  // Only the pointer is kept, so the stream must outlive the encoding that reads it. Nothing is
  // typed from its bytes; the host sets the type. A negative size is stored as 0.
  part.input_stream = stream;
  part.size = stream ? std::max<int64_t>(stream->GetSize(), 0) : 0;
  return Status::Ok();
}

// Only the text after the last dot is looked up, so "a.tar.gz" is typed by "gz". A name without a
// dot keeps the base64 "application/octet-stream" defaults.
Status MimeComponent::TypePartByFileName(int index, std::string_view file_name) {
  VM_TRY(CheckPartIndex(index));
  int encoding = kMimeBase64;
  std::string_view type = "application/octet-stream";
  if (const size_t dot = file_name.rfind('.'); dot != std::string_view::npos) {
    LookUpExtension(file_name.substr(dot + 1), encoding, type);
  }
  VM_TRY(SetPartEncoding(index, encoding));
  VM_TRY(SetPartContentType(index, type));
  VM_TRY(SetPartName(index, file_name));
  VM_TRY(SetPartContentDisposition(index, "attachment"));
  return SetPartFilename(index, file_name);
}

}  // namespace vellumark
