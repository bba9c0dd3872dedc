#include "http/http2/http2_connection.h"

#include <algorithm>
#include <chrono>

#include "core/credential_mask.h"
#include "http/errors.h"
#include "http/http2/http2_texts.h"
#include "http/http2/http2_wire.h"

namespace vellumark {
namespace {

using namespace http2_wire;

void AppendSetting(uint16_t id, uint32_t value, ByteString& out) {
  out.AppendChar(static_cast<char>(id >> 8));
  out.AppendChar(static_cast<char>(id));
  Append32(value, out);
}

}  // namespace

const char* Http2Connection::StreamState(uint32_t stream) const {
  // One stream at a time is ours; the client opens only odd streams and the server none, as
  // push is off (RFC 9113 5.1.1). A stream named before it was opened is idle, one of an earlier
  // request closed: its response was read to its end or it was reset.
  if (stream == stream_ && stream_ != 0) return "OPENED";
  if (stream % 2 == 1 && stream < stream_) return "CLOSED";
  return "IDLE";
}

bool Http2Connection::sound() const {
  return started_ && !going_away_ && !in_header_block_ && std::string_view(SendState()) == "CLOSED";
}

const char* Http2Connection::SendState() const {
  if (stream_reset_ || (local_ended_ && remote_ended_)) return "CLOSED";
  if (local_ended_) return "HALFCLOSED_LOCAL";
  if (remote_ended_) return "HALFCLOSED_REMOTE";
  return stream_ == 0 ? "IDLE" : "OPENED";
}

Status Http2Connection::SetLocalWindowSize(int64_t size) {
  // RFC 9113 6.5.2: SETTINGS_INITIAL_WINDOW_SIZE is at most 2^31-1.
  if (size < 1 || size > kMaxWindow) return error::kInvalidParameter;
  local_window_ = size;
  return Status::Ok();
}

void Http2Connection::Reset() {
  // The window, the names and the interval are settings of the client, which outlive a
  // connection.
  const int64_t local_window = local_window_;
  const int keepalive_interval = keepalive_interval_;
  ByteString without_indexing = std::move(headers_without_indexing_);
  LogSink log = std::move(log_);
  *this = Http2Connection();
  log_ = std::move(log);
  local_window_ = local_window;
  keepalive_interval_ = keepalive_interval;
  headers_without_indexing_ = std::move(without_indexing);
}

void Http2Connection::AppendFrame(uint8_t type, uint8_t flags, uint32_t stream,
                                  std::string_view payload, ByteString& out) {
  Log(3,
      Concat("Send HTTP/2 Frame type is ", Http2Texts::FrameTypeName(type), '(', int{type}, ")."),
      "HTTP2");
  const auto length = static_cast<uint32_t>(payload.size());
  out.AppendChar(static_cast<char>(length >> 16));
  out.AppendChar(static_cast<char>(length >> 8));
  out.AppendChar(static_cast<char>(length));
  out.AppendChar(static_cast<char>(type));
  out.AppendChar(static_cast<char>(flags));
  Append32(stream & 0x7FFFFFFF, out);
  out.Append(payload);
}

Status Http2Connection::Start(HttpConnection& connection, ByteString& error_text) {
  ByteString out(kPreface);
  ByteString settings;
  // No server push (RFC 9113 8.4), and a larger window for each stream.
  AppendSetting(0x2, 0, settings);
  AppendSetting(0x4, static_cast<uint32_t>(local_window_), settings);
  AppendSetting(0x6, kMaxHeaderListSize, settings);
  VM_TRY(CheckSend("PROTOCOL_ERROR: Send Settings Frame with error state {0}.",
                   {"HALFCLOSED_LOCAL", "CLOSED"}, error_text));
  AppendFrame(kSettings, 0, 0, settings, out);
  ++settings_unacknowledged_;
  if (local_window_ > 65535) {
    ByteString increment;
    Append32(static_cast<uint32_t>(local_window_ - 65535), increment);
    AppendFrame(kWindowUpdate, 0, 0, increment, out);
  }
  VM_TRY(SendRaw(connection, out, error_text));
  started_ = true;
  frame_allowance_ = kFrameBurst * kFrameCost;
  allowance_time_ = std::chrono::steady_clock::now();
  // The server's preface is a SETTINGS frame (RFC 9113 3.4); its windows and sizes are known
  // before anything is sent on a stream.
  Frame frame;
  VM_TRY(NextFrame(connection, frame, error_text));
  if (frame.type != kSettings || (frame.flags & kAck)) {
    return ConnectionError(connection, kProtocolError, "The server's preface is not SETTINGS.",
                           error_text);
  }
  return HandleSettings(connection, frame, error_text);
}

Status Http2Connection::ConnectionError(HttpConnection& connection, uint32_t code,
                                        std::string_view text, ByteString& error_text) {
  ByteString payload;
  Append32(stream_, payload);
  Append32(code, payload);
  // What waits goes before, so that the GOAWAY stays a whole frame. It is sent only as far as the
  // connection takes it now: a peer that stopped reading does not hold the close.
  ByteString out = std::move(control_out_);
  control_out_.Clear();
  control_queued_ = 0;
  AppendFrame(kGoAway, 0, 0, payload, out);
  ByteString ignored;
  size_t sent = 0;
  connection.SendNow(out, sent, ignored).Ignore();
  connection.Close();
  started_ = false;
  ended_for_error_ = true;
  error_text = text;
  return error::kHttpProtocol;
}

Status Http2Connection::NextFrame(HttpConnection& connection, Frame& frame,
                                  ByteString& error_text) {
  for (;;) {
    const std::string_view rest = input_.view().substr(input_offset_);
    if (rest.size() >= 9) {
      const uint32_t length = Read32(rest) >> 8;
      if (length > kMaxFrameSize) {
        return ConnectionError(connection, kFrameSizeError, "The HTTP/2 frame is too large.",
                               error_text);
      }
      if (rest.size() >= 9 + length) {
        frame.type = static_cast<uint8_t>(rest[3]);
        frame.flags = static_cast<uint8_t>(rest[4]);
        frame.stream = Read32(rest.substr(5)) & 0x7FFFFFFF;
        frame.payload = rest.substr(9, length);
        input_offset_ += 9 + length;
        Log(3,
            Concat("Received HTTP/2 Frame type is ", Http2Texts::FrameTypeName(frame.type), '(',
                   int{frame.type}, ")."),
            "HTTP2");
        return Status::Ok();
      }
    }
    // Compact once per read, not once per frame.
    input_.RemoveFirst(input_offset_);
    input_offset_ = 0;
    if (closed_) {
      started_ = false;
      error_text = "The server closed the HTTP/2 connection.";
      return error::kNotConnected;
    }
    if (started_) VM_TRY(KeepAliveCheck(connection, error_text));
    VM_TRY(FlushControl(connection, error_text));
    // Each block of plaintext goes straight behind the frame in progress, into a buffer that
    // keeps its size from read to read, with no copy held between.
    const size_t before = input_.size();
    VM_TRY(connection.ReceiveInto(
        [this](std::string_view data) {
          input_.Append(data);
          return Status::Ok();
        },
        closed_, error_text));
    if (input_.size() > before) PushPingTime();
  }
}

bool Http2Connection::FrameBuffered() const {
  const std::string_view rest = input_.view().substr(input_offset_);
  return rest.size() >= 9 && rest.size() >= 9 + (Read32(rest) >> 8);
}

void Http2Connection::PushPingTime() {
  if (keepalive_interval_ > 0) {
    next_ping_ = std::chrono::steady_clock::now() + std::chrono::seconds(keepalive_interval_);
  }
}

Status Http2Connection::SendRaw(HttpConnection& connection, std::string_view data,
                                ByteString& error_text) {
  PushPingTime();
  if (!control_out_.empty()) {
    VM_TRY(connection.Send(control_out_, error_text));
    control_out_.Clear();
    control_queued_ = 0;
  }
  return connection.Send(data, error_text);
}

Status Http2Connection::QueueControl(HttpConnection& connection, std::string_view frame,
                                     ByteString& error_text) {
  if (control_queued_ == kMaxQueuedControlFrames) {
    return ConnectionError(connection, kEnhanceYourCalm,
                           "The HTTP/2 server does not read the answers to its frames.",
                           error_text);
  }
  control_out_.Append(frame);
  ++control_queued_;
  return FlushControl(connection, error_text);
}

Status Http2Connection::FlushControl(HttpConnection& connection, ByteString& error_text) {
  if (control_out_.empty()) return Status::Ok();
  size_t sent = 0;
  VM_TRY(connection.SendNow(control_out_, sent, error_text));
  if (sent > 0) PushPingTime();
  control_out_.RemoveFirst(sent);
  if (control_out_.empty()) control_queued_ = 0;
  return Status::Ok();
}

Status Http2Connection::KeepAliveCheck(HttpConnection& connection, ByteString& error_text) {
  if (keepalive_interval_ <= 0 || std::chrono::steady_clock::now() < next_ping_) {
    return Status::Ok();
  }
  // The opaque data is the millisecond clock of the socket layer as eight hexadecimal digits;
  // nothing waits for the acknowledgement.
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now).count();
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(now).count() % 1000000;
  const auto clock = static_cast<uint32_t>((seconds % 1000000) * 1000 + micros / 1000);
  ByteString data;
  for (int shift = 28; shift >= 0; shift -= 4)
    data.AppendChar("0123456789ABCDEF"[(clock >> shift) & 0xF]);
  ByteString ping;
  AppendFrame(kPing, 0, 0, data, ping);
  ++pings_unanswered_;
  return SendRaw(connection, ping, error_text);
}

Status Http2Connection::ResetStream(HttpConnection& connection, uint32_t code,
                                    ByteString& error_text) {
  // A stream that both sides ended is closed already: a RST_STREAM on it would be an error of
  // ours (RFC 9113 5.1).
  VM_TRY(CheckSend("PROTOCOL_ERROR: Send RstStream Frame with error state {0}.", {"CLOSED"},
                   error_text));
  stream_reset_ = true;
  // What the peer may still send on the stream: its window, less what came since we last gave it
  // back. Once the peer has ended the stream, nothing.
  if (!remote_ended_) {
    if (cancelled_.size() == kMaxCancelledStreams) cancelled_.erase(cancelled_.begin());
    cancelled_.push_back({stream_, local_window_ - stream_received_unacknowledged_});
  }
  ByteString payload;
  Append32(code, payload);
  ByteString out;
  AppendFrame(kRstStream, 0, stream_, payload, out);
  return SendRaw(connection, out, error_text);
}

Status Http2Connection::AcknowledgeData(HttpConnection& connection, bool update_stream,
                                        ByteString& error_text) {
  // Half the window is given back at a time, so that the peer never waits on it for long.
  ByteString updates;
  if (received_unacknowledged_ >= local_window_ / 2) {
    ByteString increment;
    Append32(static_cast<uint32_t>(received_unacknowledged_), increment);
    AppendFrame(kWindowUpdate, 0, 0, increment, updates);
    received_unacknowledged_ = 0;
  }
  if (update_stream && stream_received_unacknowledged_ >= local_window_ / 2) {
    VM_TRY(CheckSend("PROTOCOL_ERROR: Send WindowUpdate Frame with error state {0}.", {"CLOSED"},
                     error_text));
    ByteString increment;
    Append32(static_cast<uint32_t>(stream_received_unacknowledged_), increment);
    AppendFrame(kWindowUpdate, 0, stream_, increment, updates);
    stream_received_unacknowledged_ = 0;
  }
  if (updates.empty()) return Status::Ok();
  return SendRaw(connection, updates, error_text);
}

Status Http2Connection::SendBody(HttpConnection& connection, Http2Body& body,
                                 HttpResponseReader& reader, ByteString& error_text) {
  ByteString piece;
  std::string_view rest;
  bool last = false;
  for (;;) {
    if (rest.empty() && !last) {
      piece.Clear();
      VM_TRY(body.Next(kMaxFrameSize, piece, last, error_text));
      rest = piece;
      continue;
    }
    const int64_t window = std::min(send_window_, stream_send_window_);
    if (!rest.empty() && window <= 0) {
      // Wait for the peer to open its window; what else it sends is handled meanwhile.
      Frame frame;
      VM_TRY(NextFrame(connection, frame, error_text));
      VM_TRY(HandleFrame(connection, frame, reader, error_text));
      if (stream_done_) return Status::Ok();
      continue;
    }
    const size_t size =
        std::min<size_t>({rest.size(), static_cast<size_t>(std::max<int64_t>(window, 0)),
                          static_cast<size_t>(peer_max_frame_size_)});
    // A body whose end shows only after its last bytes closes the stream with an empty frame.
    const bool end = last && size == rest.size();
    VM_TRY(CheckSend("PROTOCOL_ERROR: Send Data Frame with error state {0}.",
                     {"HALFCLOSED_LOCAL", "CLOSED"}, error_text));
    ByteString out;
    AppendFrame(kData, end ? kEndStream : 0, stream_, rest.substr(0, size), out);
    if (!SendRaw(connection, out, error_text).ok()) {
      error_text = Concat("Cannot upload ", body.label(), ": ", error_text);
      return error::kHttpProtocol;
    }
    if (end) local_ended_ = true;
    VM_TRY(body.Sent(rest.substr(0, size), error_text));
    // The frame pays for the WINDOW_UPDATE frames of the stream and the connection that give its
    // window back, and its bytes for more.
    RefillAllowance(static_cast<int64_t>(size) + 2 * kFrameCost);
    progress_time_ = std::chrono::steady_clock::now();
    rest.remove_prefix(size);
    send_window_ -= static_cast<int64_t>(size);
    stream_send_window_ -= static_cast<int64_t>(size);
    if (end) return Status::Ok();
  }
}

void Http2Connection::LogRequestHeaders(const std::vector<HeaderField>& headers) const {
  if (!log_) return;
  Log(3, "Sending Headers:", "Info");
  for (const HeaderField& field : headers) {
    ByteString line = Concat(field.name, ": ", field.value);
    if (field.name.view() == "authorization" || field.name.view() == "proxy-authorization") {
      MaskAuthorization(field.value, line);
    }
    Log(3, line, "RequestHeaders");
  }
}

namespace {

class MemoryBody final : public Http2Body {
 public:
  MemoryBody(std::string_view data, std::string_view label) : data_(data), label_(label) {}
  Status Next(size_t max, ByteString& piece, bool& last, ByteString& /*error_text*/) override {
    piece.Assign(data_.substr(0, max));
    data_.remove_prefix(piece.size());
    last = data_.empty();
    return Status::Ok();
  }
  std::string_view label() const override { return label_; }

 private:
  std::string_view data_;
  std::string_view label_;
};

}  // namespace

Status Http2Connection::Request(HttpConnection& connection, const std::vector<HeaderField>& headers,
                                std::string_view body, HttpResponseReader& reader,
                                ByteString& error_text, std::string_view body_label) {
  MemoryBody memory(body, body_label);
  return Request(connection, headers, body.empty() ? nullptr : &memory, reader, error_text);
}

Status Http2Connection::Request(HttpConnection& connection, const std::vector<HeaderField>& headers,
                                Http2Body* body, HttpResponseReader& reader,
                                ByteString& error_text) {
  if (!started_) {
    // A new connection: new tables and windows.
    Reset();
    VM_TRY(Start(connection, error_text));
  }
  if (next_stream_ > kMaxWindow) {
    return ConnectionError(connection, 0, "The HTTP/2 streams are used up.", error_text);
  }
  stream_ = next_stream_;
  next_stream_ += 2;
  stream_done_ = false;
  local_ended_ = false;
  remote_ended_ = false;
  stream_reset_ = false;
  stream_heard_ = false;
  stream_send_window_ = peer_initial_window_;
  stream_received_unacknowledged_ = 0;
  const ConnectionSettings& settings = connection.connection_settings();
  request_timeout_ =
      std::chrono::milliseconds(settings.absolute_timeout ? 0 : std::max(settings.timeout_ms, 0));
  progress_time_ = std::chrono::steady_clock::now();

  ByteString block;
  // Credentials and cookies never enter a table that later blocks could probe (RFC 7541 7.1.3).
  ByteString without_indexing("authorization, proxy-authorization, cookie");
  if (!headers_without_indexing_.empty()) {
    without_indexing.Append(", ");
    without_indexing.Append(headers_without_indexing_);
  }
  LogRequestHeaders(headers);
  VM_TRY(CheckSend("PROTOCOL_ERROR: Send Headers Frame with error state {0}.",
                   {"HALFCLOSED_LOCAL", "CLOSED"}, error_text));
  encoder_.Encode(headers, true, without_indexing, block);
  // A block larger than a frame continues in CONTINUATION frames (RFC 9113 6.10).
  ByteString out;
  std::string_view rest = block;
  const size_t piece = peer_max_frame_size_;
  bool first = true;
  do {
    const std::string_view part = rest.substr(0, piece);
    rest.remove_prefix(part.size());
    uint8_t flags = rest.empty() ? kEndHeaders : 0;
    if (first && !body) flags |= kEndStream;
    AppendFrame(first ? kHeaders : kContinuation, flags, stream_, part, out);
    first = false;
  } while (!rest.empty());
  VM_TRY(SendRaw(connection, out, error_text));
  local_ended_ = !body;
  if (body) {
    VM_TRY(SendBody(connection, *body, reader, error_text));
    if (!local_ended_) {
      // The server has answered before the body was all sent (RFC 9113 8.1). The answer stands;
      // the rest of the body is not sent. A RST_STREAM with NO_ERROR that came behind the
      // answer has closed the stream already, and is not answered with another (5.4.2);
      // otherwise our side is closed with CANCEL, so that the stream does not stay half open.
      while (!stream_reset_ && FrameBuffered()) {
        Frame frame;
        VM_TRY(NextFrame(connection, frame, error_text));
        VM_TRY(HandleFrame(connection, frame, reader, error_text));
      }
      if (!stream_reset_) VM_TRY(ResetStream(connection, kCancel, error_text));
    }
  }
  while (!stream_done_) {
    Frame frame;
    VM_TRY(NextFrame(connection, frame, error_text));
    VM_TRY(HandleFrame(connection, frame, reader, error_text));
  }
  return Status::Ok();
}

}  // namespace vellumark
