#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "http/errors.h"
#include "http/http_client.h"
#include "http/socket_connection.h"
#include "support/expect.h"
#include "support/peer_process.h"
#include "support/unsized_stream.h"
#include "support/web_peers.h"

namespace vellumark {
namespace {

// The client over HTTP/2 against nghttpd, with TLS and ALPN.
class Http2Peer : public testing::Test {
 protected:
  void SetUp() override {
    pki_.IssueCa("root");
    pki_.Issue("server", {test::KeyKind::kP256, "root", "subjectAltName=IP:127.0.0.1\n"});
    pki_.Run(
        "mkdir -p www && head -c 52428800 /dev/urandom > www/large && printf small > "
        "www/small && for i in $(seq 0 199); do printf %08d $i > www/f$i; done");
    auto connection = std::make_unique<SocketConnection>();
    connection->tls_settings().server_ca_certs = pki_.Path("root.pem");
    connection->tls_settings().enabled_protocols |= 0x3000;
    client_ = std::make_unique<HttpClient>(std::move(connection));
    client_->request().http_version = "2.0";
  }

  /// nghttpd with the options given, such as a large table or small windows. False when the
  /// test is to end.
  bool Start(const std::vector<std::string>& options) {
    const int port = test::FreePort();
    std::vector<std::string> command{"/usr/sbin/nghttpd", "-d", pki_.Path("www")};
    command.insert(command.end(), options.begin(), options.end());
    command.insert(command.end(),
                   {std::to_string(port), pki_.Path("server.key"), pki_.Path("server.pem")});
    std::string why;
    if (!server_.StartOnPort(command, pki_.path(), port, why)) {
      [&] { PEER_MISSING(why); }();
      return false;
    }
    return true;
  }
  std::string Url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(server_.port()) + path;
  }

  test::Pki pki_;
  test::PeerProcess server_;
  std::unique_ptr<HttpClient> client_;
};

TEST_F(Http2Peer, DownloadsALargeBodyByteForByte) {
  if (!Start({})) return;
  ASSERT_OK(client_->Get(Url("/large"))) << client_->last_error_text().view();
  EXPECT_EQ(client_->negotiated_version(), "2.0");
  EXPECT_EQ(client_->status_line(), "HTTP/2.0 200 OK");
  EXPECT_TRUE(client_->transferred_data() == pki_.Read("www/large"));
}

TEST_F(Http2Peer, ServesTwoHundredSmallFilesOnOneKeptConnection) {
  // Each answer is a HEADERS frame of about 10 bytes and a DATA frame of 8: frames that bring the
  // response, which no allowance may run out of however many there are.
  if (!Start({})) return;
  // The server's SETTINGS, logged once for each connection.
  struct Connections : HttpEventListener {
    Status FireLog(int, std::string_view message, std::string_view) override {
      if (message.starts_with("HTTP / 2 Settings frame received. "
                              "HTTP2_SETTINGS_MAX_CONCURRENT_STREAMS")) {
        ++count;
      }
      return Status::Ok();
    }
    int count = 0;
  } connections;
  auto connection = std::make_unique<SocketConnection>();
  connection->tls_settings().server_ca_certs = pki_.Path("root.pem");
  HttpClient client(std::move(connection), &connections);
  client.request().http_version = "2.0";
  client.request().keep_alive = true;
  client.SetLogLevel(1);
  ASSERT_OK(client.DoConfig("Timeout=5"));
  for (int i = 0; i < 200; ++i) {
    SCOPED_TRACE(i);
    ASSERT_OK(client.Get(Url("/f" + std::to_string(i)))) << client.last_error_text().view();
    char expected[16];
    std::snprintf(expected, sizeof expected, "%08d", i);
    EXPECT_EQ(client.transferred_data(), expected);
  }
  EXPECT_EQ(connections.count, 1);
}

TEST_F(Http2Peer, GoesOnWithAKeptConnectionAfterACancelledDownload) {
  // The download is cut by MaxTransferredData and its stream reset; what nghttpd had sent on it
  // meanwhile, up to the whole window, still counts against the connection's window, which the
  // client gives back, so that the next response is not held up for it.
  if (!Start({})) return;
  client_->request().keep_alive = true;
  ASSERT_OK(client_->DoConfig("Timeout=5"));
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    client_->set_max_transferred_data(1 << 20);
    EXPECT_EQ(client_->Get(Url("/large")), error::kHttpProtocol);
    EXPECT_EQ(client_->last_error_text(), "The response body is larger than MaxTransferredData.");
    client_->set_max_transferred_data(0);
    ASSERT_OK(client_->Get(Url("/small"))) << client_->last_error_text().view();
    EXPECT_EQ(client_->transferred_data(), "small");
  }
}

TEST_F(Http2Peer, GoesOnAfterTrailersOnAStreamItReset) {
  // nghttpd adds a trailer to each response. The client takes its time over the first piece of a
  // body that fits the window, so that nghttpd has sent all of it and its trailers before the
  // client resets the stream at its bound: the trailers come under the next request, and are
  // decoded and dropped (RFC 9113 5.1, 4.3).
  if (!Start({"--trailer=x-trailer: t"})) return;
  pki_.Run("head -c 98304 /dev/urandom > www/medium");
  struct Frames : HttpEventListener {
    Status FireTransfer(int direction, int64_t, int, std::string_view) override {
      if (direction == 1 && !waited) {
        waited = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
      }
      return Status::Ok();
    }
    Status FireLog(int, std::string_view message, std::string_view) override {
      if (message == "Received HTTP/2 Frame type is HeadersFrame(1).") ++headers;
      return Status::Ok();
    }
    bool waited = false;
    int headers = 0;
  } frames;
  auto connection = std::make_unique<SocketConnection>();
  connection->tls_settings().server_ca_certs = pki_.Path("root.pem");
  HttpClient client(std::move(connection), &frames);
  client.request().http_version = "2.0";
  client.request().keep_alive = true;
  client.SetLogLevel(3);
  ASSERT_OK(client.DoConfig("Timeout=5"));
  client.set_max_transferred_data(1000);
  EXPECT_EQ(client.Get(Url("/medium")), error::kHttpProtocol);
  EXPECT_EQ(client.last_error_text(), "The response body is larger than MaxTransferredData.");
  client.set_max_transferred_data(0);
  frames.headers = 0;
  ASSERT_OK(client.Get(Url("/small"))) << client.last_error_text().view();
  EXPECT_EQ(client.transferred_data(), "small");
  // The late trailers, then the head and the trailers of the answer.
  EXPECT_EQ(frames.headers, 3);
}

TEST_F(Http2Peer, KeepsAnAnswerThatCameBeforeTheUploadEnded) {
  // With --early-response nghttpd answers the request's HEADERS at once, a 404 here, then closes
  // the stream with RST_STREAM NO_ERROR while the body is still on its way (RFC 9113 8.1): the
  // answer stands, and the kept connection goes on.
  if (!Start({"--early-response"})) return;
  client_->request().keep_alive = true;
  ASSERT_OK(client_->DoConfig("Timeout=5"));
  client_->SetPostData(std::string(4 << 20, 'p'));
  EXPECT_EQ(client_->Post(Url("/missing")), error::kHttpProtocol);
  EXPECT_EQ(client_->last_error_text(), "HTTP protocol error. 404 Not Found.");
  EXPECT_EQ(client_->status_line(), "HTTP/2.0 404 Not Found");
  EXPECT_NE(client_->transferred_data().view().find("404"), std::string_view::npos);
  client_->SetPostData("");
  ASSERT_OK(client_->Get(Url("/small"))) << client_->last_error_text().view();
  EXPECT_EQ(client_->transferred_data(), "small");
}

TEST_F(Http2Peer, KeepsToItsOwnTableWhateverTheServerAllows) {
  // The server announces 65,536 and would encode its own headers with that much.
  if (!Start({"--header-table-size=65536", "--encoder-header-table-size=65536"})) return;
  client_->request().keep_alive = true;
  for (int i = 0; i < 3; ++i) {
    ASSERT_OK(client_->Get(Url("/small"))) << client_->last_error_text().view();
    EXPECT_EQ(client_->transferred_data(), "small");
  }
}

TEST_F(Http2Peer, SendsHeadersPastOneFrameAndBodiesThroughSmallWindows) {
  if (!Start({"--window-bits=10", "--connection-window-bits=10"})) return;
  // 'X' takes 8 bits in Huffman's code (RFC 7541 appendix B), so the block passes 16,384 bytes and
  // goes as HEADERS and CONTINUATION (RFC 9113 6.10); 20,000 letters 'h' would take 15,000.
  client_->request().other_headers = "X-Large: " + std::string(24000, 'X') + "\r\n";
  ASSERT_OK(client_->Get(Url("/small"))) << client_->last_error_text().view();
  EXPECT_EQ(client_->transferred_data(), "small");

  client_->request().other_headers.Clear();
  client_->SetPostData(std::string(100000, 'p'));
  ASSERT_OK(client_->Post(Url("/small"))) << client_->last_error_text().view();
  EXPECT_EQ(client_->transferred_data(), "small");
}

// What a request reports, in order: its transfer events, and the reads of its upload stream.
struct Transfers : HttpEventListener {
  Status FireStartTransfer(int direction) override { return Add("start", direction); }
  Status FireTransfer(int direction, int64_t bytes, int, std::string_view text) override {
    if (direction == 0) {
      sent = bytes;
      traced.append(text);
    }
    return Add("transfer", direction);
  }
  Status FireEndTransfer(int direction) override { return Add("end", direction); }
  Status FireStatus(std::string_view, int, std::string_view) override { return Add("status", 1); }
  Status Add(const std::string& what, int direction) {
    if (events.empty() || events.back() != what + std::to_string(direction) || what != "transfer") {
      events.push_back(what + std::to_string(direction));
    }
    return Status::Ok();
  }
  size_t Count(const std::string& event) const {
    return static_cast<size_t>(std::count(events.begin(), events.end(), event));
  }
  std::vector<std::string> events;
  int64_t sent = 0;
  std::string traced;
};

template <typename Base>
struct LoggedStream : Base {
  LoggedStream(ByteString data, Transfers& log) : Base(std::move(data)), log(log) {}
  int64_t Read(std::span<char> buffer) override {
    log.events.emplace_back("read");
    return Base::Read(buffer);
  }
  Transfers& log;
};

TEST_F(Http2Peer, StreamsABodyThroughSmallWindowsAPieceAtATime) {
  // Windows of 1,024 bytes: the body goes as the server opens them, read as it goes.
  if (!Start({"--window-bits=10", "--connection-window-bits=10"})) return;
  const std::string body(200000, 'b');
  test::TempDir folder;
  const std::string file = folder.Write("upload", body);
  for (const char* source : {"sized stream", "unsized stream", "file"}) {
    SCOPED_TRACE(source);
    Transfers log;
    auto connection = std::make_unique<SocketConnection>();
    connection->tls_settings().server_ca_certs = pki_.Path("root.pem");
    HttpClient client(std::move(connection), &log);
    client.request().http_version = "2.0";
    LoggedStream<MemoryStream> sized(ByteString(body), log);
    LoggedStream<test::UnsizedStream> unsized(ByteString(body), log);
    if (source == std::string("file")) {
      client.SetAttachedFile(file);
      client.switches().debug_trace = true;
    } else if (source == std::string("sized stream")) {
      client.set_upload_stream(&sized);
    } else {
      client.set_upload_stream(&unsized);
    }
    ASSERT_OK(client.Post(Url("/small"))) << client.last_error_text().view();
    EXPECT_EQ(client.transferred_data(), "small");
    EXPECT_EQ(log.sent, static_cast<int64_t>(body.size()));
    const auto at = [&](const std::string& event) {
      return std::find(log.events.begin(), log.events.end(), event) - log.events.begin();
    };
    EXPECT_EQ(log.Count("start0"), 1u);
    EXPECT_EQ(log.Count("end0"), 1u);
    EXPECT_LT(at("start0"), at("transfer0"));
    EXPECT_LT(at("end0"), at("status1"));
    EXPECT_LT(at("status1"), at("end1"));
    if (source != std::string("file")) {
      // The first piece went out before the stream was read to its end.
      const auto last_read =
          std::find(log.events.rbegin(), log.events.rend(), "read").base() - log.events.begin();
      EXPECT_LT(at("transfer0"), last_read);
    } else {
      EXPECT_TRUE(log.traced == body);
    }
  }
}

TEST_F(Http2Peer, LogsTheFramesTheServersSettingsAndTheMaskedHeaders) {
  // Settings that nghttpd announces because it is told to: a window of 2^17 - 1.
  if (!Start({"--max-concurrent-streams=7", "--window-bits=17", "--header-table-size=4000"})) {
    return;
  }
  struct Log : HttpEventListener {
    Status FireLog(int level, std::string_view message, std::string_view type) override {
      lines.push_back(std::to_string(level) + " " + std::string(type) + " " + std::string(message));
      return Status::Ok();
    }
    size_t Find(const std::string& line) const {
      return static_cast<size_t>(std::find(lines.begin(), lines.end(), line) - lines.begin());
    }
    std::vector<std::string> lines;
  };
  const std::string settings = "1 Info HTTP / 2 Settings frame received. HTTP2_SETTINGS_";
  for (const int level : {1, 3}) {
    SCOPED_TRACE(level);
    Log log;
    auto connection = std::make_unique<SocketConnection>();
    connection->tls_settings().server_ca_certs = pki_.Path("root.pem");
    HttpClient client(std::move(connection), &log);
    client.request().http_version = "2.0";
    client.SetLogLevel(level);
    client.SetUser("alice");
    client.SetPassword("Open sesame");
    ASSERT_OK(client.Get(Url("/small"))) << client.last_error_text().view();
    ASSERT_EQ(client.negotiated_version(), "2.0");

    // In the order of their identifiers, whatever the frame's.
    const size_t table = log.Find(settings + "HEADER_TABLE_SIZE : 4000.");
    const size_t streams = log.Find(settings + "MAX_CONCURRENT_STREAMS : 7.");
    const size_t window = log.Find(settings + "INITIAL_WINDOW_SIZE : 131071.");
    ASSERT_LT(window, log.lines.size());
    EXPECT_LT(table, streams);
    EXPECT_LT(streams, window);

    const bool debug = level >= 3;
    for (const char* line : {"3 HTTP2 Send HTTP/2 Frame type is SettingsFrame(4).",
                             "3 HTTP2 Send HTTP/2 Frame type is HeadersFrame(1).",
                             "3 HTTP2 Received HTTP/2 Frame type is SettingsFrame(4).",
                             "3 HTTP2 Received HTTP/2 Frame type is DataFrame(0).",
                             "3 Info Sending Headers:", "3 RequestHeaders :method: GET",
                             "3 RequestHeaders authorization: Basic ******"}) {
      EXPECT_EQ(log.Find(line) < log.lines.size(), debug) << line;
    }
    // A field of the response is logged as name:value.
    EXPECT_EQ(std::ranges::any_of(log.lines,
                                  [](const std::string& line) {
                                    return line.starts_with("3 ResponseHeaders server:nghttpd ");
                                  }),
              debug);
    for (const std::string& line : log.lines) {
      // "alice:Open sesame" in base64.
      EXPECT_EQ(line.find("YWxpY2U6T3BlbiBzZXNhbWU="), std::string::npos) << line;
    }
  }
}

TEST_F(Http2Peer, SendsNoHeaderOfTheConnectionAndShowsWhatWent) {
  // nghttpd resets a stream that carries a header of the connection (RFC 9113 8.2.2).
  if (!Start({})) return;
  client_->request().other_headers =
      "Proxy-Connection: keep-alive\r\nTE: gzip\r\nTE: trailers\r\nX-Kept: yes\r\n";
  ASSERT_OK(client_->Get(Url("/small"))) << client_->last_error_text().view();
  EXPECT_EQ(client_->transferred_data(), "small");
  const std::string sent(client_->sent_headers().view());
  EXPECT_TRUE(sent.starts_with(":method: GET\r\n:scheme: https\r\n:authority: 127.0.0.1:")) << sent;
  EXPECT_NE(sent.find("\r\n:path: /small\r\n"), std::string::npos) << sent;
  EXPECT_NE(sent.find("\r\nte: trailers\r\nx-kept: yes\r\n"), std::string::npos) << sent;
  EXPECT_EQ(sent.find("proxy-connection"), std::string::npos) << sent;
  EXPECT_EQ(sent.find("gzip\r\nte"), std::string::npos) << sent;
}

TEST_F(Http2Peer, LogsTheTableSizeThatTheServersBlocksSet) {
  // An encoder table below the default of 4096 opens the server's first block with a dynamic
  // table size update (RFC 7541 4.2, 6.3).
  if (!Start({"--encoder-header-table-size=1024"})) return;
  struct Log : HttpEventListener {
    Status FireLog(int level, std::string_view message, std::string_view type) override {
      lines.push_back(std::to_string(level) + " " + std::string(type) + " " + std::string(message));
      return Status::Ok();
    }
    std::vector<std::string> lines;
  } log;
  auto connection = std::make_unique<SocketConnection>();
  connection->tls_settings().server_ca_certs = pki_.Path("root.pem");
  HttpClient client(std::move(connection), &log);
  client.request().http_version = "2.0";
  ASSERT_OK(client.Get(Url("/small"))) << client.last_error_text().view();
  EXPECT_EQ(std::ranges::count(log.lines, std::string("1 Info HTTP/2 Headers frame received. "
                                                      "SETTINGS_HEADER_TABLE_SIZE : 1024.")),
            1);
}

TEST_F(Http2Peer, RefusesPlainTextAndFallsBackWithoutH2) {
  if (!Start({})) return;
  EXPECT_EQ(client_->Get("http://127.0.0.1:" + std::to_string(server_.port()) + "/small"),
            error::kHttp2Refused);
  EXPECT_EQ(client_->last_error_text(), "Plaintext URLs are not supported over HTTP/2.");
}

}  // namespace
}  // namespace vellumark

namespace vellumark {
namespace {

// The client over HTTP/2 against nginx, which passes each request to Python's http.server.
class Http2Nginx : public testing::Test {
 protected:
  void Start(bool http2, const std::string& server_lines = "") {
    std::string why;
    pki_.IssueCa("root");
    if (!test::StartWebPeer(web_, pki_.path(), {}, why) ||
        !test::StartTlsFront(pki_, "root", web_.port(), nginx_, why, http2, server_lines)) {
      PEER_MISSING(why);
    }
  }
  std::unique_ptr<HttpClient> NewClient(HttpEventListener* listener = nullptr) {
    auto connection = std::make_unique<SocketConnection>();
    connection->tls_settings().server_ca_certs = pki_.Path("root.pem");
    auto client = std::make_unique<HttpClient>(std::move(connection), listener);
    client->request().http_version = "2.0";
    return client;
  }
  std::string Url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(nginx_.port()) + path;
  }

  test::Pki pki_;
  test::PeerProcess web_;
  test::PeerProcess nginx_;
};

TEST_F(Http2Nginx, PostsABodyThatArrivesWhole) {
  Start(true);
  if (HasFatalFailure() || IsSkipped()) return;
  struct Log : HttpEventListener {
    Status FireLog(int, std::string_view message, std::string_view) override {
      lines.emplace_back(message);
      return Status::Ok();
    }
    std::vector<std::string> lines;
  } log;
  auto client = NewClient(&log);
  client->SetLogLevel(2);
  client->SetPostData(std::string(300000, 'p'));
  client->request().content_type = "application/ocsp-request";
  ASSERT_OK(client->Post(Url("/echo"))) << client->last_error_text().view();
  EXPECT_EQ(client->negotiated_version(), "2.0");
  const std::string echoed(client->transferred_data().view());
  EXPECT_TRUE(echoed.starts_with("POST /echo HTTP/1.")) << echoed.substr(0, 80);
  EXPECT_NE(echoed.find("application/ocsp-request"), std::string::npos);
  EXPECT_TRUE(echoed.ends_with(std::string(300000, 'p')));
  EXPECT_NE(std::find(log.lines.begin(), log.lines.end(), "Received ALPN: h2"), log.lines.end());

  test::TempDir folder;
  client->SetPostData("head:");
  client->SetAttachedFile(folder.Write("upload", std::string(70000, 'f')));
  ASSERT_OK(client->Post(Url("/echo"))) << client->last_error_text().view();
  EXPECT_TRUE(client->transferred_data().view().ends_with("\n\nhead:" + std::string(70000, 'f')));
  client->SetAttachedFile("");

  // A stream of unknown size goes in chunks over HTTP/1.1, and over HTTP/2 in DATA frames that
  // end with the stream; nginx passes it on with its length.
  for (const char* version : {"2.0", "1.1"}) {
    SCOPED_TRACE(version);
    client->request().http_version = version;
    client->request().use_chunked_encoding = true;
    client->request().chunk_size = 1000;
    test::UnsizedStream stream{ByteString(std::string(70000, 's'))};
    client->set_upload_stream(&stream);
    ASSERT_OK(client->Post(Url("/echo"))) << client->last_error_text().view();
    EXPECT_TRUE(client->transferred_data().view().ends_with("\n\nhead:" + std::string(70000, 's')));
  }
  client->set_upload_stream(nullptr);
  client->request().use_chunked_encoding = false;
  client->request().http_version = "2.0";

  ASSERT_OK(client->Get(Url("/gzip")));
  EXPECT_TRUE(client->transferred_data().StartsWith("compressed body"));
  const std::string inflated(client->transferred_data().view());
  client->SetLocalFile(folder.Path("body"));
  ASSERT_OK(client->Get(Url("/gzip")));
  EXPECT_TRUE(client->transferred_data().empty());
  EXPECT_EQ(folder.Read("body"), inflated);
}

TEST_F(Http2Nginx, GzipsTheRequestBodyWhenAsked) {
  // Python's gzip module judges the body that nginx passes on, with the header that names it.
  Start(true);
  if (HasFatalFailure() || IsSkipped()) return;
  std::string file;
  for (int i = 0; file.size() < 70000; ++i) file += std::to_string(i) + ",";
  test::TempDir folder;
  auto client = NewClient();
  ASSERT_OK(client->DoConfig("CompressHTTPRequest=true"));
  test::UnsizedStream unsized{ByteString(file)};
  for (const char* source : {"post data", "attached file", "unsized stream"}) {
    SCOPED_TRACE(source);
    const std::string name(source);
    client->SetPostData("head:");
    client->SetAttachedFile(name == "attached file" ? folder.Write("upload", file) : "");
    client->set_upload_stream(name == "unsized stream" ? &unsized : nullptr);
    ASSERT_OK(client->Post(Url("/gunzip"))) << client->last_error_text().view();
    EXPECT_EQ(client->negotiated_version(), "2.0");
    const std::string echoed(client->transferred_data().view());
    const std::string expected = name == "post data" ? "head:" : "head:" + file;
    EXPECT_TRUE(echoed.ends_with("\n\n" + expected)) << echoed.substr(0, 300);
    std::string head = echoed.substr(0, echoed.size() - expected.size());
    std::ranges::transform(head, head.begin(), [](char c) { return std::tolower(c); });
    EXPECT_NE(head.find("content-encoding: gzip\n"), std::string::npos) << head;
    // What nginx passed on is the compressed length, far below the plain one.
    const size_t at = head.find("content-length: ");
    ASSERT_NE(at, std::string::npos);
    if (name != "post data") {
      EXPECT_LT(std::stoul(head.substr(at + 16)), expected.size());
    }
  }
}

TEST_F(Http2Nginx, GoesOnANewConnectionWhenTheServerEndsTheKeptOne) {
  // nginx ends each connection with GOAWAY after its one request and closes it.
  Start(true, "    keepalive_requests 1;\n");
  if (HasFatalFailure() || IsSkipped()) return;
  auto client = NewClient();
  client->request().keep_alive = true;
  for (const char* path : {"/text/1", "/text/2", "/text/3"}) {
    SCOPED_TRACE(path);
    ASSERT_OK(client->Get(Url(path))) << client->last_error_text().view();
    EXPECT_EQ(client->negotiated_version(), "2.0");
    EXPECT_EQ(client->transferred_data().size(), static_cast<size_t>(path[6] - '0'));
  }
  client->SetPostData("ping");
  ASSERT_OK(client->Post(Url("/echo"))) << client->last_error_text().view();
  EXPECT_TRUE(client->transferred_data().view().ends_with("\n\nping"));
}

TEST_F(Http2Nginx, GoesOnWithAKeptConnectionAfterACancelledDownload) {
  // 8 MB that nginx passes on as fast as the windows let it, with the length that it declares,
  // which fails at the head, and in chunks without one, which fails past the limit.
  Start(true);
  if (HasFatalFailure() || IsSkipped()) return;
  auto client = NewClient();
  client->request().keep_alive = true;
  ASSERT_OK(client->DoConfig("Timeout=5"));
  for (const char* download : {"/text/8388608", "/raw/sized/chunked/8388608"}) {
    SCOPED_TRACE(download);
    client->set_max_transferred_data(100000);
    EXPECT_EQ(client->Get(Url(download)), error::kHttpProtocol);
    EXPECT_EQ(client->last_error_text(), "The response body is larger than MaxTransferredData.");
    client->set_max_transferred_data(0);
    ASSERT_OK(client->Get(Url("/text/3"))) << client->last_error_text().view();
    EXPECT_EQ(client->transferred_data(), "xxx");
  }
}

TEST_F(Http2Nginx, FailsAtOnceWhenTheDeclaredLengthPassesMaxTransferredData) {
  // The server declares 10 MB, sends ten bytes and pauses: past what the limit keeps and the
  // 65,536 bytes read past it, the request fails at the head, on either version, rather than at
  // the time-out. The largest length that can still succeed is read, cut to the limit.
  Start(true);
  if (HasFatalFailure() || IsSkipped()) return;
  auto client = NewClient();
  ASSERT_OK(client->DoConfig("Timeout=10"));
  client->set_max_transferred_data(100000);
  for (const char* version : {"2.0", "1.1"}) {
    SCOPED_TRACE(version);
    client->request().http_version = version;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(client->Get(Url("/stall/10000000")), error::kHttpProtocol);
    EXPECT_EQ(client->last_error_text(), "The response body is larger than MaxTransferredData.");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    for (const int length : {100000, 100000 + 65536}) {
      SCOPED_TRACE(length);
      ASSERT_OK(client->Get(Url("/text/" + std::to_string(length))))
          << client->last_error_text().view();
      EXPECT_EQ(client->transferred_data(), std::string(100000, 'x'));
    }
  }
}

TEST_F(Http2Nginx, GoesOnANewConnectionAfterTheServerClosedAnIdleOne) {
  // After a second without a request nginx sends GOAWAY and closes, while the client is idle.
  Start(true, "    keepalive_timeout 1s;\n");
  if (HasFatalFailure() || IsSkipped()) return;
  auto client = NewClient();
  client->request().keep_alive = true;
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    ASSERT_OK(client->Get(Url("/text/4"))) << client->last_error_text().view();
    EXPECT_EQ(client->transferred_data(), "xxxx");
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  }
}

TEST_F(Http2Nginx, FallsBackToHttp11WhereH2IsNotOffered) {
  Start(false);
  if (HasFatalFailure() || IsSkipped()) return;
  struct Status : HttpEventListener {
    vellumark::Status FireSSLStatus(std::string_view text) override {
      texts.emplace_back(text);
      return vellumark::Status::Ok();
    }
    std::vector<std::string> texts;
  } host;
  auto client = NewClient(&host);
  ASSERT_OK(client->Get(Url("/text/3"))) << client->last_error_text().view();
  EXPECT_EQ(client->negotiated_version(), "1.1");
  EXPECT_EQ(client->transferred_data(), "xxx");
  EXPECT_NE(std::find(host.texts.begin(), host.texts.end(),
                      "Server does not support ALPN protocol h2. Falling back to HTTP/1.1"),
            host.texts.end());

  client->set_allow_http_fallback(false);
  EXPECT_EQ(client->Get(Url("/text/3")), error::kHttp2Refused);
  EXPECT_EQ(client->last_error_text(),
            "Server does not support HTTP/2 and AllowHTTPFallback is False.");
}

}  // namespace
}  // namespace vellumark
