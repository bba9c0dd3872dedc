#include "core/credential_mask.h"
#include "core/string_util.h"
#include "http/errors.h"
#include "http/http_client.h"

namespace vellumark {

ByteString HttpClient::OtherHeaders() const {
  if (target_.SameOrigin(caller_target_)) return request_.other_headers;
  // The caller's credentials and cookies were written for the origin of the caller's URL; a
  // redirect elsewhere does not carry them (RFC 9110 15.4, RFC 6265 8.6), as the client's own
  // credentials and cookie jar are not carried. Nor its Host: the new target names itself, and a
  // Host naming the caller's server would be wrong there, or routed to that server's site on a
  // shared one (RFC 9110 7.2).
  ByteString kept;
  bool dropping = false;
  std::string_view rest = request_.other_headers.view();
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    const std::string_view line =
        rest.substr(0, end == std::string_view::npos ? rest.size() : end + 1);
    rest.remove_prefix(line.size());
    // A folded line goes with the field it continues (RFC 9112 5.2).
    if (line.starts_with(' ') || line.starts_with('\t')) {
      if (!dropping) kept.Append(line);
      continue;
    }
    const std::string_view name = StringUtil::Trim(line.substr(0, line.find(':')), " \t");
    dropping = EqualsNoCase(name, "Authorization") || EqualsNoCase(name, "Proxy-Authorization") ||
               EqualsNoCase(name, "Cookie") || EqualsNoCase(name, "Host");
    if (!dropping) kept.Append(line);
  }
  return kept;
}

ByteString HttpClient::BuildRequestHead(std::string_view verb, bool has_body) const {
  const bool override_method =
      request_.http_method_override && request_.http_version.view() != "2.0";
  ByteString head(override_method ? std::string_view("POST") : verb);
  head.AppendChar(' ');
  if (UsesPlainProxy()) head.Append(target_.Origin());
  head.Append(request_.absolute_uri ? url_.view() : target_.path.view());
  head.Append(" HTTP/");
  head.Append(negotiated_version_.empty() ? request_.http_version : negotiated_version_);
  if (override_method) head.Append(Concat("\r\nX-HTTP-Method-Override: ", verb));
  const ByteString other_headers = OtherHeaders();
  if (!other_headers.StartsWith("Host:") && !request_.absolute_uri) {
    head.Append(Concat("\r\nHost: ", target_.Authority()));
  }
  const auto line = [&head](std::string_view name, std::string_view value) {
    if (!value.empty()) head.Append(Concat("\r\n", name, ": ", value));
  };
  line("Authorization", authorization_);
  if (UsesPlainProxy()) line("Proxy-Authorization", proxy_authorization_);
  line("Accept", request_.accept);
  if (request_.allow_compression) line("Accept-Encoding", request_.accept_encoding);
  line("From", request_.from);
  line("User-Agent", request_.user_agent);
  line("If-Modified-Since", request_.if_modified_since);
  line("Referer", request_.referer);
  line("Pragma", request_.pragma);
  if (!request_.range.empty()) line("Range", Concat("bytes=", request_.range));
  line("Cookie", request_.http_cookies.empty() ? cookies_.CookieHeader(target_.IsHttps())
                                               : request_.http_cookies);
  if (!request_.keep_alive) {
    head.Append("\r\nConnection: close");
  } else if (request_.http_version.view() == "1.0") {
    head.Append("\r\nConnection: Keep-Alive");
  }
  head.Append("\r\n");
  if (!other_headers.empty()) {
    // Exactly one line end after the caller's lines.
    std::string_view other = other_headers.view();
    while (other.ends_with("\r\n")) other.remove_suffix(2);
    if (other.ends_with('\n')) other.remove_suffix(1);
    head.Append(other);
    head.Append("\r\n");
  }
  if (has_body) {
    if (!request_.content_type.empty()) {
      head.Append(Concat("Content-Type: ", request_.content_type, "\r\n"));
    }
    // A body held back for the handshake announces no bytes.
    if (body_sent_ && request_.compress) head.Append("Content-encoding: gzip\r\n");
    if (body_sent_ && request_.use_chunked_encoding) {
      head.Append("Transfer-Encoding: chunked\r\n");
    } else {
      const int64_t length = !body_sent_ ? 0
                             : request_.compress
                                 ? static_cast<int64_t>(compressed_body_.size())
                                 : static_cast<int64_t>(post_data_.size()) + upload_size_;
      head.Append(Concat("Content-Length: ", length, "\r\n"));
    }
  }
  head.Append("\r\n");
  return head;
}

Status HttpClient::SendHttp1(std::string_view verb, bool has_body) {
  UploadBody body;
  VM_TRY(PrepareUpload(has_body, body));
  VM_TRY(SendHead(verb, has_body));
  if (switches_.capture_request) transferred_request_.Clear();
  const bool something = !post_data_.empty() || upload_size_ > 0 || body.until_end ||
                         !compressed_body_.empty() || request_.use_chunked_encoding;
  if (body_sent_ && something) {
    Log(2, "Preparing PostData");
    if (listener_) VM_TRY(listener_->FireStartTransfer(0));
    Log(2, "Sending Body");
    request_in_progress_ = true;
    const Status status = SendBody(body, [this](std::string_view data) { return Send(data); });
    request_in_progress_ = false;
    EndUploadStream();
    VM_TRY(status);
    if (listener_) VM_TRY(listener_->FireEndTransfer(0));
  } else if (switches_.always_fire_start_transfer && listener_) {
    VM_TRY(listener_->FireStartTransfer(0));
    VM_TRY(listener_->FireEndTransfer(0));
  }
  Log(2, "Request Sent");
  return ReadResponse();
}

Status HttpClient::PrepareUpload(bool has_body, UploadBody& body) {
  // What follows the post data: the caller's stream, else the attached file. A stream that cannot
  // tell its size is read ahead when the head must announce a length.
  upload_size_ = 0;
  compressed_body_.Clear();
  body_sent_ = has_body && BodyIsSent(false);
  if (!body_sent_) return Status::Ok();
  if (upload_stream_) {
    if (const int64_t size = upload_stream_->GetSize(); size > 0) {
      upload_size_ = size;
    } else if (request_.use_chunked_encoding || request_.compress) {
      body.until_end = true;
    } else {
      VM_TRY(upload_stream_->ReadAll(body.read_ahead));
      upload_size_ = static_cast<int64_t>(body.read_ahead.size());
    }
  } else if (!attached_file_.empty()) {
    VM_TRY(OpenAttachedFile(body.attached));
  }
  if (request_.compress) {
    // The whole body is compressed first, so that its length can be announced.
    if (const Status status = CompressBody(body.attached, body.until_end, compressed_body_);
        !status.ok()) {
      compressed_body_.Clear();
      return status;
    }
  }
  return Status::Ok();
}

Status HttpClient::SendHead(std::string_view verb, bool has_body) {
  const ByteString head = BuildRequestHead(verb, has_body);
  // A ready Cookie value goes with one request only.
  request_.http_cookies.Clear();
  sent_headers_ = head;
  ByteString logged = head;
  MaskAuthorization(authorization_, logged);
  MaskAuthorization(proxy_authorization_, logged);
  if (!connection_->remote_address().empty()) {
    Log(3, Concat("Remote Host IP: ", connection_->remote_address()));
  }
  Log(3, "Sending Headers");
  Log(3, logged, "RequestHeaders");
  if (switches_.debug_trace && listener_) {
    VM_TRY(listener_->FireTransfer(0, static_cast<int64_t>(head.size()), -1, head));
  }
  return Send(head);
}

Status HttpClient::Send(std::string_view data) {
  ByteString error_text;
  if (const Status status = connection_->Send(data, error_text); !status.ok()) {
    return SetError(status, error_text);
  }
  return Status::Ok();
}

HttpResponseOptions HttpClient::ResponseOptions() const {
  HttpResponseOptions options;
  options.head = current_method_.view() == "HEAD";
  options.follow_redirects = follow_redirects_ != 0;
  options.decompress = request_.allow_compression;
  options.max_data = max_transferred_data_;
  options.output = response_stream_;
  options.local_file = local_file_;
  options.append = append_;
  options.close_output = switches_.close_stream_after_transfer;
  options.drop_error_bodies = drop_error_bodies_;
  return options;
}

Status HttpClient::OpenAttachedFile(FileHandle& file) {
  if (!file.OpenRead(attached_file_).ok() || (upload_size_ = file.GetSize()) < 0) {
    upload_size_ = 0;
    return SetError(error::kCannotOpenFile, "Can't open AttachedFile.");
  }
  return Status::Ok();
}

Status HttpClient::ReadResponse() {
  reader_.Start(ResponseOptions(), this);
  ByteString error_text;
  bool closed = false;
  bool past_end = false;
  Status fed;
  const HttpConnection::Consumer feed = [&](std::string_view data) {
    // The response's head is read by lines, all of them.
    if (!reader_.head_done()) connection_->set_single_line_mode(false);
    // Bytes past the end of the response belong to nobody; they are dropped.
    if (reader_.ended()) {
      past_end = past_end || !data.empty();
    } else if (fed.ok()) {
      fed = reader_.Feed(data);
    }
    return fed;
  };
  while (!reader_.ended()) {
    const Status status = connection_->ReceiveInto(feed, closed, error_text);
    if (!fed.ok()) {
      connection_->Close();
      return SetError(fed, reader_.error_text());
    }
    if (!status.ok()) {
      connection_->Close();
      return SetError(status, error_text);
    }
    if (closed) break;
  }
  // A body left unread leaves the connection with no known place for the next response. So do
  // bytes after the response's end, which answer no request: read as the next response, they
  // would let whoever wrote them choose what the next request gets (RFC 9112 section 9.3).
  if (reader_.left_unread()) connection_->Close();
  if (past_end || reader_.bytes_past_end() || connection_->HoldsUnreadData()) {
    Log(1, "The server sent bytes past the end of the response; the connection is not kept.");
    connection_->Close();
  }
  // Asked before the close, which starts the connection's next life.
  const bool truncated = closed && connection_->truncated();
  if (closed) connection_->Close();
  if (!reader_.ended()) {
    if (const Status status = reader_.Finish(truncated); !status.ok()) {
      if (truncated) Log(1, "The server closed the connection without TLS close_notify.");
      return SetError(status, reader_.error_text());
    }
  }
  if (request_.keep_alive && EqualsNoCase(reader_.headers().Get("Connection"), "close")) {
    Log(1, "Received header 'Connection: close', waiting for the connection to close.");
  }
  if (!request_.keep_alive || EqualsNoCase(reader_.headers().Get("Connection"), "close")) {
    connection_->Close();
  }
  return Status::Ok();
}

}  // namespace vellumark
