#include "http/platform/platform_http.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "core/configurable_object.h"
#include "core/string_util.h"
#include "http/url.h"
#include "net/errors.h"

namespace vellumark {
namespace {

constexpr int kAllEvents = PlatformHttpStream::kOpenCompleted |
                           PlatformHttpStream::kHasBytesAvailable |
                           PlatformHttpStream::kCanAcceptBytes |
                           PlatformHttpStream::kErrorOccurred | PlatformHttpStream::kEndEncountered;

/// The platform's security levels and the TLS protocols that each allows, in the bits of the
/// SSLEnabledProtocols setting.
constexpr struct {
  std::string_view level;
  int protocols;
} kSecurityLevels[] = {
    {"kCFStreamSocketSecurityLevelSSLv2", 0x000C},
    {"kCFStreamSocketSecurityLevelSSLv3", 0x0030},
    {"kCFStreamSocketSecurityLevelTLSv1_0", 0x00C0},
    {"kCFStreamSocketSecurityLevelTLSv1_0SSLv3", 0x00F0},
    {"kCFStreamSocketSecurityLevelTLSv1_1", 0x0300},
    {"kCFStreamSocketSecurityLevelTLSv1_2", 0x0C00},
    {"kCFStreamSocketSecurityLevelTLSv1_2TLSv1_0", 0x0FC0},
};

}  // namespace

std::string_view PlatformSecurityLevel(int protocols) {
  for (const auto& row : kSecurityLevels) {
    if (row.protocols == protocols) return row.level;
  }
  return {};
}

void PlatformHttpMessage::SetHeaderFieldValue(std::string_view name, std::string_view value) {
  for (HeaderField& field : headers) {
    if (EqualsNoCase(field.name, name)) {
      field.value.Assign(value);
      return;
    }
  }
  headers.push_back({ByteString(name), ByteString(value)});
}

std::string_view PlatformHttpMessage::HeaderFieldValue(std::string_view name) const {
  for (const HeaderField& field : headers) {
    if (EqualsNoCase(field.name, name)) return field.value;
  }
  return {};
}

PlatformRunLoop& PlatformRunLoop::Current() {
  thread_local PlatformRunLoop loop;
  return loop;
}

PlatformRunLoop::RunResult PlatformRunLoop::RunInMode(int64_t seconds) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point end = Clock::now() + std::chrono::seconds(std::max<int64_t>(seconds, 0));
  stop_ = false;
  for (;;) {
    if (stop_) return RunResult::kStopped;
    if (seconds > 0 && Clock::now() >= end) return RunResult::kTimedOut;
    // A copy: a stream's callback may unschedule it.
    const PointerList<PlatformHttpStream> streams = streams_;
    bool stepped = false;
    for (PlatformHttpStream* stream : streams) {
      if (stop_ || stream->finished() || std::ranges::find(streams_, stream) == streams_.end()) {
        continue;
      }
      stream->Step();
      stepped = true;
    }
    if (!stepped && !stop_) return RunResult::kFinished;
  }
}

void PlatformRunLoop::Schedule(PlatformHttpStream& stream) {
  if (std::ranges::find(streams_, &stream) == streams_.end()) streams_.push_back(&stream);
}

void PlatformRunLoop::Unschedule(PlatformHttpStream& stream) { std::erase(streams_, &stream); }

PlatformHttpStream::PlatformHttpStream(const PlatformHttpMessage& message,
                                       HttpConnection& connection, const HttpEndpoint& endpoint,
                                       bool absolute_target)
    : message_(message),
      connection_(connection),
      endpoint_(endpoint),
      absolute_target_(absolute_target) {}

PlatformHttpStream::~PlatformHttpStream() { UnscheduleFromRunLoop(); }

bool PlatformHttpStream::SetClient(int events, Callback callback, void* context) {
  if (events & ~kAllEvents) return false;
  callback_ = callback;
  events_ = callback ? events : 0;
  context_ = callback ? context : nullptr;
  return true;
}

bool PlatformHttpStream::SetSecurityLevel(std::string_view level) {
  for (const auto& row : kSecurityLevels) {
    if (row.level != level) continue;
    ConfigurableObject* settings = connection_.settings();
    return !settings || settings->DoConfig(Concat("SSLEnabledProtocols=", row.protocols)).ok();
  }
  return false;
}

void PlatformHttpStream::ScheduleWithRunLoop(PlatformRunLoop& loop) {
  UnscheduleFromRunLoop();
  loop_ = &loop;
  loop.Schedule(*this);
}

void PlatformHttpStream::UnscheduleFromRunLoop() {
  if (loop_) loop_->Unschedule(*this);
  loop_ = nullptr;
}

bool PlatformHttpStream::Open() {
  if (!loop_ || opened_) return false;
  opened_ = true;
  HttpTarget target;
  if (!ParseUrl(message_.url, false, {}, target).ok()) {
    Fail("The URL of the request is not valid.");
    return false;
  }
  ByteString request = Concat(message_.method, " ");
  request.Append(absolute_target_ ? message_.url.view() : target.path.view());
  request.Append(" HTTP/1.1\r\n");
  // HTTP/1.1 has no request without a Host (RFC 9112 3.2); the stack adds the URL's.
  if (message_.HeaderFieldValue("Host").empty()) {
    request.Append(Concat("Host: ", target.Authority(), "\r\n"));
  }
  for (const HeaderField& field : message_.headers) {
    request.Append(Concat(field.name, ": ", field.value, "\r\n"));
  }
  request.Append("\r\n");
  request.Append(message_.body);

  HttpResponseOptions options;
  options.head = EqualsNoCase(message_.method, "HEAD");
  options.decompress = false;
  reader_.Start(options, this);
  if (!connection_.IsOpen() || !persistent_) {
    connection_.Close();
    if (const Status status = connection_.Open(endpoint_, error_text_); !status.ok()) {
      Fail(error_text_);
      return false;
    }
  }
  if (const Status status = connection_.Send(request, error_text_); !status.ok()) {
    Fail(error_text_);
    return false;
  }
  Fire(kOpenCompleted);
  return true;
}

int64_t PlatformHttpStream::Read(std::span<char> buffer) {
  const size_t count = std::min(buffer.size(), body_.size() - body_offset_);
  std::memcpy(buffer.data(), body_.data() + body_offset_, count);
  body_offset_ += count;
  if (body_offset_ == body_.size()) {
    body_.Clear();
    body_offset_ = 0;
  }
  return static_cast<int64_t>(count);
}

void PlatformHttpStream::Step() {
  if (!opened_ || finished_) return;
  ByteString received;
  bool closed = false;
  if (const Status status = connection_.Receive(received, closed, error_text_); !status.ok()) {
    // A wait that ran out of time, or was interrupted, ends the stream without an event, as the
    // run loop's own time running out does.
    if (status == error::kTimedOut) {
      finished_ = true;
      connection_.Close();
      return;
    }
    return Fail(error_text_);
  }
  if (const Status status = reader_.Feed(received); !status.ok()) {
    return Fail(reader_.error_text());
  }
  // The body is handed on by OnTransfer alone.
  reader_.data().Clear();
  if (closed && !reader_.ended()) {
    if (!reader_.head_done() || !reader_.Finish(connection_.truncated()).ok()) {
      return Fail("The connection closed before the response was complete.");
    }
  }
  if (!head_done_ && reader_.head_done()) {
    head_done_ = true;
    response_.status_line = reader_.status_line();
  }
  if (body_.size() > body_offset_) Fire(kHasBytesAvailable);
  if (finished_ || !reader_.ended()) return;
  finished_ = true;
  if (closed || !persistent_ || EqualsNoCase(reader_.headers().Get("Connection"), "close")) {
    connection_.Close();
  }
  Fire(kEndEncountered);
}

Status PlatformHttpStream::OnHeader(std::string_view name, std::string_view value) {
  // The body is handed on without its transfer coding, so the field would mislead.
  if (!EqualsNoCase(name, "Transfer-Encoding")) {
    response_.headers.push_back({ByteString(name), ByteString(value)});
  }
  return Status::Ok();
}

Status PlatformHttpStream::OnTransfer(int64_t /*bytes*/, int /*percent*/, std::string_view data) {
  body_.Append(data);
  return Status::Ok();
}

void PlatformHttpStream::Fire(Event event) {
  if (callback_ && (events_ & event)) callback_(*this, event, context_);
}

void PlatformHttpStream::Fail(std::string_view text) {
  if (finished_) return;
  // The text may be the stream's own.
  const ByteString message(text);
  error_text_ = message;
  finished_ = true;
  connection_.Close();
  Fire(kErrorOccurred);
}

}  // namespace vellumark
