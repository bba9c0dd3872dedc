#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "http/errors.h"
#include "http/http2/http2_connection.h"
#include "http/http_client.h"
#include "support/expect.h"
#include "support/peak_memory.h"

namespace vellumark {
namespace {

std::string Frame(uint8_t type, uint8_t flags, uint32_t stream, const std::string& payload) {
  std::string frame;
  for (const int shift : {16, 8, 0}) frame += static_cast<char>(payload.size() >> shift);
  frame += static_cast<char>(type);
  frame += static_cast<char>(flags);
  for (const int shift : {24, 16, 8, 0}) frame += static_cast<char>(stream >> shift);
  return frame + payload;
}

const std::string kSettings = Frame(4, 0, 0, "");
// ":status: 200" from the static table, then a literal "x-a: 1" with a new name.
const std::string kBlock = std::string(
    "\x88\x00\x03x-a\x01"
    "1",
    8);

// A server whose answer is given in advance; what the client sends is kept.
class Server : public HttpConnection {
 public:
  explicit Server(std::string answer) : answer_(std::move(answer)) {}
  Status Open(const HttpEndpoint&, ByteString&) override { return Status::Ok(); }
  bool IsOpen() const override { return true; }
  Status Send(std::string_view data, ByteString&) override {
    sent += data;
    return Status::Ok();
  }
  Status Receive(ByteString& out, bool& closed, ByteString&) override {
    out.Append(answer_);
    answer_.clear();
    closed = true;
    return Status::Ok();
  }
  void Close() override {}
  void Interrupt() override {}
  std::string sent;

 private:
  std::string answer_;
};

/// A GET of https://h/ on `connection` over `server`, into `reader` started afresh.
Status GetOver(Http2Connection& connection, HttpConnection& server, HttpResponseReader& reader,
               ByteString& error_text) {
  reader.Start({}, nullptr);
  return connection.Request(
      server, {{":method", "GET"}, {":scheme", "https"}, {":authority", "h:443"}, {":path", "/"}},
      {}, reader, error_text);
}

Status Get(const std::string& answer, HttpResponseReader& reader, ByteString& error_text,
           std::string* sent = nullptr) {
  Server server(answer);
  Http2Connection connection;
  const Status status = GetOver(connection, server, reader, error_text);
  if (sent) *sent = server.sent;
  return status;
}

TEST(Http2Frames, GathersAHeaderBlockSplitAtAnyByte) {
  for (size_t split = 0; split <= kBlock.size(); ++split) {
    SCOPED_TRACE(split);
    const std::string answer = kSettings + Frame(1, 0, 1, kBlock.substr(0, split)) +
                               Frame(9, 0, 1, "") + Frame(9, 4, 1, kBlock.substr(split)) +
                               Frame(0, 1, 1, "body");
    HttpResponseReader reader;
    ByteString error_text;
    std::string sent;
    ASSERT_OK(Get(answer, reader, error_text, &sent)) << error_text.view();
    EXPECT_EQ(reader.status_code(), 200);
    EXPECT_EQ(reader.headers().Get("x-a"), "1");
    EXPECT_EQ(reader.data(), "body");
    // The preface, then SETTINGS whose first entry is ENABLE_PUSH 0 (RFC 9113 6.5.2).
    const std::string preface = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n";
    ASSERT_TRUE(sent.starts_with(preface));
    EXPECT_EQ(sent[preface.size() + 3], 4);
    EXPECT_EQ(sent.substr(preface.size() + 9, 6), std::string("\0\x02\0\0\0\0", 6));
  }
}

TEST(Http2Frames, EndsTheConnectionOnFramesItCannotAccept) {
  const struct {
    const char* name;
    std::string answer;
    Status status;
  } kCases[] = {
      {"no SETTINGS first", Frame(6, 0, 0, "12345678"), error::kHttpProtocol},
      {"SETTINGS of 7 bytes", Frame(4, 0, 0, "1234567"), error::kHttpProtocol},
      {"a push", kSettings + Frame(5, 4, 1, std::string("\0\0\0\2", 4) + kBlock),
       error::kHttpProtocol},
      {"a window past 2^31-1", kSettings + Frame(8, 0, 0, "\x7f\xff\xff\xff"),
       error::kHttpProtocol},
      {"a block cut by DATA", kSettings + Frame(1, 0, 1, kBlock) + Frame(0, 1, 1, "x"),
       error::kHttpProtocol},
      {"a block that is not HPACK", kSettings + Frame(1, 5, 1, "\x80"), error::kHttpProtocol},
      {"a frame past 16384 bytes", kSettings + Frame(0, 0, 1, std::string(16385, 'x')),
       error::kHttpProtocol},
      {"a reset", kSettings + Frame(3, 0, 1, std::string("\0\0\0\2", 4)), error::kStreamReset},
      {"a close in mid-frame", kSettings + Frame(1, 4, 1, kBlock).substr(0, 12),
       error::kNotConnected},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    HttpResponseReader reader;
    ByteString error_text;
    EXPECT_EQ(Get(c.answer, reader, error_text), c.status);
    EXPECT_FALSE(reader.complete());
    EXPECT_FALSE(error_text.empty());
  }
  // Frames on the wrong stream or of the wrong size (RFC 9113 6), with the words of each.
  const struct {
    std::string answer;
    Status status;
    const char* text;
  } kTexts[] = {
      {Frame(0, 0, 0, "x"), error::kHttpProtocol,
       "PROTOCOL_ERROR: Receive Data Frame with StreamIdentifier is 0."},
      {Frame(3, 0, 0, std::string(4, '\0')), error::kHttpProtocol,
       "PROTOCOL_ERROR: Receive RstStream Frame with StreamIdentifier is 0."},
      {Frame(5, 4, 0, std::string(4, '\0')), error::kHttpProtocol,
       "PROTOCOL_ERROR: Receive PushPromise Frame with StreamIdentifier is 0."},
      {Frame(6, 0, 1, "12345678"), error::kHttpProtocol,
       "PROTOCOL_ERROR: Receive Ping Frame with StreamIdentifier is not 0."},
      {Frame(6, 0, 0, "1234567"), error::kHttpProtocol,
       "FRAME_SIZE_ERROR: Receive Ping Frame with PadLen 7 differet from Ping Frame PadLen should "
       "be 8."},
      {Frame(8, 0, 0, "123"), error::kHttpProtocol,
       "FRAME_SIZE_ERROR: Receive WindowUpdate Frame with PadLen 3 differet from PadLen should be "
       "4."},
      {Frame(4, 1, 0, "123456"), error::kHttpProtocol,
       "FRAME_SIZE_ERROR: Receive Settings Frame with Ack Flags but payloadLen is 6 not 0."},
      {Frame(3, 0, 1, std::string("\0\0\0\x08", 4)), error::kStreamReset,
       "HTTP/2 Protocol Error: Stream reset. The stream was no longer needed. Error code 0x8 "
       "(CANCEL)."},
      // Frames on streams that were never opened: the request's is 1, the server opens none.
      {Frame(8, 0, 3, std::string("\0\0\0\1", 4)), error::kHttpProtocol,
       "PROTOCOL_ERROR: Receive WindowUpdate Frame with error state IDLE."},
      {Frame(8, 0, 2, "123"), error::kHttpProtocol,
       "PROTOCOL_ERROR: Receive WindowUpdate Frame with error state IDLE."},
      {Frame(3, 0, 5, std::string("\0\0\0\x08", 4)), error::kHttpProtocol,
       "PROTOCOL_ERROR: Receive RstStream Frame with error state IDLE."},
      {Frame(0, 1, 2, "x"), error::kHttpProtocol, "PROTOCOL_ERROR"},
      {Frame(1, 5, 4, kBlock), error::kHttpProtocol, "Headers on an unknown stream."},
      // After the final head only trailers may come, and they end the stream (RFC 9113 8.1).
      {Frame(1, 4, 1, kBlock) + Frame(0, 0, 1, "x") + Frame(1, 4, 1, kBlock), error::kHttpProtocol,
       "The HTTP/2 response has trailers that do not end its stream."},
  };
  for (const auto& c : kTexts) {
    SCOPED_TRACE(c.text);
    HttpResponseReader reader;
    ByteString error_text;
    EXPECT_EQ(Get(kSettings + c.answer, reader, error_text), c.status);
    EXPECT_EQ(error_text, c.text);
  }
}

TEST(Http2Frames, TakesNothingButLateUpdatesOnTheStreamOfAnEarlierRequest) {
  // The first response ends on stream 1; what follows it on that stream comes to the second
  // request, on stream 3 (RFC 9113 5.1).
  const std::string first = kSettings + Frame(1, 4, 1, kBlock) + Frame(0, 1, 1, "one");
  const auto second = [&](const std::string& late, ByteString& error_text) {
    Server server(first + late + Frame(1, 4, 3, kBlock) + Frame(0, 1, 3, "two"));
    Http2Connection connection;
    const std::vector<HeaderField> headers = {
        {":method", "GET"}, {":scheme", "https"}, {":authority", "h:443"}, {":path", "/"}};
    HttpResponseReader reader;
    reader.Start({}, nullptr);
    EXPECT_OK(connection.Request(server, headers, {}, reader, error_text)) << error_text.view();
    reader.Start({}, nullptr);
    const Status status = connection.Request(server, headers, {}, reader, error_text);
    if (status.ok()) {
      EXPECT_EQ(reader.data(), "two");
    }
    return status;
  };
  ByteString error_text;
  EXPECT_OK(second(Frame(8, 0, 1, std::string("\0\0\0\1", 4)), error_text)) << error_text.view();
  EXPECT_OK(second(Frame(3, 0, 1, std::string("\0\0\0\x08", 4)), error_text)) << error_text.view();
  EXPECT_EQ(second(Frame(1, 5, 1, kBlock), error_text), error::kHttpProtocol);
  EXPECT_EQ(error_text, "PROTOCOL_ERROR: Receive Headers Frame with error state CLOSED.");
  // DATA after the stream's END_STREAM is a connection error of type STREAM_CLOSED.
  EXPECT_EQ(second(Frame(0, 0, 1, "late"), error_text), error::kHttpProtocol);
  EXPECT_EQ(error_text, "The HTTP/2 server sent DATA on a stream that it had closed.");
}

// The WINDOW_UPDATE increments that the client sent on `stream` from the frame at `from` on, in
// order.
std::vector<uint32_t> WindowUpdates(const std::string& sent, uint32_t stream, size_t from) {
  std::vector<uint32_t> increments;
  for (size_t at = from; at + 9 <= sent.size();) {
    const auto byte = [&](size_t i) {
      return static_cast<uint32_t>(static_cast<uint8_t>(sent[i]));
    };
    const size_t length = byte(at) << 16 | byte(at + 1) << 8 | byte(at + 2);
    const uint32_t on = byte(at + 5) << 24 | byte(at + 6) << 16 | byte(at + 7) << 8 | byte(at + 8);
    if (sent[at + 3] == 8 && length == 4 && on == stream) {
      increments.push_back(byte(at + 9) << 24 | byte(at + 10) << 16 | byte(at + 11) << 8 |
                           byte(at + 12));
    }
    at += 9 + length;
  }
  return increments;
}

TEST(Http2Frames, TakesTheDataOfAStreamItCancelledWithinTheWindowItHadGiven) {
  // The first response is cut by the bound on its data, 64 KiB past it, in its fifth frame: the
  // stream is reset, but what the server had sent meanwhile arrives under the second request. It
  // counts against the connection's window, which the client gives back, and no more may come
  // than the stream's window had left (RFC 9113 5.1, 6.9).
  const std::string reset = Frame(3, 0, 1, std::string("\0\0\0\x08", 4));
  const auto frames = [](int count, uint8_t last_flags = 0, size_t last = 16384) {
    std::string out;
    for (int i = 0; i < count; ++i) {
      out += Frame(0, i + 1 == count ? last_flags : 0, 1,
                   std::string(i + 1 == count ? last : 16384, 'l'));
    }
    return out;
  };
  const struct {
    const char* name;
    int64_t window;
    std::string late;
    Status status;
    const char* text;
    std::vector<uint32_t> increments;  // on the connection, under the second request
  } kCases[] = {
      // Half the window is given back once used, the first response's 80 KiB with it.
      {"1.5 MiB in flight", 2097152, frames(99), Status::Ok(), "", {1048576}},
      // A window of 100,000: the first four frames were given back, so 83,616 bytes are left.
      {"the stream's window to its end", 100000, frames(6, 1, 1696), Status::Ok(), "", {65536}},
      {"a byte past the stream's window",
       100000,
       frames(6, 0, 1696) + Frame(0, 0, 1, "l"),
       error::kHttpProtocol,
       "The HTTP/2 server sent DATA past the window.",
       {65536}},
      {"DATA past the stream's end",
       100000,
       Frame(0, 1, 1, "l") + Frame(0, 0, 1, "l"),
       error::kHttpProtocol,
       "The HTTP/2 server sent DATA on a stream that it had closed.",
       {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Server server(kSettings + Frame(1, 4, 1, kBlock) + frames(5) + c.late + Frame(1, 4, 3, kBlock) +
                  Frame(0, 1, 3, "two"));
    Http2Connection connection;
    ASSERT_OK(connection.SetLocalWindowSize(c.window));
    const std::vector<HeaderField> headers = {
        {":method", "GET"}, {":scheme", "https"}, {":authority", "h:443"}, {":path", "/"}};
    HttpResponseReader reader;
    reader.Start({.max_data = 100}, nullptr);
    ByteString error_text;
    EXPECT_EQ(connection.Request(server, headers, {}, reader, error_text), error::kHttpProtocol);
    EXPECT_TRUE(server.sent.ends_with(reset));
    const size_t before = server.sent.size();
    reader.Start({}, nullptr);
    EXPECT_EQ(connection.Request(server, headers, {}, reader, error_text), c.status);
    if (c.status.ok()) {
      EXPECT_EQ(reader.data(), "two");
    } else {
      EXPECT_EQ(error_text, c.text);
    }
    EXPECT_EQ(WindowUpdates(server.sent, 0, before), c.increments);
    EXPECT_EQ(WindowUpdates(server.sent, 1, before), std::vector<uint32_t>{});
  }
}

// The error code of the GOAWAY that the client sent, or -1 without one.
int GoAwayCode(const std::string& sent) {
  for (size_t at = 24; at + 9 <= sent.size();) {
    const size_t length = static_cast<uint8_t>(sent[at]) << 16 |
                          static_cast<uint8_t>(sent[at + 1]) << 8 |
                          static_cast<uint8_t>(sent[at + 2]);
    if (sent[at + 3] == 7 && length == 8 && at + 17 <= sent.size()) {
      return static_cast<uint8_t>(sent[at + 16]);
    }
    at += 9 + length;
  }
  return -1;
}

TEST(Http2Frames, EndsTheConnectionOnAResetThatIsNotFourBytes) {
  // RFC 9113 6.4: a connection error of type FRAME_SIZE_ERROR (6), on the open stream or not.
  for (const auto& [stream, payload] : {std::pair{1, std::string()},
                                        {1, std::string(3, '\0')},
                                        {1, std::string("\0\0\0\x08\0", 5)},
                                        {3, std::string(5, '\0')}}) {
    SCOPED_TRACE(std::to_string(stream) + " " + std::to_string(payload.size()));
    Server server(kSettings + Frame(1, 4, 1, kBlock) + Frame(3, 0, stream, payload));
    Http2Connection connection;
    HttpResponseReader reader;
    ByteString error_text;
    EXPECT_EQ(GetOver(connection, server, reader, error_text), error::kHttpProtocol);
    EXPECT_EQ(error_text, "A RST_STREAM frame whose payload is not 4 bytes.");
    EXPECT_EQ(GoAwayCode(server.sent), 6);
  }
}

TEST(Http2Frames, HoldsAHostileServerToItsBounds) {
  // A 4000-byte entry in the dynamic table, then references to it (index 62): each one byte that
  // decodes to 4 KB.
  const std::string big = std::string("\x88\x40\x05x-big\x7f\xa1\x1e", 11) + std::string(4000, 'v');
  const std::string refs(16000, '\xbe');
  std::string continuations;
  for (int i = 0; i < 20; ++i) continuations += Frame(9, 0, 1, std::string(16384, '\x88'));
  const struct {
    const char* name;
    std::string answer;
    int64_t window;
    const char* text;
    int goaway;
  } kCases[] = {
      // 16000 references would decode to 64 MB; the list stops at what SETTINGS announced.
      {"references past the header list", Frame(1, 0, 1, big) + Frame(9, 4, 1, refs), 2097152,
       "The HTTP/2 header list is larger than announced.", 1},
      {"CONTINUATION without END_HEADERS", Frame(1, 0, 1, kBlock) + continuations, 2097152,
       "The HTTP/2 header block is too large.", 11},
      // RFC 9113 6.9.1: one byte past the stream's window.
      {"DATA past the window", Frame(1, 4, 1, kBlock) + Frame(0, 1, 1, std::string(1001, 'd')),
       1000, "The HTTP/2 server sent DATA past the window.", 3},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Server server(kSettings + c.answer);
    Http2Connection connection;
    ASSERT_OK(connection.SetLocalWindowSize(c.window));
    HttpResponseReader reader;
    ByteString error_text;
    EXPECT_EQ(GetOver(connection, server, reader, error_text), error::kHttpProtocol);
    EXPECT_EQ(error_text, c.text);
    EXPECT_EQ(GoAwayCode(server.sent), c.goaway);
    // The bound is announced: SETTINGS_MAX_HEADER_LIST_SIZE of 262144 (RFC 9113 6.5.2).
    EXPECT_NE(server.sent.find(std::string("\0\x06\0\x04\0\0", 6)), std::string::npos);
  }
  // The same block within the bound, and DATA that fills the window exactly, are taken.
  for (const auto& answer :
       {Frame(1, 0, 1, big) + Frame(9, 4, 1, refs.substr(0, 60)) + Frame(0, 1, 1, "ok"),
        Frame(1, 4, 1, kBlock) + Frame(0, 1, 1, std::string(1000, 'd'))}) {
    Server server(kSettings + answer);
    Http2Connection connection;
    ASSERT_OK(connection.SetLocalWindowSize(1000));
    HttpResponseReader reader;
    ByteString error_text;
    ASSERT_OK(GetOver(connection, server, reader, error_text)) << error_text.view();
    EXPECT_TRUE(reader.complete());
  }
}

TEST(Http2Frames, CancelsTheStreamOfARedirectWhoseBodyGoesOn) {
  // ":status: 302" and "location: /b" as literals with indexed names (RFC 7541 6.2.2), then five
  // frames of body, 80 KiB, and no end of the stream.
  const std::string block = std::string(
      "\x08\x03"
      "302"
      "\x0f\x1f\x02/b",
      10);
  std::string answer = kSettings + Frame(1, 4, 1, block);
  for (int i = 0; i < 5; ++i) answer += Frame(0, 0, 1, std::string(16384, 'x'));
  Server server(answer);
  Http2Connection connection;
  HttpResponseReader reader;
  reader.Start({.follow_redirects = true}, nullptr);
  ByteString error_text;
  ASSERT_OK(connection.Request(
      server, {{":method", "GET"}, {":scheme", "https"}, {":authority", "h:443"}, {":path", "/"}},
      {}, reader, error_text))
      << error_text.view();
  EXPECT_TRUE(reader.ended());
  EXPECT_EQ(reader.redirect_location(), "/b");
  // RST_STREAM of CANCEL (RFC 9113 6.4, 7) on stream 1.
  EXPECT_TRUE(server.sent.ends_with(Frame(3, 0, 1, std::string("\0\0\0\x08", 4))));
}

TEST(Http2Frames, ResetsAMalformedResponseOnlyWhileItsStreamIsOpen) {
  // ":status" twice is malformed (RFC 9113 8.3.2): a stream error, which RST_STREAM tells the
  // server, unless the response ended the stream that our GET had ended: a closed stream takes
  // no frame (RFC 9113 5.1).
  const std::string two_status = std::string("\x88\x8d", 2);
  const std::string reset = Frame(3, 0, 1, std::string("\0\0\0\x01", 4));
  for (const bool ends_stream : {false, true}) {
    SCOPED_TRACE(ends_stream ? "the response ends the stream" : "the stream stays open");
    HttpResponseReader reader;
    ByteString error_text;
    std::string sent;
    const uint8_t flags = ends_stream ? 5 : 4;
    EXPECT_EQ(Get(kSettings + Frame(1, flags, 1, two_status), reader, error_text, &sent),
              error::kHttpProtocol);
    EXPECT_EQ(error_text, "The HTTP/2 response has more than one status.");
    EXPECT_EQ(sent.find(reset) != std::string::npos, !ends_stream);
  }
}

TEST(Http2Frames, EndsAFloodFromAServerThatDoesNotRead) {
  // The server sends without reading: nothing the client sends goes out.
  class Deaf : public Server {
   public:
    using Server::Server;
    Status SendNow(std::string_view, size_t& sent, ByteString&) override {
      sent = 0;
      return Status::Ok();
    }
  };
  // Each SETTINGS changes a value, so that each is owed an acknowledgement, and is followed by
  // enough of the response to pay for it: only the answers that wait end the connection.
  std::string settings = Frame(1, 4, 1, kBlock);
  for (int i = 0; i < 2000; ++i) {
    settings +=
        Frame(4, 0, 0, std::string("\x00\x03\x00\x00\x00", 5) + static_cast<char>(100 + i % 2)) +
        Frame(0, 0, 1, std::string(128, 'd'));
  }
  Deaf server(kSettings + settings);
  Http2Connection connection;
  HttpResponseReader reader;
  ByteString error_text;
  EXPECT_EQ(GetOver(connection, server, reader, error_text), error::kHttpProtocol);
  EXPECT_EQ(error_text, "The HTTP/2 server does not read the answers to its frames.");
}

TEST(Http2Frames, EndsAFloodOfFramesThatBringNoResponseWhateverTheyChange) {
  // Each is answered, and read, but brings none of the response, or a byte of it: once the
  // allowance of 100 such frames is spent, the connection ends with GOAWAY and ENHANCE_YOUR_CALM
  // (RFC 9113 10.5) on the request's stream, 1. What time gives back while the frames are read
  // here is a frame each 100 ms.
  const std::string calm = Frame(7, 0, 0, std::string("\x00\x00\x00\x01\x00\x00\x00\x0b", 8));
  const std::string ping = Frame(6, 0, 0, "12345678");
  const std::string pong = Frame(6, 1, 0, "12345678");
  const std::string ack = Frame(4, 1, 0, "");
  const auto window = [](int value) {
    return Frame(4, 0, 0,
                 std::string("\x00\x04\x00\x00", 4) + static_cast<char>(value >> 8) +
                     static_cast<char>(value));
  };
  const struct {
    const char* name;
    std::string unit;
    std::string answer;
    size_t answered;  // frames of the allowance that ask for the answer
  } kCases[] = {
      {"PING", ping, pong, 100},
      {"SETTINGS of the same value", window(100), ack, 100},
      {"SETTINGS of a new value each time", window(100) + window(101), ack, 100},
      {"PING and WINDOW_UPDATE", ping + Frame(8, 0, 0, std::string("\x00\x00\x00\x01", 4)), pong,
       50},
      // A byte of DATA costs nothing, and gives one unit back of the 64 that a PING costs.
      {"PING and a byte of DATA", ping + Frame(0, 0, 1, "x"), pong, 101},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string flood;
    for (int i = 0; i < 2000; ++i) flood += c.unit;
    HttpResponseReader reader;
    ByteString error_text;
    std::string sent;
    EXPECT_EQ(Get(kSettings + Frame(1, 4, 1, kBlock) + flood + Frame(0, 1, 1, ""), reader,
                  error_text, &sent),
              error::kHttpProtocol);
    EXPECT_EQ(error_text,
              "The HTTP/2 server sent frames that bring no response faster than allowed.");
    size_t answers = 0;
    for (size_t at = sent.find(c.answer); at != std::string::npos;
         at = sent.find(c.answer, at + 1)) {
      ++answers;
    }
    // SETTINGS has one acknowledgement more, of the preface's, which the allowance does not pay.
    const size_t preface = c.answer == ack ? 1 : 0;
    EXPECT_GE(answers, c.answered + preface - 1);
    EXPECT_LE(answers, c.answered + preface + 5);
    EXPECT_TRUE(sent.ends_with(calm));
  }
  // Frames that bring some of the response cost nothing, however small, and padding is not data;
  // a PING beside DATA of 128 bytes, which pays for it, is answered however many there are.
  const struct {
    const char* name;
    std::string unit;
    size_t data;
  } kHonest[] = {
      {"PING and DATA of 128 bytes", ping + Frame(0, 0, 1, std::string(128, 'd')), 128},
      {"DATA of a byte", Frame(0, 0, 1, "d"), 1},
      {"DATA of a byte padded by 200",
       Frame(0, 8, 1,
             "\xc8"
             "d" +
                 std::string(200, '\0')),
       1},
  };
  for (const auto& c : kHonest) {
    SCOPED_TRACE(c.name);
    std::string steady = Frame(1, 4, 1, kBlock);
    for (int i = 0; i < 2000; ++i) steady += c.unit;
    HttpResponseReader reader;
    ByteString error_text;
    ASSERT_OK(Get(kSettings + steady + Frame(0, 1, 1, ""), reader, error_text))
        << error_text.view();
    EXPECT_EQ(reader.data().size(), 2000u * c.data);
  }
}

TEST(Http2Frames, GivesTheAllowanceBackWithTime) {
  // 95 PINGs leave 5 frames of the allowance; 1.5 s give back 15, enough for 15 more, which
  // without the time would end the connection.
  class Pausing : public Server {
   public:
    using Server::Server;
    Status Receive(ByteString& out, bool& closed, ByteString& error_text) override {
      if (++calls == 1) {
        std::string first = kSettings + Frame(1, 4, 1, kBlock);
        for (int i = 0; i < 95; ++i) first += Frame(6, 0, 0, "12345678");
        out.Append(first);
        return Status::Ok();
      }
      if (calls == 2) std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      return Server::Receive(out, closed, error_text);
    }
    int calls = 0;
  };
  std::string rest;
  for (int i = 0; i < 15; ++i) rest += Frame(6, 0, 0, "12345678");
  Pausing server(rest + Frame(0, 1, 1, "body"));
  Http2Connection connection;
  HttpResponseReader reader;
  ByteString error_text;
  ASSERT_OK(GetOver(connection, server, reader, error_text)) << error_text.view();
  EXPECT_EQ(reader.data(), "body");
}

TEST(Http2Frames, StaysWithinItsMemoryBoundUnderEndlessFloods) {
  // A server that reads nothing and repeats its unit without end (256 MiB at most, then it closes).
  class Flood : public HttpConnection {
   public:
    Flood(std::string start, const std::string& unit) : start_(std::move(start)) {
      while (chunk_.size() < 65536) chunk_ += unit;
    }
    Status Open(const HttpEndpoint&, ByteString&) override { return Status::Ok(); }
    bool IsOpen() const override { return true; }
    Status Send(std::string_view, ByteString&) override { return Status::Ok(); }
    Status SendNow(std::string_view, size_t& sent, ByteString&) override {
      sent = 0;
      return Status::Ok();
    }
    Status Receive(ByteString& out, bool& closed, ByteString&) override {
      out.Append(start_);
      start_.clear();
      out.Append(chunk_);
      given_ += chunk_.size();
      closed = given_ >= (size_t{256} << 20);
      return Status::Ok();
    }
    void Close() override {}
    void Interrupt() override {}

   private:
    std::string start_;
    std::string chunk_;
    size_t given_ = 0;
  };
  // A 4000-byte entry in the dynamic table; each further byte 0xbe decodes to 4 KB of it.
  const std::string big = std::string("\x88\x40\x05x-big\x7f\xa1\x1e", 11) + std::string(4000, 'v');
  const struct {
    const char* name;
    std::string start;
    std::string unit;
  } kCases[] = {
      {"pings", kSettings, Frame(6, 0, 0, "12345678")},
      {"settings", kSettings, Frame(4, 0, 0, "")},
      {"continuation", kSettings + Frame(1, 0, 1, kBlock),
       Frame(9, 0, 1, std::string(16384, '\x88'))},
      // 63 such frames would decode to 4 GB.
      {"references", kSettings + Frame(1, 0, 1, big), Frame(9, 0, 1, std::string(16384, '\xbe'))},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Flood server(c.start, c.unit);
    Http2Connection connection;
    HttpResponseReader reader;
    ByteString error_text;
    const test::PeakGrowth growth;
    EXPECT_EQ(GetOver(connection, server, reader, error_text), error::kHttpProtocol);
    test::ExpectHostileGrowthBounded(growth, c.name);
  }
}

TEST(Http2Frames, PingsAfterAQuietInterval) {
  // The answer comes after a wait with nothing in it; before the next wait a PING goes out.
  class Slow : public Server {
   public:
    using Server::Server;
    Status Receive(ByteString& out, bool& closed, ByteString& error_text) override {
      if (++calls == 2) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1100));
        return Status::Ok();
      }
      if (calls == 1) {
        out.Append(kSettings);
        return Status::Ok();
      }
      return Server::Receive(out, closed, error_text);
    }
    int calls = 0;
  };
  for (const int interval : {0, 1}) {
    SCOPED_TRACE(interval);
    Slow server(Frame(1, 5, 1, kBlock));
    Http2Connection connection;
    connection.set_keepalive_interval(interval);
    HttpResponseReader reader;
    ByteString error_text;
    ASSERT_OK(GetOver(connection, server, reader, error_text));
    const size_t ping = server.sent.find(std::string("\0\0\x08\x06\0\0\0\0\0", 9));
    EXPECT_EQ(ping != std::string::npos, interval == 1);
    if (ping != std::string::npos) {
      const std::string data = server.sent.substr(ping + 9, 8);
      EXPECT_EQ(data.find_first_not_of("0123456789ABCDEF"), std::string::npos) << data;
    }
  }
}

TEST(Http2Frames, NamesTheBodyWhoseUploadFailed) {
  class Refusing : public Server {
   public:
    using Server::Server;
    Status Send(std::string_view data, ByteString& error_text) override {
      // The preface and the request's HEADERS go out; the DATA does not.
      if (data.size() > 9 && data[3] == 0) {
        error_text = "Connection reset.";
        return Status(104);
      }
      return Server::Send(data, error_text);
    }
  };
  Refusing server(kSettings);
  Http2Connection connection;
  HttpResponseReader reader;
  reader.Start({}, nullptr);
  ByteString error_text;
  EXPECT_EQ(
      connection.Request(
          server,
          {{":method", "POST"}, {":scheme", "https"}, {":authority", "h:443"}, {":path", "/"}},
          "body", reader, error_text, "AttachedFile"),
      error::kHttpProtocol);
  EXPECT_EQ(error_text, "Cannot upload AttachedFile: Connection reset.");
}

}  // namespace
}  // namespace vellumark

namespace vellumark {
namespace {

TEST(Http2Frames, TakesAGoAwayWithoutFailingTheRequest) {
  // RFC 9113 6.8: the streams up to the last one named are still answered. Only an error for the
  // request's own stream is worth a log line.
  const auto goaway = [](uint32_t last, uint32_t code, const std::string& debug) {
    std::string payload;
    for (const uint32_t word : {last, code}) {
      for (int shift = 24; shift >= 0; shift -= 8) payload += static_cast<char>(word >> shift);
    }
    return Frame(7, 0, 0, payload + debug);
  };
  const struct {
    const char* name;
    std::string frame;
    const char* log;
  } kCases[] = {
      {"an error for our stream", goaway(1, 2, ""),
       "HTTP/2 GOAWAY frame received. (Error: 0x2 (INTERNAL_ERROR)-The endpoint encountered an "
       "unexpected internal error.)"},
      {"an error with debug data", goaway(1, 11, "slow down"),
       "HTTP/2 GOAWAY frame received. (Error: 0xb (ENHANCE_YOUR_CALM)-slow down)"},
      {"a graceful close", goaway(1, 0, ""), ""},
      {"an error for another stream", goaway(3, 1, ""), ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Server server(kSettings + c.frame + Frame(1, 4, 1, kBlock) + Frame(0, 1, 1, "ok"));
    Http2Connection connection;
    HttpResponseReader reader;
    ByteString error_text;
    ASSERT_OK(GetOver(connection, server, reader, error_text)) << error_text.view();
    EXPECT_EQ(reader.data(), "ok");
    EXPECT_TRUE(connection.going_away());
    EXPECT_EQ(connection.TakeGoAwayText(), c.log);
  }
  // On a stream, or too short, it is the server's error.
  for (const std::string& bad : {Frame(7, 0, 1, std::string(8, '\0')), Frame(7, 0, 0, "1234")}) {
    HttpResponseReader reader;
    ByteString error_text;
    EXPECT_EQ(Get(kSettings + bad, reader, error_text), error::kHttpProtocol);
  }
}

}  // namespace
}  // namespace vellumark

namespace vellumark {
namespace {

std::string GoAway(uint32_t last, uint32_t code) {
  std::string payload;
  for (const uint32_t word : {last, code}) {
    for (int shift = 24; shift >= 0; shift -= 8) payload += static_cast<char>(word >> shift);
  }
  return Frame(7, 0, 0, payload);
}

// Connections that each answer their reads in turn, h2 agreed by ALPN; a connection ends once its
// answers are given. What each connection was sent is kept.
class Connections : public HttpConnection {
 public:
  std::vector<std::vector<std::string>> answers;
  std::vector<std::string> sent;

  Status Open(const HttpEndpoint&, ByteString& error_text) override {
    if (sent.size() == answers.size()) {
      error_text = "Connection refused.";
      return Status(111);
    }
    sent.emplace_back();
    read_ = 0;
    open_ = true;
    return Status::Ok();
  }
  bool IsOpen() const override { return open_; }
  std::string_view alpn() const override { return "h2"; }
  Status Send(std::string_view data, ByteString&) override {
    sent.back() += data;
    return Status::Ok();
  }
  Status Receive(ByteString& out, bool& closed, ByteString&) override {
    const std::vector<std::string>& mine = answers.at(sent.size() - 1);
    if (read_ < mine.size()) out.Append(mine[read_++]);
    closed = read_ == mine.size();
    if (closed) open_ = false;
    return Status::Ok();
  }
  void Close() override { open_ = false; }
  void Interrupt() override {}

 private:
  size_t read_ = 0;
  bool open_ = false;
};

TEST(Http2Client, SendsAgainOnANewConnectionWhatAClosingServerNeverTook) {
  const std::string first = kSettings + Frame(1, 4, 1, kBlock) + Frame(0, 1, 1, "one");
  const struct {
    const char* name;
    int action;
    std::string end;
    bool sent_again;
  } kCases[] = {
      // RFC 9113 6.8: streams above the last one named were not processed, whatever the method.
      {"GOAWAY before a GET", 1, GoAway(1, 0), true},
      {"GOAWAY before a POST", 2, GoAway(1, 0), true},
      // A close that leaves the request unanswered: only a request that is harmless twice.
      {"a close under a GET", 1, "", true},
      {"a close under a POST", 2, "", false},
      // The server took the stream and then failed it: that is its answer.
      {"a reset of the stream", 1, Frame(3, 0, 3, std::string("\0\0\0\x02", 4)), false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto owned = std::make_unique<Connections>();
    Connections& connections = *owned;
    connections.answers = {{first, c.end},
                           {kSettings + Frame(1, 4, 1, kBlock) + Frame(0, 1, 1, "two")}};
    HttpClient client(std::move(owned));
    client.request().http_version = "2.0";
    client.request().keep_alive = true;
    ASSERT_OK(client.Get("https://h.example/"));
    EXPECT_EQ(client.transferred_data(), "one");
    client.SetPostData("body");
    ASSERT_OK(client.SetUrl("https://h.example/", false));
    // The ready Cookie value belongs to the request, so it goes again with it.
    client.request().http_cookies = "sid=once";
    const Status status = client.SetAction(c.action);
    if (c.sent_again) {
      ASSERT_OK(status) << client.last_error_text().view();
      EXPECT_EQ(client.transferred_data(), "two");
      EXPECT_EQ(connections.sent.size(), 2u);
      EXPECT_NE(client.sent_headers().view().find("\r\ncookie: sid=once\r\n"),
                std::string_view::npos)
          << client.sent_headers().view();
    } else {
      EXPECT_FALSE(status.ok());
      EXPECT_EQ(connections.sent.size(), 1u);
    }
  }
}

TEST(Http2Client, KeepsTheConnectionOfAFailedRequestOnlyWhenAskedAndStillSound) {
  // The server resets the stream of the first request; the second goes on the same connection
  // only with KeepAlive on.
  const std::string reset = Frame(3, 0, 1, std::string("\0\0\0\x02", 4));
  const struct {
    const char* name;
    bool keep_alive;
    std::string first;
    size_t connections;
  } kCases[] = {
      {"a reset with KeepAlive", true, kSettings + Frame(1, 4, 1, kBlock) + reset, 1},
      {"a reset without KeepAlive", false, kSettings + Frame(1, 4, 1, kBlock) + reset, 2},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto owned = std::make_unique<Connections>();
    Connections& connections = *owned;
    const std::string two = Frame(1, 4, c.connections == 1 ? 3 : 1, kBlock) +
                            Frame(0, 1, c.connections == 1 ? 3 : 1, "two");
    connections.answers = {{c.first, c.connections == 1 ? two : ""}, {kSettings + two}};
    HttpClient client(std::move(owned));
    client.request().http_version = "2.0";
    client.request().keep_alive = c.keep_alive;
    EXPECT_FALSE(client.Get("https://h.example/").ok());
    EXPECT_EQ(connections.IsOpen(), c.connections == 1);
    ASSERT_OK(client.Get("https://h.example/")) << client.last_error_text().view();
    EXPECT_EQ(client.transferred_data(), "two");
    EXPECT_EQ(connections.sent.size(), c.connections);
  }
}

TEST(Http2Client, RaisesUploadEventsForNoBodyOnlyWhenAsked) {
  // RFC 9113 has no body for these; the events of direction 0 follow AlwaysFireStartTransfer, for
  // the verbs that carry one.
  struct Events : HttpEventListener {
    Status FireStartTransfer(int direction) override {
      if (direction == 0) seen += "start ";
      return Status::Ok();
    }
    Status FireEndTransfer(int direction) override {
      if (direction == 0) seen += "end ";
      return Status::Ok();
    }
    std::string seen;
  };
  const struct {
    int action;
    bool always;
    const char* seen;
  } kCases[] = {{2, true, "start end "}, {2, false, ""}, {1, true, ""}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.action) + (c.always ? " always" : ""));
    auto owned = std::make_unique<Connections>();
    owned->answers = {{kSettings + Frame(1, 4, 1, kBlock) + Frame(0, 1, 1, "ok")}};
    Events events;
    HttpClient client(std::move(owned), &events);
    client.request().http_version = "2.0";
    client.switches().always_fire_start_transfer = c.always;
    ASSERT_OK(client.SetUrl("https://h.example/", false));
    ASSERT_OK(client.SetAction(c.action));
    EXPECT_EQ(events.seen, c.seen);
  }
}

// The type and flags of each frame that the client sent after its preface.
std::vector<std::pair<int, int>> FramesSent(const std::string& sent) {
  std::vector<std::pair<int, int>> frames;
  for (size_t at = 24; at + 9 <= sent.size();) {
    const size_t length = static_cast<uint8_t>(sent[at]) << 16 |
                          static_cast<uint8_t>(sent[at + 1]) << 8 |
                          static_cast<uint8_t>(sent[at + 2]);
    frames.emplace_back(static_cast<uint8_t>(sent[at + 3]), static_cast<uint8_t>(sent[at + 4]));
    at += 9 + length;
  }
  return frames;
}

TEST(Http2Client, SendsTheBodyOnlyForAVerbThatCarriesOneWhenItIsNotHeldBack) {
  const struct {
    const char* name;
    int action;
    HttpAuthScheme scheme;
    bool data;
  } kCases[] = {
      {"a POST", 2, HttpAuthScheme::kBasic, true},
      {"a GET after a POST's body was set", 1, HttpAuthScheme::kBasic, false},
      // The body waits for the leg that answers the server's challenge.
      {"a POST before NTLM's challenge", 2, HttpAuthScheme::kNtlm, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto owned = std::make_unique<Connections>();
    Connections& connections = *owned;
    connections.answers = {{kSettings + Frame(1, 4, 1, kBlock) + Frame(0, 1, 1, "ok")}};
    HttpClient client(std::move(owned));
    client.request().http_version = "2.0";
    client.SetAuthScheme(c.scheme);
    client.SetPostData("body");
    ASSERT_OK(client.SetUrl("https://h.example/", false));
    client.SetAction(c.action).Ignore();
    const auto frames = FramesSent(connections.sent.at(0));
    const auto headers = std::find_if(frames.begin(), frames.end(),
                                      [](const auto& frame) { return frame.first == 1; });
    ASSERT_NE(headers, frames.end());
    const bool data = std::any_of(frames.begin(), frames.end(),
                                  [](const auto& frame) { return frame.first == 0; });
    EXPECT_EQ(data, c.data);
    // END_STREAM on HEADERS exactly when no DATA follows.
    EXPECT_EQ((headers->second & 1) != 0, !c.data);
  }
}

}  // namespace
}  // namespace vellumark
