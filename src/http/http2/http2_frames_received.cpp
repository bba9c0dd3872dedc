#include <algorithm>
#include <array>
#include <optional>

#include "http/errors.h"
#include "http/http2/http2_connection.h"
#include "http/http2/http2_texts.h"
#include "http/http2/http2_wire.h"

namespace vellumark {
namespace {

using namespace http2_wire;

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

Status Http2Connection::CheckSend(std::string_view message,
                                  std::initializer_list<std::string_view> refused,
                                  ByteString& error_text) const {
  const std::string_view state = SendState();
  if (std::find(refused.begin(), refused.end(), state) == refused.end()) return Status::Ok();
  error_text = MessageText(message, state);
  return error::kHttpProtocol;
}

Status Http2Connection::HandleSettings(HttpConnection& connection, const Frame& frame,
                                       ByteString& error_text) {
  if (frame.stream != 0) {
    return ConnectionError(connection, kProtocolError, "SETTINGS on a stream.", error_text);
  }
  if (frame.flags & kAck) {
    if (frame.payload.empty()) {
      if (settings_unacknowledged_ > 0) --settings_unacknowledged_;
      return Status::Ok();
    }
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
    if (id >= 1 && id <= 6) {
      received[static_cast<size_t>(id)] = value;
    }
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
                                          HttpResponseReader* reader, ByteString& error_text) {
  // The fragments of one block are decoded together (RFC 9113 6.10).
  header_block_.Append(fragment);
  if (!end_headers) {
    in_header_block_ = true;
    header_block_ends_stream_ = end_stream;
    return Status::Ok();
  }
  in_header_block_ = false;
  if (end_stream && reader) remote_ended_ = true;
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
  // The block of a stream we reset has kept the table in step, which is all it was for.
  if (!reader) return Status::Ok();
  if (const Status status = reader->FieldsReceived(fields); !status.ok()) {
    // A malformed response is an error of its stream (RFC 9113 8.1.1), not of the connection,
    // whose tables are still in step.
    error_text = reader->error_text();
    stream_done_ = true;
    if (status == error::kHttpProtocol) {
      // A body refused for the length it declares is only not wanted.
      ByteString ignored;
      ResetStream(connection, reader->left_unread() ? kCancel : kProtocolError, ignored).Ignore();
    }
    return status;
  }
  if (end_stream) {
    stream_done_ = true;
    if (const Status status = reader->StreamEnded(); !status.ok()) {
      error_text = reader->error_text();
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

bool Http2Connection::AnswersOurs(const Frame& frame) const {
  if (!(frame.flags & kAck)) return false;
  if (frame.type == kSettings) return settings_unacknowledged_ > 0;
  return frame.type == kPing && pings_unanswered_ > 0;
}

void Http2Connection::RefillAllowance(int64_t units) {
  constexpr int64_t kFull = kFrameBurst * kFrameCost;
  // Time gives back one unit each of these, counted from where the last refill left off, so that
  // frames that come closer together than that lose none of it.
  constexpr int64_t kUnitNanoseconds = 1000000000 / (kFramesPerSecond * kFrameCost);
  const auto now = std::chrono::steady_clock::now();
  const int64_t elapsed =
      std::chrono::duration_cast<std::chrono::nanoseconds>(now - allowance_time_).count();
  const int64_t earned = elapsed / kUnitNanoseconds;
  allowance_time_ += std::chrono::nanoseconds(earned * kUnitNanoseconds);
  frame_allowance_ += units + std::min(earned, kFull);
  if (frame_allowance_ >= kFull) {
    // A full allowance is not saved up beyond, and neither is the time that passes while it is.
    frame_allowance_ = kFull;
    allowance_time_ = now;
  }
}

Http2Connection::CancelledStream* Http2Connection::FindCancelled(uint32_t stream) {
  const auto found =
      std::find_if(cancelled_.begin(), cancelled_.end(),
                   [stream](const CancelledStream& c) { return c.stream == stream; });
  return found == cancelled_.end() ? nullptr : &*found;
}

Status Http2Connection::ChargeFrame(HttpConnection& connection, const Frame& frame,
                                    ByteString& error_text) {
  if (AnswersOurs(frame)) return Status::Ok();
  // The response the frame brings: the data of DATA and the header block of HEADERS and
  // CONTINUATION on the request's open stream, padding not counted. A pad length that does not
  // fit is refused by the handler, and so are header blocks on other streams.
  std::string_view payload = frame.payload;
  const bool open = frame.stream == stream_ && !stream_reset_;
  bool progress = false;
  bool late = false;
  if (frame.type == kData && StripPadding(frame.flags, payload) && !payload.empty()) {
    progress = open && !remote_ended_;
    late = !progress && FindCancelled(frame.stream) != nullptr;
  } else if (frame.type == kHeaders && open && StripPadding(frame.flags, payload)) {
    if (frame.flags & kPriorityFlag) payload.remove_prefix(std::min<size_t>(payload.size(), 5));
    progress = !payload.empty();
  } else if (frame.type == kContinuation && open) {
    progress = !payload.empty();
  }
  if (progress) {
    RefillAllowance(static_cast<int64_t>(payload.size()));
    progress_time_ = std::chrono::steady_clock::now();
    return Status::Ok();
  }
  RefillAllowance(late ? 0 : -kFrameCost);
  if (frame_allowance_ < 0) {
    return ConnectionError(connection, kEnhanceYourCalm,
                           "The HTTP/2 server sent frames that bring no response faster than "
                           "allowed.",
                           error_text);
  }
  // Silence is what the connection's time-out counts; what the peer sends besides the response
  // does not put off the request's.
  if (request_timeout_.count() > 0 &&
      std::chrono::steady_clock::now() - progress_time_ >= request_timeout_) {
    error_text = "Timeout.";
    return error::kTimedOut;
  }
  return Status::Ok();
}

Status Http2Connection::HandleFrame(HttpConnection& connection, const Frame& frame,
                                    HttpResponseReader& reader, ByteString& error_text) {
  if (in_header_block_ && (frame.type != kContinuation || frame.stream != header_block_stream_)) {
    return ConnectionError(connection, kProtocolError, "A header block was interrupted.",
                           error_text);
  }
  // CONTINUATION only goes on a block that a HEADERS frame began (RFC 9113 6.10).
  if (!in_header_block_ && frame.type == kContinuation) {
    return ConnectionError(connection, kProtocolError,
                           "A CONTINUATION frame continues no header block.", error_text);
  }
  VM_TRY(ChargeFrame(connection, frame, error_text));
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
      // Unknown types and PRIORITY are ignored (RFC 9113 4.1, 5.3.2), as far as the allowance of
      // frames that bring no response goes.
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
  if (frame.flags & kAck) {
    if (pings_unanswered_ > 0) --pings_unanswered_;
    return Status::Ok();
  }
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
  stream_reset_ = true;
  const uint32_t code = Read32(frame.payload);
  // A server may answer before the body is all sent, then stop the upload with NO_ERROR
  // (RFC 9113 8.1); the answer stands, as does one that the server ended before its reset.
  if ((code == 0 || remote_ended_) && reader.ended()) return Status::Ok();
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
  // A stream we reset may still bring the header block that was on its way, the response's head
  // or its trailers: it is decoded, so that the table stays in step with the server's (RFC 9113
  // 4.3), and dropped (5.1).
  CancelledStream* cancelled = frame.stream != stream_ ? FindCancelled(frame.stream) : nullptr;
  if (frame.stream != stream_ && !cancelled) {
    // A closed stream was read to its end or reset by the server, so nothing more may come on it
    // (RFC 9113 5.1); the server opens none of its own.
    return ConnectionError(
        connection, kProtocolError,
        StreamState(frame.stream) == std::string_view("CLOSED")
            ? MessageText("PROTOCOL_ERROR: Receive Headers Frame with error state {0}.", "CLOSED")
            : ByteString("Headers on an unknown stream."),
        error_text);
  }
  if (!cancelled) stream_heard_ = true;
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
    header_block_stream_ = frame.stream;
    // After the final response's head, only trailers, which end the stream (RFC 9113 8.1): so
    // a HEADERS frame that brings a little each time cannot go on without end.
    if (!cancelled && reader.head_done() && !end_stream) {
      return ConnectionError(connection, kProtocolError,
                             "The HTTP/2 response has trailers that do not end its stream.",
                             error_text);
    }
  }
  // The block as received is held to the same bound as the list it decodes to, so that
  // CONTINUATION frames without END_HEADERS cannot gather without end.
  if (header_block_.size() + payload.size() > kMaxHeaderListSize) {
    return ConnectionError(connection, kEnhanceYourCalm, "The HTTP/2 header block is too large.",
                           error_text);
  }
  const bool end_headers = frame.flags & kEndHeaders;
  const Status status = HandleHeaderBlock(connection, payload, end_headers, end_stream,
                                          cancelled ? nullptr : &reader, error_text);
  if (status == error::kHttpProtocol && decoder_.list_too_large()) {
    return ConnectionError(connection, kProtocolError,
                           "The HTTP/2 header list is larger than announced.", error_text);
  }
  if (status == error::kHttpProtocol && (cancelled || !stream_done_)) {
    return ConnectionError(connection, kCompressionError, error_text, error_text);
  }
  if (cancelled && end_headers && end_stream) {
    // The server has ended the stream: nothing more comes on it.
    cancelled_.erase(cancelled_.begin() + (cancelled - cancelled_.data()));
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
  // DATA on a stream never opened is a connection error (RFC 9113 5.1).
  if (StreamState(frame.stream) == std::string_view("IDLE")) {
    return ConnectionError(connection, kProtocolError, "PROTOCOL_ERROR", error_text);
  }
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
  if (frame.stream != stream_ || stream_reset_ || remote_ended_) {
    return HandleLateData(connection, frame, error_text);
  }
  stream_heard_ = true;
  // The window counts the whole frame, padding included (RFC 9113 6.9.1); the connection's is
  // never below its initial 65535, which only grows with our first WINDOW_UPDATE.
  const auto size = static_cast<int64_t>(frame.payload.size());
  if (received_unacknowledged_ + size > std::max<int64_t>(local_window_, 65535) ||
      stream_received_unacknowledged_ + size > local_window_) {
    return ConnectionError(connection, kFlowControlError,
                           "The HTTP/2 server sent DATA past the window.", error_text);
  }
  // Counted before the reader takes the data: a frame that ends the request has used the
  // connection's window all the same, which the next request gives back.
  received_unacknowledged_ += size;
  stream_received_unacknowledged_ += size;
  if (frame.flags & kEndStream) remote_ended_ = true;
  if (const Status status = reader.DataReceived(payload); !status.ok()) {
    // Nothing more of the stream is wanted; the peer learns so rather than sending on, and why
    // when the response is malformed (RFC 9113 section 8.1.1).
    error_text = reader.error_text();
    stream_done_ = true;
    ByteString ignored;
    ResetStream(connection, reader.malformed() ? kProtocolError : kCancel, ignored).Ignore();
    return status;
  }
  if (reader.ended() && !(frame.flags & kEndStream)) {
    // The reader took all it wants of a body read past, a followed redirect's.
    stream_done_ = true;
    return ResetStream(connection, kCancel, error_text);
  }
  VM_TRY(AcknowledgeData(connection, !(frame.flags & kEndStream), error_text));
  if (frame.flags & kEndStream) {
    stream_done_ = true;
    if (const Status status = reader.StreamEnded(); !status.ok()) {
      error_text = reader.error_text();
      return status;
    }
  }
  return Status::Ok();
}

Status Http2Connection::HandleLateData(HttpConnection& connection, const Frame& frame,
                                       ByteString& error_text) {
  CancelledStream* cancelled = FindCancelled(frame.stream);
  if (!cancelled) {
    // The peer ended the stream, or reset it: nothing more may come on it (RFC 9113 5.1).
    return ConnectionError(connection, kStreamClosed,
                           "The HTTP/2 server sent DATA on a stream that it had closed.",
                           error_text);
  }
  // DATA that was on its way when we reset the stream: ignored, but within what the stream's
  // window had left and counted against the connection's, which it gives back (RFC 9113 5.1,
  // 6.9).
  const auto size = static_cast<int64_t>(frame.payload.size());
  if (size > cancelled->credit ||
      received_unacknowledged_ + size > std::max<int64_t>(local_window_, 65535)) {
    return ConnectionError(connection, kFlowControlError,
                           "The HTTP/2 server sent DATA past the window.", error_text);
  }
  cancelled->credit -= size;
  if (frame.flags & kEndStream) {
    cancelled_.erase(cancelled_.begin() + (cancelled - cancelled_.data()));
  }
  received_unacknowledged_ += size;
  return AcknowledgeData(connection, false, error_text);
}

}  // namespace vellumark
