#include "core/zlib_codec.h"
#include "http/errors.h"
#include "http/http_client.h"

namespace vellumark {
namespace {

constexpr size_t kReadPiece = 16384;

void AppendLittleEndian32(uint32_t value, ByteString& out) {
  for (int shift = 0; shift < 32; shift += 8) out.AppendChar(static_cast<char>(value >> shift));
}

}  // namespace

bool HttpClient::BodyIsSent(bool http2) const {
  if (!request_.post_data_after_negotiate) return true;
  // An exchange that needs a challenge first would only have the body thrown away (RFC 4559 4.2,
  // MS-NLMP 3.1.5), so it waits for the leg that answers one.
  bool server_ready = true;
  switch (auth_scheme_) {
    case HttpAuthScheme::kDigest:
      server_ready = server_auth_.handshake_state != 0 ||
                     (!http2 && request_.reuse_digest && !authorization_.empty());
      break;
    case HttpAuthScheme::kNtlm:
    case HttpAuthScheme::kNegotiate:
      server_ready = server_auth_.handshake_state != 0;
      break;
    default:
      break;
  }
  // A proxy that only tunnels has authenticated the tunnel before this request, which it never
  // sees: nothing waits for it.
  const bool proxy_ready = !UsesPlainProxy() || proxy_auth_scheme() != HttpAuthScheme::kNtlm ||
                           proxy_auth_.handshake_state != 0;
  return server_ready && proxy_ready;
}

Status HttpClient::CompressBody(FileHandle& attached, bool until_end, ByteString& out) {
  DeflateCompressor deflater(6);
  const auto compress = [&](std::string_view data, bool finish) {
    const Status status = deflater.Compress(data, finish, out);
    if (status.ok() || status == error::kOutOfMemory) return status;
    return SetError(error::kCompressorInit, kCompressionErrorText);
  };
  if (!deflater.Reset().ok()) return SetError(error::kCompressorInit, kCompressionErrorText);
  // RFC 1952 2.3: deflate, no flags, no time, no extra flags, operating system unknown.
  out.Assign(std::string_view("\x1F\x8B\x08\x00\x00\x00\x00\x00\x00\xFF", 10));
  VM_TRY(compress(post_data_, false));
  ByteString buffer;
  for (int64_t left = upload_size_; left > 0 || until_end;) {
    buffer.Resize(until_end ? kReadPiece
                            : static_cast<size_t>(std::min<int64_t>(left, kReadPiece)));
    const std::span<char> span(buffer.data(), buffer.size());
    if (until_end) {
      const int64_t count = upload_stream_->Read(span);
      if (count < 0) return SetError(error::kReadFailed, "Error reading the upload stream.");
      if (count == 0) break;
      buffer.Resize(static_cast<size_t>(count));
    } else {
      VM_TRY(upload_stream_ ? upload_stream_->ReadExact(span) : attached.ReadExact(span));
      left -= static_cast<int64_t>(buffer.size());
    }
    VM_TRY(compress(buffer, false));
  }
  VM_TRY(compress({}, true));
  // RFC 1952 2.3.1: CRC32 and ISIZE, which a body that fills the string leaves no room for.
  if (out.size() > StringBase::kMaxSize - 8) {
    return SetError(error::kCompressorInit, kFooterErrorText);
  }
  AppendLittleEndian32(deflater.crc32(), out);
  AppendLittleEndian32(static_cast<uint32_t>(deflater.byte_count()), out);
  return Status::Ok();
}

Status HttpClient::SendBody(UploadBody& body, const std::function<Status(std::string_view)>& send) {
  FileHandle& attached = body.attached;
  const ByteString& read_ahead = body.read_ahead;
  const bool until_end = body.until_end;
  const size_t piece =
      request_.use_chunked_encoding && request_.chunk_size > 0 ? request_.chunk_size : kReadPiece;
  const int64_t total = request_.compress ? static_cast<int64_t>(compressed_body_.size())
                                          : static_cast<int64_t>(post_data_.size()) + upload_size_;
  int64_t sent = 0;
  const auto send_piece = [&](std::string_view data) -> Status {
    if (switches_.capture_request) transferred_request_.Append(data);
    if (request_.use_chunked_encoding) {
      ByteString size_line;
      size_line.AppendHexNumber(static_cast<uint32_t>(data.size()));
      size_line.RemoveFirst(2);
      size_line.Append("\r\n");
      VM_TRY(send(Concat(size_line, data, "\r\n")));
    } else {
      VM_TRY(send(data));
    }
    sent += static_cast<int64_t>(data.size());
    if (!listener_) return Status::Ok();
    const auto percent = static_cast<int>(std::min<double>(
        static_cast<double>(sent) / (static_cast<double>(total) / 100.0 + 1.0), 99));
    return listener_->FireTransfer(0, sent, percent, switches_.debug_trace ? data : "");
  };
  const auto send_memory = [&](std::string_view data) -> Status {
    for (size_t at = 0; at < data.size(); at += piece) VM_TRY(send_piece(data.substr(at, piece)));
    return Status::Ok();
  };
  // The bytes in memory are logged as they go; those of a file or a stream only while the
  // request is captured, as they are read for it anyway.
  if (request_.compress) {
    VM_TRY(send_memory(compressed_body_));
    LogRequestBody(compressed_body_);
  } else {
    VM_TRY(send_memory(post_data_));
    LogRequestBody(post_data_);
    VM_TRY(send_memory(read_ahead));
    if (switches_.capture_request) LogRequestBody(read_ahead);
    // Exactly the size that the head announced, read a piece at a time.
    ByteString buffer;
    for (int64_t left = read_ahead.empty() ? upload_size_ : 0; left > 0;) {
      buffer.Resize(static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(piece))));
      const std::span<char> span(buffer.data(), buffer.size());
      VM_TRY(upload_stream_ ? upload_stream_->ReadExact(span) : attached.ReadExact(span));
      VM_TRY(send_piece(buffer));
      if (switches_.capture_request) LogRequestBody(buffer);
      left -= static_cast<int64_t>(buffer.size());
    }
    while (until_end) {
      buffer.Resize(piece);
      const int64_t count = upload_stream_->Read({buffer.data(), buffer.size()});
      if (count < 0) return SetError(error::kReadFailed, "Error reading the upload stream.");
      if (count == 0) break;
      VM_TRY(send_piece(buffer.view().substr(0, static_cast<size_t>(count))));
      if (switches_.capture_request)
        LogRequestBody(buffer.view().substr(0, static_cast<size_t>(count)));
    }
  }
  if (request_.use_chunked_encoding) VM_TRY(send("0\r\n\r\n"));
  return Status::Ok();
}

void HttpClient::LogRequestBody(std::string_view data) {
  if (!data.empty()) Log(3, data, "RequestBody");
}

void HttpClient::EndUploadStream() {
  if (upload_stream_ && switches_.close_stream_after_transfer) {
    upload_stream_->Close().Ignore();
    // A closed stream is not read again, not even by a request that a challenge repeats.
    upload_stream_ = nullptr;
  }
}

HttpClient::Http2Upload::Http2Upload(HttpClient& client) : client_(client) {}

Status HttpClient::Http2Upload::Open() {
  HttpClient& c = client_;
  c.upload_size_ = 0;
  if (c.upload_stream_) {
    if (const int64_t size = c.upload_stream_->GetSize(); size > 0) {
      c.upload_size_ = size;
    } else {
      until_end_ = true;
    }
    source_ = Source::kStream;
  } else if (!c.attached_file_.empty()) {
    VM_TRY(c.OpenAttachedFile(file_));
    source_ = Source::kFile;
  }
  left_ = c.upload_size_;
  post_left_ = c.post_data_.view();
  opened_ = true;
  c.compressed_body_.Clear();
  if (!c.request_.compress) return Status::Ok();
  // As over HTTP/1.1, the whole body is compressed first, so that its length can be announced;
  // the gzip form then goes in place of every source.
  if (source_ == Source::kStream) c.upload_stream_read_ = true;
  if (const Status status = c.CompressBody(file_, until_end_, c.compressed_body_); !status.ok()) {
    c.compressed_body_.Clear();
    return status;
  }
  compressed_ = true;
  source_ = Source::kNone;
  until_end_ = false;
  left_ = 0;
  post_left_ = c.compressed_body_.view();
  return Status::Ok();
}

int64_t HttpClient::Http2Upload::size() const {
  if (!opened_) return 0;
  if (compressed_) return static_cast<int64_t>(client_.compressed_body_.size());
  if (until_end_) return -1;
  return static_cast<int64_t>(client_.post_data_.size()) + client_.upload_size_;
}

std::string_view HttpClient::Http2Upload::label() const {
  if (compressed_) return "CompressedBody";
  if (in_post_data_) return "PostData";
  return source_ == Source::kStream ? "UploadStream" : "AttachedFile";
}

Status HttpClient::Http2Upload::Next(size_t max, ByteString& piece, bool& last,
                                     ByteString& error_text) {
  HttpClient& c = client_;
  if (!started_) {
    started_ = true;
    if (c.listener_) VM_TRY(c.listener_->FireStartTransfer(0));
    c.request_in_progress_ = true;
  }
  // The post data first, then the stream or the file, 16384 bytes at a time at most.
  max = std::min(max, kReadPiece);
  in_post_data_ = !post_left_.empty();
  if (in_post_data_) {
    piece.Assign(post_left_.substr(0, max));
    post_left_.remove_prefix(piece.size());
  } else if (source_ == Source::kStream && until_end_) {
    c.upload_stream_read_ = true;
    piece.Resize(max);
    const int64_t count = c.upload_stream_->Read({piece.data(), piece.size()});
    if (count < 0) {
      error_text = "Error reading the upload stream.";
      return error::kReadFailed;
    }
    piece.Resize(static_cast<size_t>(count));
    if (count == 0) until_end_ = false;
  } else if (source_ != Source::kNone && left_ > 0) {
    piece.Resize(static_cast<size_t>(std::min<int64_t>(left_, static_cast<int64_t>(max))));
    const std::span<char> span(piece.data(), piece.size());
    if (source_ == Source::kStream) {
      c.upload_stream_read_ = true;
      VM_TRY(c.upload_stream_->ReadExact(span));
    } else {
      VM_TRY(file_.ReadExact(span));
    }
    left_ -= static_cast<int64_t>(piece.size());
  }
  last = post_left_.empty() && !until_end_ && left_ == 0;
  last_ = last;
  piece_left_ = piece.size();
  if (c.switches_.capture_request) c.transferred_request_.Append(piece);
  if (in_post_data_ || compressed_ || c.switches_.capture_request) c.LogRequestBody(piece);
  return Status::Ok();
}

Status HttpClient::Http2Upload::Sent(std::string_view data, ByteString& error_text) {
  HttpClient& c = client_;
  sent_ += static_cast<int64_t>(data.size());
  piece_left_ -= data.size();
  if (c.interrupted_) {
    error_text = "Interrupted.";
    return error::kInterrupted;
  }
  if (c.listener_) {
    // The share of what the headers announced, below 100 until the response; a body of unknown
    // size counts what has gone so far.
    const int64_t total = std::max(size(), sent_);
    const auto percent = static_cast<int>(std::min<double>(
        static_cast<double>(sent_) / (static_cast<double>(total) / 100.0 + 1.0), 99));
    VM_TRY(c.listener_->FireTransfer(0, sent_, percent, c.switches_.debug_trace ? data : ""));
  }
  if (last_ && piece_left_ == 0) return Finish();
  return Status::Ok();
}

Status HttpClient::Http2Upload::Finish() {
  HttpClient& c = client_;
  c.request_in_progress_ = false;
  if (!started_ || finished_) return Status::Ok();
  finished_ = true;
  return c.listener_ ? c.listener_->FireEndTransfer(0) : Status::Ok();
}

}  // namespace vellumark
