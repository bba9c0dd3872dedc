#include "http/http2/http2_connection.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>

#include "http/errors.h"
#include "http/http2/http2_texts.h"
#include "net/authorization_mask.h"

namespace vellumark {
namespace {

constexpr std::string_view kPreface = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n";
constexpr uint32_t kMaxFrameSize = 16384;
constexpr int64_t kMaxWindow = 0x7FFFFFFF;

constexpr uint8_t kEndStream = 0x1, kAck = 0x1, kEndHeaders = 0x4, kPadded = 0x8,
                  kPriorityFlag = 0x20;
// RFC 9113 7.
constexpr uint32_t kProtocolError = 1, kFlowControlError = 3, kFrameSizeError = 6,
                   kCompressionError = 9, kEnhanceYourCalm = 11;
// The header list we announce (SETTINGS_MAX_HEADER_LIST_SIZE, RFC 9113 6.5.2) and hold a response
// to, decoded and also as received: far above what a real server sends, far below what a table
// entry referenced again and again would expand to.
constexpr size_t kMaxHeaderListSize = 262144;
// Acknowledgements and PING answers that wait because the peer does not read.
constexpr size_t kMaxQueuedControlFrames = 1024;
// Frames in a row that carry nothing: DATA without data or END_STREAM, PRIORITY, SETTINGS
// without settings, unknown types. Each costs a frame's work and moves nothing on, so a flood of
// them is ended (RFC 9113 10.5), as the TLS record layer ends one of empty records.
constexpr int kMaxEmptyFrames = 32;
constexpr uint32_t kCancel = 8;

uint32_t Read32(std::string_view data) {
  return static_cast<uint32_t>(static_cast<uint8_t>(data[0])) << 24 |
         static_cast<uint32_t>(static_cast<uint8_t>(data[1])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(data[2])) << 8 | static_cast<uint8_t>(data[3]);
}

void Append32(uint32_t value, ByteString& out) {
  for (int shift = 24; shift >= 0; shift -= 8) out.AppendChar(static_cast<char>(value >> shift));
}

void AppendSetting(uint16_t id, uint32_t value, ByteString& out) {
  out.AppendChar(static_cast<char>(id >> 8));
  out.AppendChar(static_cast<char>(id));
  Append32(value, out);
}

/// The payload without its padding (RFC 9113 6.1), or false when the pad length does not fit.
bool StripPadding(uint8_t flags, std::string_view& payload) {
  if (!(flags & kPadded)) return true;
  if (payload.empty()) return false;
  const size_t pad = static_cast<uint8_t>(payload[0]);
  payload.remove_prefix(1);
  if (pad > payload.size()) return false;
  payload.remove_suffix(pad);
  return true;
}

/// The message with "{0}" and "{1}" filled in.
ByteString MessageText(std::string_view message, std::string_view first,
                       std::string_view second = {}) {
  ByteString text;
  while (!message.empty()) {
    const size_t at = message.find('{');
    if (at == std::string_view::npos || at + 2 >= message.size() || message[at + 2] != '}' ||
        (message[at + 1] != '0' && message[at + 1] != '1')) {
      text.Append(message.substr(0, at == std::string_view::npos ? message.size() : at + 1));
      message.remove_prefix(at == std::string_view::npos ? message.size() : at + 1);
      continue;
    }
    text.Append(message.substr(0, at));
    text.Append(message[at + 1] == '0' ? first : second);
    message.remove_prefix(at + 3);
  }
  return text;
}

ByteString MessageText(std::string_view message, size_t first, size_t second) {
  return MessageText(message, Concat(static_cast<int64_t>(first)).view(),
                     Concat(static_cast<int64_t>(second)).view());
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
  AppendFrame(kSettings, 0, 0, settings, out);
  if (local_window_ > 65535) {
    ByteString increment;
    Append32(static_cast<uint32_t>(local_window_ - 65535), increment);
    AppendFrame(kWindowUpdate, 0, 0, increment, out);
  }
  VM_TRY(SendRaw(connection, out, error_text));
  started_ = true;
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
  return SendRaw(connection, ping, error_text);
}

Status Http2Connection::HandleSettings(HttpConnection& connection, const Frame& frame,
                                       ByteString& error_text) {
  if (frame.stream != 0) {
    return ConnectionError(connection, kProtocolError, "SETTINGS on a stream.", error_text);
  }
  if (frame.flags & kAck) {
    if (frame.payload.empty()) return Status::Ok();
    return ConnectionError(connection, kFrameSizeError,
                           MessageText("FRAME_SIZE_ERROR: Receive Settings Frame with Ack Flags "
                                       "but payloadLen is {0} not 0.",
                                       frame.payload.size(), 0),
                           error_text);
  }
  if (frame.payload.size() % 6 != 0) {
    return ConnectionError(connection, kFrameSizeError, "A SETTINGS frame of a wrong size.",
                           error_text);
  }
  // The parameters of RFC 9113 6.5.2 that the frame carries, for the log.
  std::array<std::optional<uint32_t>, 7> received;
  for (size_t at = 0; at < frame.payload.size(); at += 6) {
    const std::string_view entry = frame.payload.substr(at, 6);
    const int id = static_cast<uint8_t>(entry[0]) << 8 | static_cast<uint8_t>(entry[1]);
    const uint32_t value = Read32(entry.substr(2));
    if (id >= 1 && id <= 6) received[static_cast<size_t>(id)] = value;
    if (id == 0x1) {
      encoder_.SetPeerLimit(value);
    } else if (id == 0x2) {
      // RFC 9113 6.5.2: SETTINGS_ENABLE_PUSH is 0 or 1.
      if (value > 1) {
        return ConnectionError(connection, kProtocolError,
                               "PROTOCOL_ERROR: SETTINGS_ENABLE_PUSH is neither 0 nor 1.",
                               error_text);
      }
    } else if (id == 0x4) {
      if (value > kMaxWindow) {
        return ConnectionError(connection, kFlowControlError, "A window past 2^31-1.", error_text);
      }
      stream_send_window_ += static_cast<int64_t>(value) - peer_initial_window_;
      peer_initial_window_ = value;
    } else if (id == 0x5) {
      if (value < 16384 || value > 16777215) {
        return ConnectionError(connection, kProtocolError, "A frame size out of range.",
                               error_text);
      }
      peer_max_frame_size_ = value;
    }
  }
  static constexpr std::string_view kNames[] = {"",
                                                "HTTP2_SETTINGS_HEADER_TABLE_SIZE",
                                                "HTTP2_SETTINGS_ENABLE_PUSH",
                                                "HTTP2_SETTINGS_MAX_CONCURRENT_STREAMS",
                                                "HTTP2_SETTINGS_INITIAL_WINDOW_SIZE",
                                                "HTTP2_SETTINGS_MAX_FRAME_SIZE",
                                                "HTTP2_SETTINGS_MAX_HEADER_LIST_SIZE"};
  for (size_t id = 1; id < received.size(); ++id) {
    if (!received[id]) continue;
    Log(1,
        Concat("HTTP / 2 Settings frame received. ", kNames[id], " : ",
               static_cast<int32_t>(*received[id]), "."),
        "Info");
  }
  ByteString ack;
  AppendFrame(kSettings, kAck, 0, {}, ack);
  return QueueControl(connection, ack, error_text);
}

Status Http2Connection::HandleHeaderBlock(HttpConnection& connection, std::string_view fragment,
                                          bool end_headers, bool end_stream,
                                          HttpResponseReader& reader, ByteString& error_text) {
  // The fragments of one block are decoded together (RFC 9113 6.10).
  header_block_.Append(fragment);
  if (!end_headers) {
    in_header_block_ = true;
    header_block_ends_stream_ = end_stream;
    return Status::Ok();
  }
  in_header_block_ = false;
  std::vector<HeaderField> fields;
  const Status decoded = decoder_.Decode(header_block_, fields, kMaxHeaderListSize);
  header_block_.Clear();
  if (!decoded.ok()) {
    error_text = "The HTTP/2 header block cannot be decoded.";
    return decoded;
  }
  for (const size_t size : decoder_.size_updates()) {
    Log(1,
        Concat("HTTP/2 Headers frame received. SETTINGS_HEADER_TABLE_SIZE : ",
               static_cast<int64_t>(size), "."),
        "Info");
  }
  if (const Status status = reader.FieldsReceived(fields); !status.ok()) {
    // A malformed response is an error of its stream (RFC 9113 8.1.1), not of the connection,
    // whose tables are still in step.
    error_text = reader.error_text();
    stream_done_ = true;
    if (status == error::kHttpProtocol) {
      ByteString ignored;
      ResetStream(connection, kProtocolError, ignored).Ignore();
    }
    return status;
  }
  if (end_stream) {
    stream_done_ = true;
    if (const Status status = reader.StreamEnded(); !status.ok()) {
      error_text = reader.error_text();
      return status;
    }
  }
  return Status::Ok();
}

Status Http2Connection::HandleGoAway(HttpConnection& connection, const Frame& frame,
                                     ByteString& error_text) {
  if (frame.stream != 0) {
    return ConnectionError(connection, kProtocolError,
                           "PROTOCOL_ERROR: Receive GoAway Frame with StreamIdentifier is not 0.",
                           error_text);
  }
  if (frame.payload.size() < 8) {
    return ConnectionError(connection, kFrameSizeError, "A GOAWAY frame shorter than 8 bytes.",
                           error_text);
  }
  // RFC 9113 6.8: no new stream goes on this connection, but the streams up to the last one
  // named are still answered, so the request goes on.
  const uint32_t last_stream = Read32(frame.payload) & 0x7FFFFFFF;
  // A later GOAWAY may only lower the last stream (RFC 9113 6.8).
  goaway_last_stream_ = going_away_ ? std::min(goaway_last_stream_, last_stream) : last_stream;
  going_away_ = true;
  const uint32_t code = Read32(frame.payload.substr(4));
  if (last_stream != stream_ || code == 0) return Status::Ok();
  const std::string_view debug = frame.payload.substr(8);
  goaway_text_ = Concat("HTTP/2 GOAWAY frame received. (Error: ", Http2Texts::ErrorCodeName(code),
                        "-", debug.empty() ? Http2Texts::ErrorDescription(code) : debug, ")");
  return Status::Ok();
}

bool Http2Connection::CarriesNothing(const Frame& frame) {
  switch (frame.type) {
    case kData: {
      std::string_view payload = frame.payload;
      // Padding alone is nothing; a pad length that does not fit is refused later.
      return !(frame.flags & kEndStream) && StripPadding(frame.flags, payload) && payload.empty();
    }
    case kSettings:
      return frame.payload.empty();
    case kHeaders:
    case kContinuation:
      // An empty fragment that does not end the block only makes the block wait.
      return frame.payload.empty() && !(frame.flags & kEndHeaders);
    case kRstStream:
    case kPushPromise:
    case kPing:
    case kGoAway:
    case kWindowUpdate:
      return false;
    default:
      return true;
  }
}

Status Http2Connection::HandleFrame(HttpConnection& connection, const Frame& frame,
                                    HttpResponseReader& reader, ByteString& error_text) {
  if (in_header_block_ && (frame.type != kContinuation || frame.stream != stream_)) {
    return ConnectionError(connection, kProtocolError, "A header block was interrupted.",
                           error_text);
  }
  if (!CarriesNothing(frame)) {
    empty_frames_ = 0;
  } else if (++empty_frames_ > kMaxEmptyFrames) {
    return ConnectionError(connection, kEnhanceYourCalm,
                           "The HTTP/2 server sent too many frames that carry nothing.",
                           error_text);
  }
  switch (frame.type) {
    case kSettings:
      return HandleSettings(connection, frame, error_text);
    case kPing:
      return HandlePing(connection, frame, error_text);
    case kWindowUpdate:
      return HandleWindowUpdate(connection, frame, error_text);
    case kGoAway:
      return HandleGoAway(connection, frame, error_text);
    case kRstStream:
      return HandleRstStream(connection, frame, reader, error_text);
    case kPushPromise:
      return HandlePushPromise(connection, frame, error_text);
    case kHeaders:
    case kContinuation:
      return HandleHeaders(connection, frame, reader, error_text);
    case kData:
      return HandleData(connection, frame, reader, error_text);
    default:
      // Unknown types and PRIORITY are ignored (RFC 9113 4.1, 5.3.2), as far as the count of
      // frames that carry nothing allows.
      return Status::Ok();
  }
}

Status Http2Connection::HandlePing(HttpConnection& connection, const Frame& frame,
                                   ByteString& error_text) {
  // RFC 9113 6.7.
  if (frame.stream != 0) {
    return ConnectionError(connection, kProtocolError,
                           "PROTOCOL_ERROR: Receive Ping Frame with StreamIdentifier is not 0.",
                           error_text);
  }
  if (frame.payload.size() != 8) {
    return ConnectionError(connection, kFrameSizeError,
                           MessageText("FRAME_SIZE_ERROR: Receive Ping Frame with PadLen {0} "
                                       "differet from Ping Frame PadLen should be {1}.",
                                       frame.payload.size(), 8),
                           error_text);
  }
  if (frame.flags & kAck) return Status::Ok();
  ByteString pong;
  AppendFrame(kPing, kAck, 0, frame.payload, pong);
  return QueueControl(connection, pong, error_text);
}

Status Http2Connection::HandleWindowUpdate(HttpConnection& connection, const Frame& frame,
                                           ByteString& error_text) {
  // RFC 9113 5.1: an idle stream takes no WINDOW_UPDATE; a closed one may, as the peer may have
  // sent it before it saw the end.
  if (frame.stream != 0 && StreamState(frame.stream) == std::string_view("IDLE")) {
    return ConnectionError(
        connection, kProtocolError,
        MessageText("PROTOCOL_ERROR: Receive WindowUpdate Frame with error state {0}.", "IDLE"),
        error_text);
  }
  if (frame.payload.size() != 4) {
    return ConnectionError(connection, kFrameSizeError,
                           MessageText("FRAME_SIZE_ERROR: Receive WindowUpdate Frame with PadLen "
                                       "{0} differet from PadLen should be {1}.",
                                       frame.payload.size(), 4),
                           error_text);
  }
  const int64_t increment = Read32(frame.payload) & 0x7FFFFFFF;
  if (increment == 0) {
    return ConnectionError(connection, kProtocolError,
                           "PROTOCOL_ERROR: Receive WindowUpdata Frame with WindowIncrement is 0.",
                           error_text);
  }
  if (frame.stream != 0 && frame.stream != stream_) return Status::Ok();
  int64_t& window = frame.stream == 0 ? send_window_ : stream_send_window_;
  window += increment;
  if (window > kMaxWindow) {
    return ConnectionError(connection, kFlowControlError, "A window past 2^31-1.", error_text);
  }
  return Status::Ok();
}

Status Http2Connection::HandleRstStream(HttpConnection& connection, const Frame& frame,
                                        HttpResponseReader& reader, ByteString& error_text) {
  // RFC 9113 6.4.
  if (frame.stream == 0) {
    return ConnectionError(connection, kProtocolError,
                           "PROTOCOL_ERROR: Receive RstStream Frame with StreamIdentifier is 0.",
                           error_text);
  }
  if (frame.payload.size() != 4) {
    return ConnectionError(connection, kFrameSizeError,
                           "A RST_STREAM frame whose payload is not 4 bytes.", error_text);
  }
  if (StreamState(frame.stream) == std::string_view("IDLE")) {
    return ConnectionError(
        connection, kProtocolError,
        MessageText("PROTOCOL_ERROR: Receive RstStream Frame with error state {0}.", "IDLE"),
        error_text);
  }
  if (frame.stream != stream_) return Status::Ok();
  stream_heard_ = true;
  stream_done_ = true;
  const uint32_t code = Read32(frame.payload);
  // A server may answer before the body is all sent, then stop the upload with NO_ERROR
  // (RFC 9113 8.1); the answer stands.
  if (code == 0 && reader.ended()) return Status::Ok();
  error_text = MessageText("HTTP/2 Protocol Error: Stream reset. {0} Error code {1}.",
                           Http2Texts::ErrorDescription(code), Http2Texts::ErrorCodeName(code));
  return error::kStreamReset;
}

Status Http2Connection::HandlePushPromise(HttpConnection& connection, const Frame& frame,
                                          ByteString& error_text) {
  // Our SETTINGS turned push off (RFC 9113 8.4), so any promise is a connection error.
  return ConnectionError(
      connection, kProtocolError,
      frame.stream == 0
          ? "PROTOCOL_ERROR: Receive PushPromise Frame with StreamIdentifier is 0."
          : "PROTOCOL_ERROR: Receive PushPromise Frame, but enable accept PushPromise ia false.",
      error_text);
}

Status Http2Connection::HandleHeaders(HttpConnection& connection, const Frame& frame,
                                      HttpResponseReader& reader, ByteString& error_text) {
  if (frame.stream != stream_) {
    // A closed stream was read to its end or reset, so nothing more may come on it (RFC 9113
    // 5.1); the server opens none of its own.
    return ConnectionError(
        connection, kProtocolError,
        StreamState(frame.stream) == std::string_view("CLOSED")
            ? MessageText("PROTOCOL_ERROR: Receive Headers Frame with error state {0}.", "CLOSED")
            : ByteString("Headers on an unknown stream."),
        error_text);
  }
  stream_heard_ = true;
  std::string_view payload = frame.payload;
  bool end_stream = header_block_ends_stream_;
  if (frame.type == kHeaders) {
    if (!StripPadding(frame.flags, payload) ||
        ((frame.flags & kPriorityFlag) && payload.size() < 5)) {
      return ConnectionError(
          connection, kProtocolError,
          "PROTOCOL_ERROR: Receive HeadersFrame have padLength more than dataLength", error_text);
    }
    if (frame.flags & kPriorityFlag) payload.remove_prefix(5);
    end_stream = frame.flags & kEndStream;
  }
  // The block as received is held to the same bound as the list it decodes to, so that
  // CONTINUATION frames without END_HEADERS cannot gather without end.
  if (header_block_.size() + payload.size() > kMaxHeaderListSize) {
    return ConnectionError(connection, kEnhanceYourCalm, "The HTTP/2 header block is too large.",
                           error_text);
  }
  const Status status = HandleHeaderBlock(connection, payload, frame.flags & kEndHeaders,
                                          end_stream, reader, error_text);
  if (status == error::kHttpProtocol && decoder_.list_too_large()) {
    return ConnectionError(connection, kProtocolError,
                           "The HTTP/2 header list is larger than announced.", error_text);
  }
  if (status == error::kHttpProtocol && !stream_done_) {
    return ConnectionError(connection, kCompressionError, error_text, error_text);
  }
  return status;
}

Status Http2Connection::HandleData(HttpConnection& connection, const Frame& frame,
                                   HttpResponseReader& reader, ByteString& error_text) {
  // RFC 9113 6.1.
  if (frame.stream == 0) {
    return ConnectionError(connection, kProtocolError,
                           "PROTOCOL_ERROR: Receive Data Frame with StreamIdentifier is 0.",
                           error_text);
  }
  // DATA on a stream never opened is a connection error (RFC 9113 5.1); on a closed one it is
  // left, as the stream error it would be concerns a stream we are done with.
  if (StreamState(frame.stream) == std::string_view("IDLE")) {
    return ConnectionError(connection, kProtocolError, "PROTOCOL_ERROR", error_text);
  }
  if (frame.stream != stream_) return Status::Ok();
  stream_heard_ = true;
  std::string_view payload = frame.payload;
  if (!StripPadding(frame.flags, payload)) {
    const size_t pad = payload.empty() ? 0 : static_cast<uint8_t>(payload[0]);
    return ConnectionError(
        connection, kProtocolError,
        Concat("PROTOCOL_ERROR: Receive Data Frame with PadLength ", static_cast<int64_t>(pad),
               " more than dataLen ",
               static_cast<int64_t>(payload.size()) - static_cast<int64_t>(pad) - 1, "."),
        error_text);
  }
  // The window counts the whole frame, padding included (RFC 9113 6.9.1); the connection's is
  // never below its initial 65535, which only grows with our first WINDOW_UPDATE.
  const auto size = static_cast<int64_t>(frame.payload.size());
  if (received_unacknowledged_ + size > std::max<int64_t>(local_window_, 65535) ||
      stream_received_unacknowledged_ + size > local_window_) {
    return ConnectionError(connection, kFlowControlError,
                           "The HTTP/2 server sent DATA past the window.", error_text);
  }
  if (const Status status = reader.DataReceived(payload); !status.ok()) {
    // Nothing more of the stream is wanted; the peer learns so rather than sending on.
    error_text = reader.error_text();
    stream_done_ = true;
    ByteString ignored;
    ResetStream(connection, kCancel, ignored).Ignore();
    return status;
  }
  received_unacknowledged_ += size;
  stream_received_unacknowledged_ += size;
  if (reader.ended() && !(frame.flags & kEndStream)) {
    // The reader took all it wants of a body read past, a followed redirect's.
    stream_done_ = true;
    return ResetStream(connection, kCancel, error_text);
  }
  VM_TRY(AcknowledgeData(connection, frame.flags & kEndStream, error_text));
  if (frame.flags & kEndStream) {
    stream_done_ = true;
    if (const Status status = reader.StreamEnded(); !status.ok()) {
      error_text = reader.error_text();
      return status;
    }
  }
  return Status::Ok();
}

Status Http2Connection::ResetStream(HttpConnection& connection, uint32_t code,
                                    ByteString& error_text) {
  ByteString payload;
  Append32(code, payload);
  ByteString out;
  AppendFrame(kRstStream, 0, stream_, payload, out);
  return SendRaw(connection, out, error_text);
}

Status Http2Connection::AcknowledgeData(HttpConnection& connection, bool stream_ended,
                                        ByteString& error_text) {
  // Half the window is given back at a time, so that the peer never waits on it for long.
  ByteString updates;
  if (received_unacknowledged_ >= local_window_ / 2) {
    ByteString increment;
    Append32(static_cast<uint32_t>(received_unacknowledged_), increment);
    AppendFrame(kWindowUpdate, 0, 0, increment, updates);
    received_unacknowledged_ = 0;
  }
  if (stream_received_unacknowledged_ >= local_window_ / 2 && !stream_ended) {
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
    ByteString out;
    AppendFrame(kData, end ? kEndStream : 0, stream_, rest.substr(0, size), out);
    if (!SendRaw(connection, out, error_text).ok()) {
      error_text = Concat("Cannot upload ", body.label(), ": ", error_text);
      return error::kHttpProtocol;
    }
    VM_TRY(body.Sent(rest.substr(0, size), error_text));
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
  stream_heard_ = false;
  stream_send_window_ = peer_initial_window_;
  stream_received_unacknowledged_ = 0;

  ByteString block;
  // Credentials and cookies never enter a table that later blocks could probe (RFC 7541 7.1.3).
  ByteString without_indexing("authorization, proxy-authorization, cookie");
  if (!headers_without_indexing_.empty()) {
    without_indexing.Append(", ");
    without_indexing.Append(headers_without_indexing_);
  }
  LogRequestHeaders(headers);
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
  if (body) VM_TRY(SendBody(connection, *body, reader, error_text));
  while (!stream_done_) {
    Frame frame;
    VM_TRY(NextFrame(connection, frame, error_text));
    VM_TRY(HandleFrame(connection, frame, reader, error_text));
  }
  return Status::Ok();
}

}  // namespace vellumark
