#include "http/response_reader.h"

#include <algorithm>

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

constexpr std::string_view kChunkIncomplete =
    "Connection was closed before all chunked data was received. Chunked data is incomplete.";
constexpr std::string_view kBodyIncomplete =
    "Connection was closed before all data was received. Http response data is incomplete.";
constexpr std::string_view kMalformedChunk = "Malformed encoding found in chunked-encoding.";
constexpr std::string_view kInvalidLength =
    "The response holds a Content-Length that is not valid.";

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
  bytes_transferred_ = 0;
  data_.Clear();
  redirect_location_.Clear();
  decoder_.Reset();
  started_transfer_ = false;
  writing_output_ = false;
  local_file_.Close().Ignore();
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
    if (end == std::string_view::npos) break;
    data.remove_prefix(end + 1);
    const ByteString line = std::move(line_);
    line_.Clear();
    VM_TRY(FeedLine(line));
  }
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
    if (EqualsNoCase(value, "chunked")) chunked_ = true;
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
  return Status::Ok();
}

Status HttpResponseReader::ChunkSize(std::string_view line) {
  if (line.empty() || !IsHexDigit(line[0])) {
    return Fail(error::kMalformedBody,
                "Illegal or missing hexadecimal sequence in chunked-encoding.", true);
  }
  int64_t size = 0;
  for (const char c : line) {
    if (!IsHexDigit(c)) break;
    size = size * 16 + HexDigitValue(c);
    if (size > 0xFFFFFFFF) {
      return Fail(error::kMalformedBody,
                  "Illegal or missing hexadecimal sequence in chunked-encoding.", true);
    }
  }
  chunk_remaining_ = size;
  state_ = size > 0 ? State::kChunkData : State::kTrailer;
  return Status::Ok();
}

Status HttpResponseReader::DeliverBody(std::string_view data) {
  bytes_transferred_ += static_cast<int64_t>(data.size());
  // The body of a redirect that will be followed is read past.
  if (IsRedirect()) return Status::Ok();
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
    if (!local_file_.is_open() && !(options_.append ? local_file_.OpenAppend(options_.local_file)
                                                    : local_file_.Create(options_.local_file))
                                       .ok()) {
      return Fail(error::kCannotOpenFile, "Can't open local file for writing.", true);
    }
    if (const Status status = local_file_.Write(decoded); !status.ok()) {
      return Fail(status, "Error writing to LocalFile.", true);
    }
    return Status::Ok();
  }
  if (WritesOutside()) {
    if (options_.output->Write(decoded) != static_cast<int64_t>(decoded.size())) {
      return Fail(error::kWriteFailed, "Error writing to LocalFile.", true);
    }
    return Status::Ok();
  }
  if (options_.max_data > 0) {
    const auto room = static_cast<size_t>(std::max<int64_t>(options_.max_data - data_.size(), 0));
    decoded = decoded.substr(0, std::min(room, decoded.size()));
  }
  data_.Append(decoded);
  return Status::Ok();
}

Status HttpResponseReader::FinishResponse(bool truncated) {
  if (finished_) return Status::Ok();
  finished_ = true;
  if (local_file_.is_open()) {
    if (const Status status = local_file_.Close(); !status.ok()) {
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
  complete_ = true;
  return Status::Ok();
}

Status HttpResponseReader::FieldsReceived(const std::vector<HeaderField>& fields) {
  if (state_ != State::kStatusLine) return Status::Ok();  // trailers
  const auto status = std::find_if(fields.begin(), fields.end(),
                                   [](const HeaderField& f) { return f.name.view() == ":status"; });
  if (status == fields.end()) {
    return Fail(error::kHttpProtocol, "The HTTP/2 response has no status.", false);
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
  if (state_ != State::kBody) return Status::Ok();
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
