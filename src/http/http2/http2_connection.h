#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "http/http2/hpack.h"
#include "http/http_connection.h"
#include "http/response_reader.h"

namespace vellumark {

/// The body of a request over HTTP/2, handed out a piece at a time as the flow-control windows
/// take it, so that a file or a stream is never held whole.
class Http2Body {
 public:
  /// Up to `max` further bytes into `piece`; `last` once nothing follows them.
  virtual Status Next(size_t max, ByteString& piece, bool& last, ByteString& error_text) = 0;
  /// `data` has gone out in a DATA frame; a failure, such as an interrupt, ends the upload.
  virtual Status Sent(std::string_view /*data*/, ByteString& /*error_text*/) {
    return Status::Ok();
  }
  /// Where the bytes handed out last come from, for the text of a failed upload.
  virtual std::string_view label() const = 0;

 protected:
  ~Http2Body() = default;
};

/// The client's side of one HTTP/2 connection over TLS (RFC 9113): the preface and settings, one
/// stream for each request, flow control both ways, and the frames that the peer sends between.
/// Responses go to the same reader as those of HTTP/1.1.
class Http2Connection {
 public:
  /// The frame types of RFC 9113 6.
  enum FrameType : uint8_t {
    kData = 0,
    kHeaders = 1,
    kPriority = 2,
    kRstStream = 3,
    kSettings = 4,
    kPushPromise = 5,
    kPing = 6,
    kGoAway = 7,
    kWindowUpdate = 8,
    kContinuation = 9,
  };

  /// Where the connection's log lines go: a level (1 informs, 3 is for debugging), the text and
  /// its category.
  using LogSink = std::function<void(int, std::string_view, std::string_view)>;
  void set_log(LogSink log) { log_ = std::move(log); }

  /// Forgets the connection; the next request starts a new one with the preface.
  void Reset();
  /// Sends the request on a new stream and reads its response into `reader`, whose Start the
  /// caller has run. kHttpProtocol for a connection error, which ends the connection, and
  /// kStreamReset when the peer resets the stream; the text is in `error_text`.
  /// `body_label` names where the body came from in the text of a failed upload.
  /// Without a body the HEADERS frame ends the stream.
  Status Request(HttpConnection& connection, const std::vector<HeaderField>& headers,
                 Http2Body* body, HttpResponseReader& reader, ByteString& error_text);
  /// The same with a body held in memory.
  Status Request(HttpConnection& connection, const std::vector<HeaderField>& headers,
                 std::string_view body, HttpResponseReader& reader, ByteString& error_text,
                 std::string_view body_label = "PostData");

  /// The receive window offered to each stream, and to the connection; a new connection takes a
  /// new value. kInvalidParameter outside 1 to 2^31-1.
  Status SetLocalWindowSize(int64_t size);
  int64_t local_window_size() const { return local_window_; }
  /// Header names, comma-separated, that go out as literals never indexed, beside the
  /// credentials and cookies that always do.
  ByteString& headers_without_indexing() { return headers_without_indexing_; }
  /// Seconds without traffic before a keep-alive PING; 0 for none.
  void set_keepalive_interval(int seconds) { keepalive_interval_ = seconds; }
  int keepalive_interval() const { return keepalive_interval_; }

  /// The server has sent GOAWAY: no further request may go on this connection (RFC 9113 6.8).
  bool going_away() const { return going_away_; }
  /// Whether the preface has gone out on the connection, which then carries a request already.
  bool started() const { return started_; }
  /// Whether the last request is known not to have been processed: a GOAWAY named a lower
  /// stream as the last it takes (RFC 9113 6.8, 8.7), so the request may go again on a new
  /// connection.
  bool request_refused() const { return going_away_ && goaway_last_stream_ < stream_; }
  /// Whether anything of the last request's stream arrived: headers, data or a reset.
  bool stream_heard() const { return stream_heard_; }
  /// Whether we ended the connection for an error of the server's (RFC 9113 5.4.1), rather than
  /// the server closing it.
  bool ended_for_error() const { return ended_for_error_; }
  /// Whether the connection may carry another request after the last one failed: it is up, its
  /// header tables are in step and the failed request's stream is closed, ended both ways or
  /// reset.
  bool sound() const;
  /// The log line of a GOAWAY that named an error for the stream of the request; taken once.
  ByteString TakeGoAwayText() { return std::exchange(goaway_text_, ByteString()); }

  /// What the peer allows, as its SETTINGS last said.
  uint32_t peer_max_frame_size() const { return peer_max_frame_size_; }

 private:
  struct Frame {
    uint8_t type = 0;
    uint8_t flags = 0;
    uint32_t stream = 0;
    std::string_view payload;
  };

  /// The state of a stream for the frames it may take (RFC 9113 5.1): "OPENED" for the request's
  /// own, open or half closed, "CLOSED" for one of an earlier request, "IDLE" for one never
  /// opened.
  const char* StreamState(uint32_t stream) const;
  /// The state of the request's stream as RFC 9113 5.1 names it, for what we may still send on
  /// it: "OPENED", "HALFCLOSED_LOCAL" once our END_STREAM went, "HALFCLOSED_REMOTE" once the
  /// peer's came, "CLOSED" after both or a RST_STREAM either way.
  const char* SendState() const;
  /// Refuses to send a frame on the request's stream in one of the `refused` states, where the
  /// peer would take it as a stream error (RFC 9113 5.1), with `message` naming the state as {0}.
  Status CheckSend(std::string_view message, std::initializer_list<std::string_view> refused,
                   ByteString& error_text) const;
  Status Start(HttpConnection& connection, ByteString& error_text);
  /// Every send and every received byte moves the time of the next keep-alive PING. The queued
  /// acknowledgements go first.
  Status SendRaw(HttpConnection& connection, std::string_view data, ByteString& error_text);
  /// A SETTINGS acknowledgement or a PING answer: queued and sent as far as the connection takes
  /// it without waiting, so that a peer that sends them without reading cannot hold us; too many
  /// waiting is a connection error (RFC 9113 10.5).
  Status QueueControl(HttpConnection& connection, std::string_view frame, ByteString& error_text);
  Status FlushControl(HttpConnection& connection, ByteString& error_text);
  void PushPingTime();
  /// A PING once the keep-alive interval has passed without traffic, before the next wait.
  Status KeepAliveCheck(HttpConnection& connection, ByteString& error_text);
  /// Writes a frame that is about to be sent, and logs it.
  void AppendFrame(uint8_t type, uint8_t flags, uint32_t stream, std::string_view payload,
                   ByteString& out);
  void Log(int level, std::string_view text, std::string_view category) const {
    if (log_) log_(level, text, category);
  }
  /// "Sending Headers:" and each field of the request, with its credentials masked.
  void LogRequestHeaders(const std::vector<HeaderField>& headers) const;
  /// Reads until a whole frame is at hand.
  Status NextFrame(HttpConnection& connection, Frame& frame, ByteString& error_text);
  /// Whether a whole frame has arrived that is not yet handled, so that NextFrame need not wait.
  bool FrameBuffered() const;
  Status HandleFrame(HttpConnection& connection, const Frame& frame, HttpResponseReader& reader,
                     ByteString& error_text);
  /// Whether a frame answers one of ours: the acknowledgement of our SETTINGS, the answer to our
  /// PING.
  bool AnswersOurs(const Frame& frame) const;
  /// Draws a received frame on the allowance of frames that bring no response, and gives back
  /// what it brings; ENHANCE_YOUR_CALM past its end. A frame that brings none of the request's
  /// response once its time-out of silence has passed ends the request with kTimedOut.
  Status ChargeFrame(HttpConnection& connection, const Frame& frame, ByteString& error_text);
  struct CancelledStream;
  /// The stream we reset that `stream` names, with what its window still lets the peer send on
  /// it; null for any other.
  CancelledStream* FindCancelled(uint32_t stream);
  /// Gives `units` back to the allowance, and what the time since the last refill gives, up to
  /// what it holds at most.
  void RefillAllowance(int64_t units);
  /// RST_STREAM on the request's stream.
  Status ResetStream(HttpConnection& connection, uint32_t code, ByteString& error_text);
  Status HandleSettings(HttpConnection& connection, const Frame& frame, ByteString& error_text);
  Status HandleGoAway(HttpConnection& connection, const Frame& frame, ByteString& error_text);
  Status HandlePing(HttpConnection& connection, const Frame& frame, ByteString& error_text);
  Status HandleWindowUpdate(HttpConnection& connection, const Frame& frame, ByteString& error_text);
  Status HandleRstStream(HttpConnection& connection, const Frame& frame, HttpResponseReader& reader,
                         ByteString& error_text);
  Status HandlePushPromise(HttpConnection& connection, const Frame& frame, ByteString& error_text);
  /// HEADERS and the CONTINUATION frames of its block.
  Status HandleHeaders(HttpConnection& connection, const Frame& frame, HttpResponseReader& reader,
                       ByteString& error_text);
  Status HandleData(HttpConnection& connection, const Frame& frame, HttpResponseReader& reader,
                    ByteString& error_text);
  /// DATA that comes on a stream once it is no longer the request's open stream.
  Status HandleLateData(HttpConnection& connection, const Frame& frame, ByteString& error_text);
  /// WINDOW_UPDATE for what DATA has used up, on the connection and, when `update_stream`, the
  /// request's stream.
  Status AcknowledgeData(HttpConnection& connection, bool update_stream, ByteString& error_text);
  /// Gathers the fragments of a header block and decodes it once it ends, for `reader`, or for
  /// nothing when the block is that of a stream we reset (null), whose fields are dropped.
  Status HandleHeaderBlock(HttpConnection& connection, std::string_view fragment, bool end_headers,
                           bool end_stream, HttpResponseReader* reader, ByteString& error_text);
  Status SendBody(HttpConnection& connection, Http2Body& body, HttpResponseReader& reader,
                  ByteString& error_text);
  /// Ends the connection with GOAWAY and the error code of RFC 9113 7.
  Status ConnectionError(HttpConnection& connection, uint32_t code, std::string_view text,
                         ByteString& error_text);

  LogSink log_;
  bool started_ = false;
  bool going_away_ = false;
  uint32_t goaway_last_stream_ = 0;
  bool stream_heard_ = false;
  bool ended_for_error_ = false;
  ByteString goaway_text_;
  uint32_t next_stream_ = 1;
  uint32_t stream_ = 0;
  bool stream_done_ = false;
  bool local_ended_ = false;
  bool remote_ended_ = false;
  bool stream_reset_ = false;
  HpackEncoder encoder_;
  HpackDecoder decoder_;
  ByteString header_block_;
  ByteString control_out_;
  size_t control_queued_ = 0;
  bool in_header_block_ = false;
  /// The stream whose header block continues: the request's, or one we reset.
  uint32_t header_block_stream_ = 0;
  bool header_block_ends_stream_ = false;
  /// What is left of the allowance of frames that bring no response, in bytes of response that
  /// would buy them, and the time up to which time has refilled it.
  int64_t frame_allowance_ = 0;
  std::chrono::steady_clock::time_point allowance_time_{};
  /// Our SETTINGS that the peer has not acknowledged, and our PINGs it has not answered: an
  /// acknowledgement or an answer past them is a frame like any other.
  int settings_unacknowledged_ = 0;
  int pings_unanswered_ = 0;
  /// The request's time-out of silence, which only its own progress restarts: a peer that keeps
  /// the connection busy with other frames does not hold the request (0 for none, or when the
  /// time-out is absolute and the connection's deadline holds the request whole).
  std::chrono::milliseconds request_timeout_{0};
  std::chrono::steady_clock::time_point progress_time_{};

  /// A stream we reset, and what its window still lets the peer send on it: DATA that was on its
  /// way before the peer learnt of the reset, which counts against the connection's window all the
  /// same (RFC 9113 5.1, 6.9).
  struct CancelledStream {
    uint32_t stream = 0;
    int64_t credit = 0;
  };
  /// The last few; one stream at a time is open, so the DATA of an older one has come before any
  /// frame of a later one.
  std::vector<CancelledStream> cancelled_;

  ByteString input_;
  size_t input_offset_ = 0;
  /// The peer has closed; what is left in `input_` is all there will be.
  bool closed_ = false;

  int64_t local_window_ = 2097152;
  ByteString headers_without_indexing_;
  int keepalive_interval_ = 0;
  std::chrono::steady_clock::time_point next_ping_{};

  uint32_t peer_max_frame_size_ = 16384;
  int64_t peer_initial_window_ = 65535;
  int64_t send_window_ = 65535;
  int64_t stream_send_window_ = 65535;
  int64_t received_unacknowledged_ = 0;
  int64_t stream_received_unacknowledged_ = 0;
};

}  // namespace vellumark
