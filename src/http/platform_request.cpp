#include "core/number_util.h"
#include "core/string_util.h"
#include "http/errors.h"
#include "http/http_client.h"
#include "net/errors.h"

namespace vellumark {
namespace {

/// The platform delivers the body in pieces of at most this many bytes.
constexpr size_t kPiece = 4095;

struct PlatformRequestContext {
  HttpClient* client = nullptr;
  HttpResponseReader* reader = nullptr;
  bool headers_done = false;
  /// The run loop was stopped by an error or by the end of the stream.
  bool ended = false;
  bool finished = false;
  Status result;
  ByteString error_text;
};

}  // namespace

Status HttpClient::BuildPlatformMessage(bool has_body, PlatformHttpMessage& message) {
  sent_headers_.Clear();
  const auto set = [&](std::string_view name, std::string_view value) {
    message.SetHeaderFieldValue(name, value);
    if (!sent_headers_.empty()) sent_headers_.Append("\r\n");
    sent_headers_.Append(Concat(name, ": ", value));
  };
  const auto set_if = [&](std::string_view name, std::string_view value) {
    if (!value.empty()) set(name, value);
  };
  // With its port, as RFC 9110 7.2 has it, so that a server on another port knows itself.
  const ByteString other_headers = OtherHeaders();
  if (!other_headers.StartsWith("Host:") && !request_.absolute_uri) {
    set("Host", target_.Authority());
  }
  set_if("Authorization", authorization_);
  // The proxy's credentials go only to the proxy.
  if (UsesPlainProxy()) set_if("Proxy-Authorization", proxy_authorization_);
  set_if("Accept", request_.accept);
  set_if("From", request_.from);
  set_if("User-Agent", request_.user_agent);
  set_if("If-Modified-Since", request_.if_modified_since);
  set_if("Referer", request_.referer);
  set_if("Pragma", request_.pragma);
  if (!request_.range.empty()) set("Range", Concat("bytes=", request_.range));
  const ByteString cookies = cookies_.CookieHeader(target_.IsHttps());
  set_if("Cookie", cookies.empty() ? request_.http_cookies : cookies);
  request_.http_cookies.Clear();
  if (!request_.keep_alive) set("Connection", "close");
  // The caller's lines, one a field, up to the first empty one.
  std::string_view other = other_headers;
  while (!other.empty()) {
    const std::string_view line = StringUtil::Trim(CutAtChar(other, '\r'), " \t\n");
    if (line.empty()) break;
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    set(StringUtil::Trim(line.substr(0, colon), " \t"),
        StringUtil::Trim(line.substr(colon + 1), " \t"));
  }
  if (!has_body) return Status::Ok();

  set_if("Content-Type", request_.content_type);
  body_sent_ = BodyIsSent(true);
  FileHandle attached;
  upload_size_ = 0;
  if (body_sent_ && !attached_file_.empty() && !upload_stream_) VM_TRY(OpenAttachedFile(attached));
  // The body is the post data and what follows it, as on the wire; one held back for the
  // handshake announces no bytes, since none follow.
  if (body_sent_) {
    message.body = post_data_;
    if (upload_stream_) {
      VM_TRY(upload_stream_->ReadAll(message.body));
      EndUploadStream();
    } else if (attached.is_open()) {
      const size_t start = message.body.size();
      message.body.Resize(start + static_cast<size_t>(upload_size_));
      // The file was sized when it was opened: one that cannot be read whole now has changed.
      if (!attached.ReadExact({message.body.data() + start, static_cast<size_t>(upload_size_)})
               .ok()) {
        return SetError(error::kCannotOpenFile, "Can't open attached file.");
      }
    }
  }
  set("Content-Length", Concat(static_cast<int64_t>(message.body.size())));
  if (message.body.empty()) {
    if (switches_.always_fire_start_transfer && listener_) {
      VM_TRY(listener_->FireStartTransfer(0));
      VM_TRY(listener_->FireEndTransfer(0));
    }
    return Status::Ok();
  }
  if (switches_.capture_request) transferred_request_ = message.body;
  if (!listener_) return Status::Ok();
  VM_TRY(listener_->FireStartTransfer(0));
  if (switches_.debug_trace) {
    VM_TRY(listener_->FireTransfer(0, static_cast<int64_t>(message.body.size()), -1, message.body));
  }
  return listener_->FireEndTransfer(0);
}

Status HttpClient::SendPlatformRequest(std::string_view verb, bool has_body) {
  ClearError();
  VM_TRY(CheckTarget());
  negotiated_version_ = "1.1";
  PlatformHttpMessage message{.method = ByteString(verb), .url = url_};
  VM_TRY(BuildPlatformMessage(has_body, message));
  PlatformHttpStream stream(message, *connection_, MakeEndpoint(false), UsesPlainProxy());
  if (target_.IsHttps()) {
    int protocols = 0x0FC0;
    if (ConfigurableObject* settings = connection_->settings();
        settings && settings->DoConfig("SSLEnabledProtocols").ok()) {
      protocols = TextToInt(settings->config_answer());
    }
    const std::string_view level = PlatformSecurityLevel(protocols);
    // As "%04x" writes it.
    ByteString hex;
    for (auto value = static_cast<uint32_t>(protocols); value != 0 || hex.size() < 4; value >>= 4) {
      hex = Concat(std::string_view(&"0123456789abcdef"[value & 0xF], 1), hex);
    }
    if (level.empty() || !stream.SetSecurityLevel(level)) {
      return SetError(error::kHttpProtocol, Concat("SSLEnabledProtocols property value 0x", hex,
                                                   " is not supported for Platform HTTP request."));
    }
  }
  stream.SetPersistent(request_.keep_alive);
  PlatformRequestContext context{.client = this, .reader = &reader_};
  if (!stream.SetClient(
          PlatformHttpStream::kOpenCompleted | PlatformHttpStream::kHasBytesAvailable |
              PlatformHttpStream::kCanAcceptBytes | PlatformHttpStream::kErrorOccurred |
              PlatformHttpStream::kEndEncountered,
          &HttpClient::OnPlatformStreamEvent, &context)) {
    return SetError(error::kHttpProtocol,
                    "Could not send Platform HTTP Request. CFReadStreamSetClient() failed.");
  }
  PlatformRunLoop& loop = PlatformRunLoop::Current();
  stream.ScheduleWithRunLoop(loop);
  reader_.Start(ResponseOptions(), this);
  Log(1, Concat("Sending Request: ", verb, " (HTTP 1.1) to ", url_, " through the platform"));
  if (!stream.Open() && !context.ended) {
    stream.UnscheduleFromRunLoop();
    return SetError(error::kHttpProtocol,
                    "Could not send Platform HTTP Request. CFReadStreamOpen() failed.");
  }
  if (!context.ended)
    loop.RunInMode(
        connection_settings().timeout_ms > 0 ? (connection_settings().timeout_ms + 999) / 1000 : 0);
  stream.UnscheduleFromRunLoop();
  stream.SetClient(0, nullptr, nullptr);
  if (!context.error_text.empty()) Log(1, Concat("Platform HTTP: ", context.error_text));
  if (interrupted_) return SetError(error::kInterrupted, "Interrupted.");
  if (!context.ended) return SetError(error::kTimedOut, "Timeout.");
  if (!context.headers_done) {
    return SetError(error::kHttpProtocol,
                    "Server disconnected before sending a complete response.");
  }
  if (!context.finished) {
    return SetError(context.result, "Server disconnected while waiting for reply.");
  }
  if (context.result.ok() && !reader_.ended()) context.result = reader_.Finish();
  if (!context.result.ok()) return SetError(context.result, reader_.error_text());
  return Status::Ok();
}

void HttpClient::OnPlatformStreamEvent(PlatformHttpStream& stream, int event, void* context) {
  PlatformRequestContext& request = *static_cast<PlatformRequestContext*>(context);
  HttpResponseReader& reader = *request.reader;
  const auto feed = [&](std::string_view data) {
    if (request.result.ok()) request.result = reader.Feed(data);
  };
  // The head goes to the reader line by line, as the wire would have brought it.
  const auto take_head = [&] {
    if (request.headers_done) return;
    request.headers_done = true;
    const PlatformHttpResponse* head = stream.response_header();
    if (!head || head->status_line.empty()) {
      request.result = error::kHttpProtocol;
      return;
    }
    feed(Concat(head->status_line, "\r\n"));
    for (const HeaderField& field : head->headers)
      feed(Concat(field.name, ": ", field.value, "\r\n"));
    feed("\r\n");
  };
  switch (event) {
    case PlatformHttpStream::kHasBytesAvailable: {
      take_head();
      char piece[kPiece + 1] = {};
      for (int64_t count; (count = stream.Read({piece, kPiece})) > 0;) {
        feed({piece, static_cast<size_t>(count)});
      }
      break;
    }
    case PlatformHttpStream::kErrorOccurred:
      request.error_text = stream.error_text();
      request.result = error::kHttpProtocol;
      request.ended = true;
      PlatformRunLoop::Current().Stop();
      break;
    case PlatformHttpStream::kEndEncountered:
      take_head();
      request.ended = request.finished = true;
      PlatformRunLoop::Current().Stop();
      break;
    default:
      break;
  }
}

}  // namespace vellumark
