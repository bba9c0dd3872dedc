#include "http/response_reader.h"

#include <algorithm>
#include <new>

#include "core/number_util.h"
#include "core/string_util.h"
#include "http/errors.h"
#include "http/http2/http2_texts.h"

namespace vellumark {
namespace {

// The longest status, header or chunk-size line taken.
constexpr size_t kMaxLineLength = 16384;
// What one response's head may hold, interim responses and trailers included: far more than a
// real server sends, and little enough that a server cannot make us hold what it likes.
constexpr size_t kMaxHeadBytes = 262144;
constexpr size_t kMaxHeaderFields = 1000;
constexpr int kMaxInterimResponses = 32;
// What is read and dropped of a body nobody will see: a redirect's that is followed, and the part
// past MaxTransferredData. A peer can send without end, so past this the response ends, and the
// connection with it, as nothing else can tell where the next response starts.
constexpr int64_t kMaxDiscardedBody = 65536;
// The chunk extensions of one response (RFC 9112 7.1.1), which are read past: 1-byte chunks with
// long extensions must not keep us reading what holds almost no body.
constexpr size_t kMaxChunkExtensionBytes = 65536;
// The most room taken at once for a body kept in memory under a limit.
constexpr int64_t kMaxBodyReservation = int64_t{1} << 30;
// Digits of a chunk size, leading zeros included; 16 hold any size that fits 64 bits.
constexpr size_t kMaxChunkSizeDigits = 16;

constexpr std::string_view kChunkIncomplete =
    "Connection was closed before all chunked data was received. Chunked data is incomplete.";
constexpr std::string_view kBodyIncomplete =
    "Connection was closed before all data was received. Http response data is incomplete.";
constexpr std::string_view kMalformedChunk = "Malformed encoding found in chunked-encoding.";
constexpr std::string_view kInvalidLength =
    "The response holds a Content-Length that is not valid.";
constexpr std::string_view kBadChunkSize =
    "Illegal or missing hexadecimal sequence in chunked-encoding.";
constexpr std::string_view kLargerThanMaxData =
    "The response body is larger than MaxTransferredData.";

// RFC 9112 6.3: a list of one value repeated stands for that value; a sign, another byte or
// values that differ leave the framing unknown, which is an error rather than a guess.
bool ReadContentLength(std::string_view value, int64_t& length) {
  length = -1;
  for (;;) {
    const size_t comma = value.find(',');
    const std::string_view item = StringUtil::Trim(value.substr(0, comma), " \t");
    if (item.empty() || item.size() > 18 || !std::all_of(item.begin(), item.end(), IsDigit)) {
      return false;
    }
    int64_t number = 0;
    for (const char c : item) number = number * 10 + (c - '0');
    if (length >= 0 && number != length) return false;
    length = number;
    if (comma == std::string_view::npos) return true;
    value.remove_prefix(comma + 1);
  }
}

}  // namespace

void HttpResponseReader::Start(const HttpResponseOptions& options, HttpResponseListener* listener) {
  options_ = options;
  listener_ = listener;
  state_ = State::kStatusLine;
  line_.Clear();
  head_bytes_ = 0;
  interim_responses_ = 0;
  error_text_.Clear();
  complete_ = false;
  finished_ = false;
  status_line_.Clear();
  version_.Clear();
  status_code_ = 0;
  description_.Clear();
  headers_.Clear();
  raw_headers_.Clear();
  content_length_ = -1;
  chunked_ = false;
  chunk_remaining_ = 0;
  chunk_extension_bytes_ = 0;
  discarded_bytes_ = 0;
  left_unread_ = false;
  malformed_ = false;
  bytes_past_end_ = false;
  bytes_transferred_ = 0;
  // Let go, not only emptied: a body held to a large limit is not kept after its response.
  data_ = ByteString();
  redirect_location_.Clear();
  decoder_.Reset();
  started_transfer_ = false;
  writing_output_ = false;
  local_file_.Discard();
  appended_file_.Close().Ignore();
}

Status HttpResponseReader::Fail(Status code, std::string_view text, bool report) {
  error_text_.Assign(text);
  if (report && listener_) VM_TRY(listener_->OnError(code, text));
  return code;
}

bool HttpResponseReader::IsRedirect() const {
  return !redirect_location_.empty() && status_code_ >= 300 && status_code_ <= 399;
}

Status HttpResponseReader::Feed(std::string_view data) {
  while (!data.empty() && state_ != State::kDone) {
    if (state_ == State::kBody || state_ == State::kChunkData) {
      int64_t take = static_cast<int64_t>(data.size());
      if (state_ == State::kChunkData) take = std::min(take, chunk_remaining_);
      if (state_ == State::kBody && content_length_ >= 0) {
        take = std::min(take, content_length_ - bytes_transferred_);
      }
      const auto piece = data.substr(0, static_cast<size_t>(take));
      data.remove_prefix(piece.size());
      if (state_ == State::kChunkData) {
        chunk_remaining_ -= take;
        if (chunk_remaining_ == 0) state_ = State::kChunkEnd;
      }
      VM_TRY(DeliverBody(piece));
      if (state_ == State::kBody && content_length_ >= 0 && bytes_transferred_ >= content_length_) {
        VM_TRY(FinishResponse());
      }
      continue;
    }
    const size_t end = data.find('\n');
    const std::string_view part = data.substr(0, end);
    if (line_.size() + part.size() > kMaxLineLength) {
      return Fail(error::kHttpProtocol, "The response holds a line that is too long.", false);
    }
    line_.Append(part);
    if (state_ != State::kChunkSize && state_ != State::kChunkEnd) {
      head_bytes_ += part.size();
      if (head_bytes_ > kMaxHeadBytes) {
        return Fail(error::kHttpProtocol, "The response head is too large.", false);
      }
    }
    // An unfinished line is kept whole in line_ for the next read: it is part of this response,
    // not past its end.
    if (end == std::string_view::npos) return Status::Ok();
    data.remove_prefix(end + 1);
    const ByteString line = std::move(line_);
    line_.Clear();
    VM_TRY(FeedLine(line));
  }
  // What follows the response's end answers no request (RFC 9112 section 9.3).
  if (!data.empty()) bytes_past_end_ = true;
  return Status::Ok();
}

Status HttpResponseReader::FeedLine(std::string_view raw) {
  std::string_view line = raw;
  if (line.ends_with('\r')) line.remove_suffix(1);
  switch (state_) {
    case State::kStatusLine:
      return StatusLine(raw);
    case State::kInterim:
      if (line.size() > 1 && line[0] == 'H') return StatusLine(raw);
      if (line.size() <= 1) state_ = State::kStatusLine;
      return Status::Ok();
    case State::kHeaders:
      if (line.empty()) return HeadersEnd();
      return Header(line);
    case State::kChunkSize:
      return ChunkSize(line);
    case State::kChunkEnd:
      // The CR LF after the data of a chunk (RFC 9112 7.1).
      if (!line.empty()) return Fail(error::kMalformedBody, kMalformedChunk, true);
      state_ = State::kChunkSize;
      return Status::Ok();
    case State::kTrailer:
      // Trailer fields are read past, not kept.
      if (line.empty()) return FinishResponse();
      return Status::Ok();
    default:
      return Status::Ok();
  }
}

Status HttpResponseReader::StatusLine(std::string_view raw) {
  std::string_view line = raw;
  status_line_.Clear();
  raw_headers_.Clear();
  data_.Clear();
  bytes_transferred_ = 0;
  if (line.empty() || line[0] != 'H') {
    // No status line (an HTTP/0.9 reply): all that comes is body, up to the close.
    state_ = State::kBody;
    if (!started_transfer_ && listener_) VM_TRY(listener_->OnStartTransfer());
    started_transfer_ = true;
    ByteString body(raw);
    body.AppendChar('\n');
    return DeliverBody(body);
  }
  if (line.ends_with('\r')) line.remove_suffix(1);
  state_ = State::kHeaders;
  status_line_.Assign(line);
  std::string_view rest = line;
  version_.Assign(CutAtChar(rest, ' '));
  const std::string_view code = CutAtChar(rest, ' ');
  status_code_ = TextToInt(code);
  description_.Assign(code.size() < line.size() - version_.size() - 1 ? rest : std::string_view());
  if (status_code_ >= 100 && status_code_ <= 199 && status_code_ != 101) {
    if (++interim_responses_ > kMaxInterimResponses) {
      return Fail(error::kHttpProtocol, "The server sent too many interim responses.", false);
    }
    state_ = State::kInterim;
    return Status::Ok();
  }
  if (listener_) VM_TRY(listener_->OnStatus(version_, status_code_, description_));
  return Status::Ok();
}

Status HttpResponseReader::Header(std::string_view line) {
  if (headers_.fields().size() >= kMaxHeaderFields) {
    return Fail(error::kHttpProtocol, "The response holds too many header fields.", false);
  }
  raw_headers_.Append(line);
  raw_headers_.Append("\r\n");
  if (listener_) listener_->OnHeaderText(line);
  std::string_view name;
  std::string_view value;
  if (static_cast<uint8_t>(line[0]) <= ' ' || static_cast<uint8_t>(line[0]) >= 0x7F) {
    value = line.substr(1);
  } else {
    value = line;
    name = CutAtChar(value, ':');
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
      value.remove_prefix(1);
    }
  }
  return Field(name, value);
}

Status HttpResponseReader::Field(std::string_view name, std::string_view value) {
  if (options_.follow_redirects && EqualsNoCase(name, "Location")) {
    redirect_location_.Assign(value);
  }
  headers_.Add(name, value);
  if (EqualsNoCase(name, "Content-Length")) {
    int64_t length = -1;
    if (!ReadContentLength(value, length) || (content_length_ >= 0 && length != content_length_)) {
      return Fail(error::kHttpProtocol, kInvalidLength, false);
    }
    content_length_ = length;
  } else if (EqualsNoCase(name, "Transfer-Encoding")) {
    VM_TRY(TransferCodings(value));
  } else if (options_.decompress && EqualsNoCase(name, "Content-Encoding")) {
    if (EqualsNoCase(value, "gzip")) {
      decoder_.Reset(ContentDecoder::Coding::kGzip);
    } else if (EqualsNoCase(value, "deflate")) {
      decoder_.Reset(ContentDecoder::Coding::kDeflate);
    }
  }
  if (listener_) return listener_->OnHeader(name, value);
  return Status::Ok();
}

Status HttpResponseReader::TransferCodings(std::string_view value) {
  // RFC 9112 6.1, 7: the codings in the order they were applied, over every Transfer-Encoding
  // line. The body is chunked when chunked comes last; a compression below it is undone as a
  // content coding would be, whatever AllowHTTPCompression says, since it is no part of the
  // content. Chunked anywhere but last leaves the body delimited by the close.
  for (;;) {
    const size_t comma = value.find(',');
    const std::string_view coding = StringUtil::Trim(value.substr(0, comma), " \t");
    if (!coding.empty()) {
      chunked_ = EqualsNoCase(coding, "chunked");
      if (EqualsNoCase(coding, "gzip") || EqualsNoCase(coding, "x-gzip")) {
        decoder_.Reset(ContentDecoder::Coding::kGzip);
      } else if (EqualsNoCase(coding, "deflate")) {
        decoder_.Reset(ContentDecoder::Coding::kDeflate);
      }
    }
    if (comma == std::string_view::npos) return Status::Ok();
    value.remove_prefix(comma + 1);
  }
}

Status HttpResponseReader::HeadersEnd() {
  if (options_.head || status_code_ == 101 || status_code_ == 204 || status_code_ == 304) {
    return FinishResponse();
  }
  if (!IsRedirect()) {
    if (listener_) VM_TRY(listener_->OnStartTransfer());
    started_transfer_ = true;
  }
  if (chunked_) {
    state_ = State::kChunkSize;
    return Status::Ok();
  }
  state_ = State::kBody;
  if (content_length_ == 0) return FinishResponse();
  // A declared length past what memory keeps and what is read past it fails when its bytes
  // come, so it fails now rather than after a server that pauses. Under a content coding the
  // length counts coded bytes, which say nothing certain of what the body decodes to.
  if (content_length_ > 0 && options_.max_data > 0 && !WritesOutside() && !IsUnusedBody() &&
      decoder_.coding() == ContentDecoder::Coding::kNone &&
      content_length_ - options_.max_data > kMaxDiscardedBody) {
    left_unread_ = true;
    return Fail(error::kHttpProtocol, kLargerThanMaxData, false);
  }
  return Status::Ok();
}

Status HttpResponseReader::ChunkSize(std::string_view line) {
  // RFC 9112 7.1: chunk-size [ chunk-ext ] CRLF. After the digits only extensions may follow, each
  // opened by ";" after optional blanks; anything else ("5zz", "5 9") leaves the size unknown.
  size_t digits = 0;
  int64_t size = 0;
  while (digits < line.size() && IsHexDigit(line[digits])) {
    size = size * 16 + HexDigitValue(line[digits]);
    if (++digits > kMaxChunkSizeDigits || size > 0xFFFFFFFF) {
      return Fail(error::kMalformedBody, kBadChunkSize, true);
    }
  }
  const std::string_view rest = line.substr(digits);
  const std::string_view extensions = StringUtil::Trim(rest, " \t");
  if (digits == 0 || (!extensions.empty() && extensions.front() != ';')) {
    return Fail(error::kMalformedBody, kBadChunkSize, true);
  }
  chunk_extension_bytes_ += rest.size();
  if (chunk_extension_bytes_ > kMaxChunkExtensionBytes) {
    return Fail(error::kHttpProtocol, "The response's chunk extensions are too large.", false);
  }
  chunk_remaining_ = size;
  state_ = size > 0 ? State::kChunkData : State::kTrailer;
  return Status::Ok();
}

bool HttpResponseReader::IsUnusedBody() const {
  return IsRedirect() || (options_.drop_error_bodies && (status_code_ < 200 || status_code_ > 299));
}

Status HttpResponseReader::Discard(int64_t size) {
  discarded_bytes_ += size;
  if (discarded_bytes_ <= kMaxDiscardedBody) return Status::Ok();
  if (IsUnusedBody()) {
    // Nothing of a followed redirect's body is wanted: the response ends here, and the connection
    // with it.
    left_unread_ = true;
    finished_ = true;
    complete_ = true;
    state_ = State::kDone;
    return Status::Ok();
  }
  left_unread_ = true;
  return Fail(error::kHttpProtocol, kLargerThanMaxData, false);
}

Status HttpResponseReader::DeliverBody(std::string_view data) {
  bytes_transferred_ += static_cast<int64_t>(data.size());
  // The body of a redirect that will be followed, or of another answer nobody will look at, is
  // read past, up to a bound.
  if (IsUnusedBody()) return Discard(static_cast<int64_t>(data.size()));
  // Bytes past the memory's limit are dropped, up to a bound. Without a content coding the
  // excess is counted to the byte, in the piece that crosses the limit too.
  if (!WritesOutside() && options_.max_data > 0) {
    const int64_t room = std::max<int64_t>(options_.max_data - data_.size(), 0);
    const auto size = static_cast<int64_t>(data.size());
    if (decoder_.coding() == ContentDecoder::Coding::kNone) {
      if (size > room) VM_TRY(Discard(size - room));
    } else if (room == 0) {
      VM_TRY(Discard(size));
    }
  }
  std::string_view decoded = data;
  if (decoder_.coding() != ContentDecoder::Coding::kNone) {
    decoded_.Clear();
    const bool to_memory = !WritesOutside();
    const int64_t room = to_memory && options_.max_data > 0
                             ? std::max<int64_t>(options_.max_data - data_.size(), 0)
                             : 0;
    // Once the limit is reached nothing more is inflated.
    if (!(to_memory && options_.max_data > 0 && room == 0)) {
      VM_TRY(decoder_.Decode(data, static_cast<size_t>(room), decoded_, error_text_));
    }
    decoded = decoded_;
  }
  if (listener_) listener_->OnBodyText(decoded);
  VM_TRY(WriteDecoded(decoded));
  if (status_code_ != 401 && status_code_ != 407 && listener_) {
    int percent = -1;
    if (content_length_ > 0) {
      percent =
          static_cast<int>(std::min<int64_t>(bytes_transferred_ * 100 / content_length_, 100));
    }
    VM_TRY(listener_->OnTransfer(bytes_transferred_, percent, decoded));
  }
  return Status::Ok();
}

bool HttpResponseReader::WritesOutside() const {
  return (options_.output || !options_.local_file.empty()) && status_code_ >= 200 &&
         status_code_ <= 299;
}

Status HttpResponseReader::WriteDecoded(std::string_view decoded) {
  if (WritesOutside() && !options_.local_file.empty()) {
    // Opened only now, so that an error page or a redirect leaves the file as it was.
    const bool opened =
        options_.append
            ? appended_file_.is_open() || appended_file_.OpenAppend(options_.local_file).ok()
            : local_file_.is_open() || local_file_.Open(options_.local_file).ok();
    if (!opened) return Fail(error::kCannotOpenFile, "Can't open local file for writing.", true);
    const Status status =
        options_.append ? appended_file_.Write(decoded) : local_file_.Write(decoded);
    if (!status.ok()) return Fail(status, "Error writing to LocalFile.", true);
    return Status::Ok();
  }
  if (WritesOutside()) {
    if (options_.output->Write(decoded) != static_cast<int64_t>(decoded.size())) {
      return Fail(error::kWriteFailed, "Error writing to LocalFile.", true);
    }
    return Status::Ok();
  }
  // A body without a limit grows as long as the server sends: past what memory or a string can
  // hold, the request ends with the error rather than the process.
  try {
    return KeepInMemory(decoded);
  } catch (const std::bad_alloc&) {
    return Fail(error::kOutOfMemory, "Error appending to TransferredData.", true);
  }
}

Status HttpResponseReader::KeepInMemory(std::string_view decoded) {
  if (options_.max_data > 0) {
    const auto room = static_cast<size_t>(std::max<int64_t>(options_.max_data - data_.size(), 0));
    decoded = decoded.substr(0, std::min(room, decoded.size()));
    // The body is held once: the room for it is taken in one step, as far as the length and the
    // limit say, so that no growth copies it; pages not yet written cost no memory. Past that
    // room it doubles, never beyond the limit.
    const size_t needed = data_.size() + decoded.size();
    if (needed > data_.capacity()) {
      int64_t room_wanted = std::min(options_.max_data, kMaxBodyReservation);
      if (content_length_ >= 0) room_wanted = std::min(room_wanted, content_length_);
      if (data_.capacity() >= static_cast<size_t>(room_wanted)) {
        room_wanted =
            std::min<int64_t>(options_.max_data, static_cast<int64_t>(data_.capacity()) * 2);
      }
      data_.Reserve(std::max(needed, static_cast<size_t>(room_wanted)));
    }
  }
  data_.Append(decoded);
  return Status::Ok();
}

Status HttpResponseReader::FinishResponse(bool truncated) {
  if (finished_) return Status::Ok();
  finished_ = true;
  if (appended_file_.is_open()) {
    if (const Status status = appended_file_.Close(); !status.ok()) {
      return Fail(status, "Error writing to LocalFile.", true);
    }
  }
  if (options_.close_output && options_.output && options_.local_file.empty() && WritesOutside()) {
    options_.output->Close().Ignore();
  }
  const bool in_chunks =
      state_ == State::kChunkSize || state_ == State::kChunkData || state_ == State::kChunkEnd;
  const bool before_body =
      state_ == State::kStatusLine || state_ == State::kInterim || state_ == State::kHeaders;
  const bool no_body =
      options_.head || status_code_ == 101 || status_code_ == 204 || status_code_ == 304;
  const bool headers_ended = state_ != State::kHeaders || no_body;
  const bool close_delimited = state_ == State::kBody && content_length_ < 0 && !no_body;
  const State state_before = state_;
  if (started_transfer_ && listener_) VM_TRY(listener_->OnEndTransfer());
  state_ = State::kDone;
  if (in_chunks) return Fail(error::kMalformedBody, kChunkIncomplete, false);
  if (state_before == State::kStatusLine && status_line_.empty() && bytes_transferred_ == 0 &&
      line_.empty()) {
    return Fail(error::kNotConnected, "Connection closed.", false);
  }
  if (before_body && !headers_ended) return Fail(error::kIncompleteBody, kBodyIncomplete, false);
  if (content_length_ > 0 && bytes_transferred_ < content_length_ && !no_body) {
    return Fail(error::kIncompleteBody, kBodyIncomplete, false);
  }
  if (truncated && close_delimited) return Fail(error::kIncompleteBody, kBodyIncomplete, false);
  // Only a whole body takes the name of LocalFile.
  if (local_file_.is_open()) {
    if (const Status status = local_file_.Commit(); !status.ok()) {
      return Fail(status, "Error writing to LocalFile.", true);
    }
  }
  complete_ = true;
  return Status::Ok();
}

Status HttpResponseReader::FieldsReceived(const std::vector<HeaderField>& fields) {
  if (state_ != State::kStatusLine) return Status::Ok();  // trailers
  const auto is_status = [](const HeaderField& f) { return f.name.view() == ":status"; };
  const auto status = std::find_if(fields.begin(), fields.end(), is_status);
  if (status == fields.end()) {
    return Fail(error::kHttpProtocol, "The HTTP/2 response has no status.", false);
  }
  // RFC 9113 8.3.2: exactly one :status; a second makes the response malformed (8.1.1).
  if (std::count_if(fields.begin(), fields.end(), is_status) > 1) {
    return Fail(error::kHttpProtocol, "The HTTP/2 response has more than one status.", false);
  }
  status_code_ = TextToInt(status->value);
  // An interim response is followed by the final one on the same stream.
  if (status_code_ >= 100 && status_code_ <= 199) {
    if (++interim_responses_ > kMaxInterimResponses) {
      return Fail(error::kHttpProtocol, "The server sent too many interim responses.", false);
    }
    return Status::Ok();
  }
  version_.Assign("2.0");
  description_.Assign(Http2Texts::ReasonPhrase(status_code_));
  status_line_ = Concat("HTTP/2.0 ", status->value, " ", description_);
  if (listener_) VM_TRY(listener_->OnStatus(version_, status_code_, description_));
  state_ = State::kHeaders;
  for (const HeaderField& field : fields) {
    if (field.name.StartsWith(":")) continue;
    raw_headers_.Append(Concat(field.name, ": ", field.value, "\r\n"));
    if (listener_) listener_->OnHeaderText(Concat(field.name, ":", field.value));
    VM_TRY(Field(field.name, field.value));
  }
  // DATA frames carry the body; no chunk is read.
  chunked_ = false;
  return HeadersEnd();
}

Status HttpResponseReader::DataReceived(std::string_view data) {
  // RFC 9113 sections 8.1 and 8.1.1: DATA belongs to the final response's head, and carries
  // nothing when that head says there is no body (a content-length of 0, 204, 304, the answer to
  // HEAD): content elsewhere makes the response malformed. An empty frame, which may end the
  // stream, carries none.
  if (state_ != State::kBody) {
    if (data.empty()) return Status::Ok();
    malformed_ = true;
    return Fail(error::kHttpProtocol,
                state_ == State::kDone
                    ? "The HTTP/2 response carries DATA after a head that says it has no body."
                    : "The HTTP/2 response carries DATA before its head.",
                false);
  }
  // DATA past the content-length makes the response malformed too. (HTTP/1.1 reads the declared
  // length and leaves the rest to the connection.)
  if (content_length_ >= 0 &&
      static_cast<int64_t>(data.size()) > content_length_ - bytes_transferred_) {
    malformed_ = true;
    return Fail(error::kHttpProtocol,
                "The HTTP/2 response carries more DATA than its content-length says.", false);
  }
  return DeliverBody(data);
}

Status HttpResponseReader::StreamEnded() {
  if (state_ == State::kDone) return Status::Ok();
  if (state_ == State::kStatusLine) {
    return Fail(error::kHttpProtocol, "The HTTP/2 stream ended without a response.", false);
  }
  return FinishResponse();
}

Status HttpResponseReader::Finish(bool truncated) {
  if (finished_) return Status::Ok();
  return FinishResponse(truncated);
}

}  // namespace vellumark
