#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/containers.h"
#include "http/header_list.h"
#include "http/http_connection.h"
#include "http/response_reader.h"

namespace vellumark {

/// A request as the platform's HTTP stack takes it: a method, a URL and header fields, and the
/// body. Setting a field that is there already replaces its value.
struct PlatformHttpMessage {
  void SetHeaderFieldValue(std::string_view name, std::string_view value);
  /// The value of the first field of that name, in any case; empty when there is none.
  std::string_view HeaderFieldValue(std::string_view name) const;

  ByteString method;
  ByteString url;
  std::vector<HeaderField> headers;
  ByteString body;
};

/// The head of the response that a platform stream delivers: the status line and the fields in
/// the order of arrival. The body that follows is decoded from its transfer coding, so the fields
/// name no Transfer-Encoding.
struct PlatformHttpResponse {
  ByteString status_line;
  std::vector<HeaderField> headers;
};

class PlatformHttpStream;

/// The platform's name of the security level that allows exactly these TLS protocols, in the bits
/// of the SSLEnabledProtocols setting; empty for a set that has no level.
std::string_view PlatformSecurityLevel(int protocols);

/// The run loop of the calling thread, on which platform streams are scheduled. Running it steps
/// every scheduled stream, one socket wait at a time, until Stop is called or the time is up.
class PlatformRunLoop {
 public:
  enum class RunResult { kStopped, kTimedOut, kFinished };

  /// The loop of the calling thread.
  static PlatformRunLoop& Current();

  /// `seconds` of 0 or less run until Stop, or until no stream is left to step.
  RunResult RunInMode(int64_t seconds);
  /// Ends the run under way once the current step is done. Safe from a stream's callback.
  void Stop() { stop_ = true; }

  void Schedule(PlatformHttpStream& stream);
  void Unschedule(PlatformHttpStream& stream);

 private:
  PointerList<PlatformHttpStream> streams_;
  bool stop_ = false;
};

/// A read stream that runs one HTTP/1.1 request, the platform's way: the request goes out when the
/// stream is opened on a run loop, and the stream's client hears of what comes back through its
/// callback while the loop runs. Linux has no HTTP stack of its own, so the
/// stream speaks over a borrowed HttpConnection of the library, whose socket waits become the
/// stream's events.
class PlatformHttpStream : private HttpResponseListener {
 public:
  /// The events a client can ask for; numbered as the platform numbers them.
  enum Event : int {
    kOpenCompleted = 1,
    kHasBytesAvailable = 2,
    kCanAcceptBytes = 4,
    kErrorOccurred = 8,
    kEndEncountered = 16,
  };
  using Callback = void (*)(PlatformHttpStream& stream, int event, void* context);

  /// Both are borrowed. `endpoint` says where the connection goes; `absolute_target` sends the
  /// whole URL in the request line, as a plain proxy needs it.
  PlatformHttpStream(const PlatformHttpMessage& message, HttpConnection& connection,
                     const HttpEndpoint& endpoint, bool absolute_target);
  ~PlatformHttpStream();
  PlatformHttpStream(const PlatformHttpStream&) = delete;
  PlatformHttpStream& operator=(const PlatformHttpStream&) = delete;

  /// A null callback detaches the client. False for an event mask outside the five events.
  bool SetClient(int events, Callback callback, void* context);
  /// The protocol family that TLS may use, by the platform's name of a security level; false for
  /// a name that it does not know.
  bool SetSecurityLevel(std::string_view level);
  /// Whether the connection may stay open after the response; the connection decides.
  void SetPersistent(bool on) { persistent_ = on; }
  void ScheduleWithRunLoop(PlatformRunLoop& loop);
  void UnscheduleFromRunLoop();

  /// Connects and sends the request; the events follow while the run loop runs. False when the
  /// stream is not scheduled, already open, or cannot connect (an error event then follows).
  bool Open();
  /// What the body has delivered so far, up to the buffer's size; 0 when nothing is waiting.
  int64_t Read(std::span<char> buffer);
  /// Null until the head has arrived.
  const PlatformHttpResponse* response_header() const { return head_done_ ? &response_ : nullptr; }
  /// The text of the failure behind an error event.
  const ByteString& error_text() const { return error_text_; }

  /// One wait on the connection and the events it brings; for the run loop.
  void Step();
  bool finished() const { return finished_; }

 private:
  void Fire(Event event);
  void Fail(std::string_view text);
  Status OnHeader(std::string_view name, std::string_view value) override;
  Status OnTransfer(int64_t bytes, int percent, std::string_view data) override;

  const PlatformHttpMessage& message_;
  HttpConnection& connection_;
  HttpEndpoint endpoint_;
  bool absolute_target_;
  Callback callback_ = nullptr;
  int events_ = 0;
  void* context_ = nullptr;
  bool persistent_ = false;
  PlatformRunLoop* loop_ = nullptr;
  bool opened_ = false;
  bool finished_ = false;

  /// Frames the body by its length, its chunks or the close, as the wire has it; the content
  /// coding is left to the client.
  HttpResponseReader reader_;
  bool head_done_ = false;
  PlatformHttpResponse response_;
  ByteString body_;
  size_t body_offset_ = 0;
  ByteString error_text_;
};

}  // namespace vellumark
