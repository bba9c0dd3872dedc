#include <vector>

#include "core/string_util.h"
#include "http/header_list.h"
#include "http/http_client.h"

namespace vellumark {

std::vector<HeaderField> HttpClient::Http2Fields(std::string_view verb) {
  // RFC 9113 8.3.1; the authority always names the port.
  ByteString authority = target_.Authority();
  if (target_.port == target_.DefaultPort()) authority.Append(Concat(":", target_.port));
  std::vector<HeaderField> fields{{":method", ByteString(verb)},
                                  {":scheme", StringUtil::ToLower(target_.scheme)},
                                  {":authority", authority},
                                  {":path", target_.path}};
  const auto add = [&fields](std::string_view name, std::string_view value) {
    if (!value.empty()) fields.push_back({ByteString(name), ByteString(value)});
  };
  add("authorization", authorization_);
  add("accept", request_.accept);
  if (request_.allow_compression) add("accept-encoding", request_.accept_encoding);
  add("from", request_.from);
  add("user-agent", request_.user_agent);
  add("if-modified-since", request_.if_modified_since);
  add("referer", request_.referer);
  add("pragma", request_.pragma);
  if (!request_.range.empty()) add("range", Concat("bytes=", request_.range));
  // The caller's ready-made value in place of the jar's, as over HTTP/1.1.
  add("cookie",
      request_.http_cookies.empty() ? cookies_.CookieHeader(true) : request_.http_cookies);
  // The caller's lines, with the names in lower case (RFC 9113 8.2.1); those of the connection
  // itself have no place in HTTP/2 (8.2.2).
  HeaderList other;
  other.Parse(OtherHeaders());
  for (const HeaderList::Field& field : other.fields()) {
    const ByteString name = StringUtil::ToLower(field.name);
    if (name.view() == "connection" || name.view() == "keep-alive" || name.view() == "host" ||
        name.view() == "transfer-encoding" || name.view() == "upgrade" ||
        name.view() == "proxy-connection") {
      continue;
    }
    // TE may say only "trailers" (RFC 9113 8.2.2).
    if (name.view() == "te" && !EqualsNoCase(StringUtil::Trim(field.value, " \t"), "trailers")) {
      continue;
    }
    add(name, field.value);
  }
  return fields;
}

Status HttpClient::SendHttp2(std::string_view verb, bool has_body) {
  std::vector<HeaderField> fields = Http2Fields(verb);
  // A ready Cookie value goes with one request only.
  request_.http_cookies.Clear();
  const auto add = [&fields](std::string_view name, std::string_view value) {
    if (!value.empty()) fields.push_back({ByteString(name), ByteString(value)});
  };
  body_sent_ = has_body && BodyIsSent(true);
  Http2Upload upload(*this);
  if (body_sent_) VM_TRY(upload.Open());
  if (has_body) {
    add("content-type", request_.content_type);
    if (body_sent_ && request_.compress) add("content-encoding", "gzip");
    // A stream that cannot tell its size ends with the stream's END_STREAM alone; a body held
    // back for the handshake announces none.
    if (const int64_t size = upload.size(); size >= 0) add("content-length", Concat(size));
  }
  // What goes, pseudo-header fields included, as name: value lines.
  sent_headers_.Clear();
  for (const HeaderField& field : fields) {
    sent_headers_.Append(Concat(field.name, ": ", field.value, "\r\n"));
  }
  if (switches_.capture_request) transferred_request_.Clear();
  const bool something = body_sent_ && upload.size() != 0;
  if (has_body && (!body_sent_ || !something) && switches_.always_fire_start_transfer &&
      listener_) {
    VM_TRY(listener_->FireStartTransfer(0));
    VM_TRY(listener_->FireEndTransfer(0));
  }
  reader_.Start(ResponseOptions(), this);
  const bool reused = http2_.started();
  ByteString error_text;
  const Status status =
      http2_.Request(*connection_, fields, something ? &upload : nullptr, reader_, error_text);
  // A server that answered before the whole body went has ended the upload.
  const Status finished = upload.Finish();
  EndUploadStream();
  VM_TRY(EndHttp2Request(status, reused, error_text));
  return finished;
}

Status HttpClient::EndHttp2Request(Status status, bool reused, const ByteString& error_text) {
  if (const ByteString goaway = http2_.TakeGoAwayText(); !goaway.empty()) Log(1, goaway);
  if (!status.ok()) {
    if (reused && http2_.request_refused()) {
      http2_retry_ = Http2Retry::kAlways;
    } else if (reused && !http2_.stream_heard() && !connection_->IsOpen() &&
               !http2_.ended_for_error()) {
      http2_retry_ = Http2Retry::kIfIdempotent;
    }
    // A connection is kept after a failed request only when asked, and only while its framing,
    // its header tables and its streams are still in step with the server's.
    if (!request_.keep_alive || !http2_.sound() || !connection_->IsOpen()) {
      connection_->Close();
      http2_.Reset();
    }
    return SetError(status, error_text);
  }
  if (!request_.keep_alive) {
    connection_->Close();
    http2_.Reset();
  }
  return Status::Ok();
}

}  // namespace vellumark
