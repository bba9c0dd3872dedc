#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/config_request.h"
#include "http/errors.h"
#include "http/http_client.h"
#include "http/socket_connection.h"
#include "support/expect.h"
#include "support/peak_memory.h"
#include "support/peer_process.h"
#include "support/pki.h"
#include "support/tools.h"
#include "support/web_peers.h"

namespace vellumark {
namespace {

using test::CpuSeconds;

// The client over TLS and h2 against a server of this test's own that misbehaves on purpose
// (http2_hostile_peer.py).
class Http2Hostile : public testing::Test {
 protected:
  void SetUp() override {
    pki_.IssueCa("root");
    pki_.Issue("server", {test::KeyKind::kP256, "root", "subjectAltName=IP:127.0.0.1\n"});
  }
  /// Starts the peer that misbehaves as `kind` says; false when the test is to end.
  bool StartPeer(const std::string& kind, test::PeerProcess& peer) {
    const std::string script = VELLUMARK_SOURCE_DIR "/tests/http/http2_hostile_peer.py";
    std::string why;
    if (!peer.StartPrintingPort({"/usr/bin/python3", "-u", script, pki_.Path("server.pem"),
                                 pki_.Path("server.key"), kind},
                                pki_.path(), why)) {
      [&] { PEER_MISSING(why); }();
      return false;
    }
    return true;
  }
  std::unique_ptr<HttpClient> Client(const std::vector<std::string>& settings) {
    auto connection = std::make_unique<SocketConnection>();
    connection->tls_settings().server_ca_certs = pki_.Path("root.pem");
    auto client = std::make_unique<HttpClient>(std::move(connection));
    client->request().http_version = "2.0";
    for (const std::string& setting : settings) {
      EXPECT_OK(client->Config(ConfigRequest::Parse(setting)));
    }
    return client;
  }
  /// A GET of the peer that misbehaves as `kind` says; false when the test is to end.
  bool Get(const std::string& kind, Status& status, std::string& error_text,
           const std::vector<std::string>& settings = {}) {
    test::PeerProcess peer;
    if (!StartPeer(kind, peer)) return false;
    const std::unique_ptr<HttpClient> client = Client(settings);
    status = client->Get("https://127.0.0.1:" + std::to_string(peer.port()) + "/");
    error_text = client->last_error_text().view();
    return true;
  }

  test::Pki pki_;
};

TEST_F(Http2Hostile, EndsAFloodOfFramesThatBringNoResponse) {
  // Frames that bring no response bytes draw on one allowance, whatever they change: a
  // WINDOW_UPDATE or a SETTINGS that sets a new value each time buys nothing either, and a byte of
  // DATA now and then buys less than a frame costs (RFC 9113 10.5). A PING or a SETTINGS frame asks
  // an answer, which the server reads. The time-out is absolute, so that a flood that is not ended
  // fails here rather than going on for as long as the server likes.
  for (const char* kind : {"empty-data", "padded-empty", "empty-continuation", "priority",
                           "unknown", "sparse-data", "ping", "settings-ack", "same-settings",
                           "toggled-settings", "ping-window-update", "ping-data", "mixed"}) {
    SCOPED_TRACE(kind);
    const auto start = std::chrono::steady_clock::now();
    const double cpu_start = CpuSeconds();
    const test::PeakGrowth growth;
    Status status;
    std::string error_text;
    if (!Get(kind, status, error_text, {"Timeout=5", "AbsoluteTimeout=true"})) return;
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = CpuSeconds() - cpu_start;
    std::printf(
        "http2 flood of %s frames: %.2f s elapsed, %.2f s CPU, resident memory grew %.1f "
        "MiB\n",
        kind, elapsed, cpu,
        growth.measurable() ? static_cast<double>(growth.bytes()) / (1 << 20) : 0.0);
    EXPECT_EQ(status, error::kHttpProtocol);
    EXPECT_EQ(error_text,
              "The HTTP/2 server sent frames that bring no response faster than allowed.");
    EXPECT_LT(cpu, 1.0 * test::kSanitizerSlowdown);
    test::ExpectHostileGrowthBounded(growth, kind);
  }
}

TEST_F(Http2Hostile, ReadsASlowResponseBetweenKeepAlivePingsToItsEnd) {
  // A PING each second and 1,024 bytes every 5 seconds for 70 seconds: the time refills the
  // allowance faster than the PINGs draw on it, directly and through a CONNECT tunnel of squid,
  // both at once. The time-out counts silence, which never lasts.
  test::PeerProcess peer;
  if (!StartPeer("trickle", peer)) return;
  test::TempDir squid_dir;
  // Squid, run as root, goes on as its own user, which must reach its folder.
  squid_dir.Run("chmod 755 .");
  const int squid_port = test::FreePort();
  squid_dir.Write("squid.conf", "http_port 127.0.0.1:" + std::to_string(squid_port) +
                                    "\npid_filename " + squid_dir.Path("squid.pid") +
                                    "\ncache_log " + squid_dir.Path("cache.log") +
                                    "\naccess_log none\ncache deny all\n"
                                    "shutdown_lifetime 0 seconds\npinger_enable off\n"
                                    "http_access allow all\n");
  test::PeerProcess squid;
  std::string why;
  if (!test::StartSquid(squid, squid_dir.path(), squid_dir.Path("squid.conf"), squid_port, why,
                        squid_dir.Path("cache.log"))) {
    PEER_MISSING(why);
  }
  const std::string url = "https://127.0.0.1:" + std::to_string(peer.port()) + "/";
  const auto get = [&](HttpClient& client, Status& status, std::string& text, ByteString& body) {
    status = client.Get(url);
    text = client.last_error_text().view();
    body = client.transferred_data();
  };
  const std::unique_ptr<HttpClient> direct = Client({});
  const std::unique_ptr<HttpClient> tunnelled = Client({});
  tunnelled->SetProxy("127.0.0.1", squid.port());
  const double cpu_start = CpuSeconds();
  Status direct_status, tunnelled_status;
  std::string direct_text, tunnelled_text;
  ByteString direct_body, tunnelled_body;
  std::thread other([&] { get(*direct, direct_status, direct_text, direct_body); });
  get(*tunnelled, tunnelled_status, tunnelled_text, tunnelled_body);
  other.join();
  const std::string expected(14 * 1024, 't');
  EXPECT_OK(direct_status) << direct_text;
  EXPECT_TRUE(direct_body.view() == expected) << direct_body.size() << " bytes";
  EXPECT_OK(tunnelled_status) << tunnelled_text;
  EXPECT_TRUE(tunnelled_body.view() == expected) << tunnelled_body.size() << " bytes";
  EXPECT_LT(CpuSeconds() - cpu_start, 2.0 * test::kSanitizerSlowdown);
}

TEST_F(Http2Hostile, ReadsResponsesOfSmallOrPaddedFramesWhole) {
  // Each frame brings some of the response, however little, so none draws on the allowance of
  // frames that bring nothing; padding is not data, but the data beside it counts.
  const struct {
    const char* kind;
    std::string body;
  } kCases[] = {
      {"small-frames", std::string(20000, 's') + "end"},
      {"tail",
       [] {
         std::string lines;
         for (int i = 0; i < 250; ++i) lines += std::string(29, 'l') + "\n";
         return lines;
       }()},
      {"padded", std::string(20000, 'p')},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.kind);
    test::PeerProcess peer;
    if (!StartPeer(c.kind, peer)) return;
    const std::unique_ptr<HttpClient> client = Client({"Timeout=5", "AbsoluteTimeout=true"});
    ASSERT_OK(client->Get("https://127.0.0.1:" + std::to_string(peer.port()) + "/"))
        << client->last_error_text().view();
    EXPECT_TRUE(client->transferred_data().view() == c.body) << client->transferred_data().size();
  }
}

TEST_F(Http2Hostile, EndsDataOnAStreamThatIsNoLongerOpen) {
  // The first request's stream is ended by the server, or reset by the client once the bound on
  // its data is passed; the server goes on sending DATA on it under the second request, with a
  // PING after each frame or without. After END_STREAM that is a connection error of type
  // STREAM_CLOSED (RFC 9113 5.1); after our reset, DATA counts against the windows, and brings
  // none of the response. The time-out is absolute, so that what is not ended fails here.
  const struct {
    const char* kind;
    const char* text;
  } kCases[] = {
      {"closed-data", "The HTTP/2 server sent DATA on a stream that it had closed."},
      {"closed-data-ping", "The HTTP/2 server sent DATA on a stream that it had closed."},
      {"reset-data", "The HTTP/2 server sent DATA past the window."},
      {"reset-data-ping",
       "The HTTP/2 server sent frames that bring no response faster than allowed."},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.kind);
    test::PeerProcess peer;
    if (!StartPeer(c.kind, peer)) return;
    const std::unique_ptr<HttpClient> client =
        Client({"Timeout=5", "AbsoluteTimeout=true", "MaxTransferredData=1000"});
    client->request().keep_alive = true;
    const std::string url = "https://127.0.0.1:" + std::to_string(peer.port()) + "/";
    const Status first = client->Get(url);
    if (std::string(c.kind).starts_with("closed")) {
      ASSERT_OK(first) << client->last_error_text().view();
      EXPECT_EQ(client->transferred_data(), "one");
    } else {
      EXPECT_EQ(first, error::kHttpProtocol);
    }
    const auto start = std::chrono::steady_clock::now();
    const double cpu_start = CpuSeconds();
    EXPECT_EQ(client->Get(url), error::kHttpProtocol);
    EXPECT_EQ(client->last_error_text(), c.text);
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = CpuSeconds() - cpu_start;
    std::printf("http2 %s: %.2f s elapsed, %.2f s CPU\n", c.kind, elapsed, cpu);
    EXPECT_LT(cpu, 1.0 * test::kSanitizerSlowdown);
  }
}

TEST_F(Http2Hostile, DecodesAndDropsTrailersOnAStreamItReset) {
  // The trailers of the first response were on their way when the client reset its stream: they
  // are ignored (RFC 9113 5.1), but their block, split over HEADERS and CONTINUATION, adds an entry
  // to the table, which the second response's head names by its index (4.3). Such frames bring no
  // response, so HEADERS without end on the reset stream run the allowance out.
  for (const char* kind : {"reset-trailers", "reset-headers"}) {
    SCOPED_TRACE(kind);
    test::PeerProcess peer;
    if (!StartPeer(kind, peer)) return;
    const std::unique_ptr<HttpClient> client =
        Client({"Timeout=5", "AbsoluteTimeout=true", "MaxTransferredData=1000"});
    client->request().keep_alive = true;
    const std::string url = "https://127.0.0.1:" + std::to_string(peer.port()) + "/";
    EXPECT_EQ(client->Get(url), error::kHttpProtocol);
    EXPECT_EQ(client->last_error_text(), "The response body is larger than MaxTransferredData.");
    const double cpu_start = CpuSeconds();
    const Status second = client->Get(url);
    if (kind == std::string("reset-trailers")) {
      ASSERT_OK(second) << client->last_error_text().view();
      EXPECT_EQ(client->transferred_data(), "two");
      EXPECT_EQ(client->response_headers().Get("x-late"), "one");
    } else {
      EXPECT_EQ(second, error::kHttpProtocol);
      EXPECT_EQ(client->last_error_text(),
                "The HTTP/2 server sent frames that bring no response faster than allowed.");
      EXPECT_LT(CpuSeconds() - cpu_start, 1.0 * test::kSanitizerSlowdown);
    }
  }
}

TEST_F(Http2Hostile, KeepsAnAnswerThatCameBeforeTheBodyWasAllSent) {
  // The server answers once 16 bytes of the body have come, and gives the stream no more window
  // (RFC 9113 8.1): the answer stands and the rest of the body is not sent. A server that closes
  // the stream with RST_STREAM NO_ERROR gets no RST_STREAM back (5.4.2); otherwise the client
  // closes its side with CANCEL, so that the stream does not stay half open. The second request's
  // answer is what the server saw on the first stream after its HEADERS.
  const struct {
    const char* kind;
    const char* seen;
  } kCases[] = {
      {"early-answer", "DATA 16, RST_STREAM 8"},
      {"early-answer-reset", "DATA 16"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.kind);
    test::PeerProcess peer;
    if (!StartPeer(c.kind, peer)) return;
    const std::unique_ptr<HttpClient> client = Client({"Timeout=5", "AbsoluteTimeout=true"});
    client->request().keep_alive = true;
    const std::string url = "https://127.0.0.1:" + std::to_string(peer.port()) + "/";
    client->SetPostData(std::string(100000, 'p'));
    ASSERT_OK(client->Post(url)) << client->last_error_text().view();
    EXPECT_EQ(client->transferred_data(), "early");
    client->SetPostData("");
    ASSERT_OK(client->Get(url)) << client->last_error_text().view();
    EXPECT_EQ(client->transferred_data(), c.seen);
  }
}

TEST_F(Http2Hostile, RefusesDataPastTheContentLengthAsAMalformedResponse) {
  // RFC 9113 section 8.1.1: DATA that passes the content-length makes the response malformed, an
  // error of its stream of type PROTOCOL_ERROR, which the connection outlives; on a stream that
  // the frame ended no RST_STREAM may go (section 5.1), and the request fails all the same. The
  // second answer is what the server saw on the first stream after its HEADERS.
  const struct {
    const char* kind;
    const char* seen;
    bool taken;
  } kCases[] = {
      {"length-1000", "RST_STREAM 1", false},
      {"length-1000-ended", "", false},
      {"length-2000", "", true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.kind);
    test::PeerProcess peer;
    if (!StartPeer(c.kind, peer)) return;
    const std::unique_ptr<HttpClient> client = Client({"Timeout=5"});
    client->request().keep_alive = true;
    const std::string url = "https://127.0.0.1:" + std::to_string(peer.port()) + "/";
    const Status status = client->Get(url);
    if (c.taken) {
      ASSERT_OK(status) << client->last_error_text().view();
      EXPECT_EQ(client->transferred_data(), std::string(2000, 'd'));
    } else {
      EXPECT_EQ(status, error::kHttpProtocol);
      EXPECT_EQ(client->last_error_text(),
                "The HTTP/2 response carries more DATA than its content-length says.");
    }
    ASSERT_OK(client->Get(url)) << client->last_error_text().view();
    EXPECT_EQ(client->transferred_data(), c.seen);
  }
}

TEST_F(Http2Hostile, RefusesDataOutsideTheBodyOfTheFinalResponse) {
  // RFC 9113 sections 8.1 and 8.1.1: a content-length of 0, a 204, a 304 and the answer to HEAD
  // (whose content-length describes the body a GET would get) carry no content, and DATA belongs
  // to the final response, not to an interim 103 before it: DATA anywhere else makes the response
  // malformed, an error of its stream of type PROTOCOL_ERROR, which the connection outlives. Each
  // beside its twin, the same response without that DATA. The second answer is what the server saw
  // on the first stream after its HEADERS.
  const char* kAfterHead =
      "The HTTP/2 response carries DATA after a head that says it has no body.";
  const struct {
    const char* kind;
    bool head;
    int status;
    const char* twin_error;  // how the client reports the twin's status; empty for success
    const char* malformed;
  } kCases[] = {
      {"bodiless-length0", false, 200, "", kAfterHead},
      {"bodiless-204", false, 204, "", kAfterHead},
      {"bodiless-304", false, 304, "HTTP protocol error. 304 Not Modified.", kAfterHead},
      {"bodiless-head", true, 200, "", kAfterHead},
      {"interim", false, 200, "", "The HTTP/2 response carries DATA before its head."},
  };
  for (const auto& c : kCases) {
    for (const bool extra : {false, true}) {
      const std::string kind = std::string(c.kind) + (extra ? "-data" : "");
      SCOPED_TRACE(kind);
      test::PeerProcess peer;
      if (!StartPeer(kind, peer)) return;
      const std::unique_ptr<HttpClient> client = Client({"Timeout=5"});
      client->request().keep_alive = true;
      const std::string url = "https://127.0.0.1:" + std::to_string(peer.port()) + "/";
      Status status;
      if (c.head) {
        ASSERT_OK(client->SetUrl(url, false));
        status = client->SetAction(3);
      } else {
        status = client->Get(url);
      }
      if (extra) {
        EXPECT_EQ(status, error::kHttpProtocol);
        EXPECT_EQ(client->last_error_text(), c.malformed);
      } else {
        if (*c.twin_error == '\0') {
          ASSERT_OK(status) << client->last_error_text().view();
        } else {
          EXPECT_EQ(status, error::kHttpProtocol);
          EXPECT_EQ(client->last_error_text(), c.twin_error);
        }
        EXPECT_EQ(client->status_code(), c.status);
        EXPECT_EQ(client->transferred_data(), "");
      }
      ASSERT_OK(client->Get(url)) << client->last_error_text().view();
      EXPECT_EQ(client->transferred_data(), extra ? "RST_STREAM 1" : "");
    }
  }
}

TEST_F(Http2Hostile, EndsAnEndlessBodyOfOneByteFramesAtTheRequestsBound) {
  // Each frame brings a byte of the response, so it costs nothing on the allowance; the windows,
  // which the client gives back as the body goes, let it go on, and the bound on the request's
  // data ends it.
  const double cpu_start = CpuSeconds();
  Status status;
  std::string error_text;
  if (!Get("byte-data", status, error_text, {"MaxTransferredData=100000"})) return;
  const double cpu = CpuSeconds() - cpu_start;
  std::printf("http2 body of one-byte frames: %.2f s CPU\n", cpu);
  EXPECT_EQ(status, error::kHttpProtocol);
  EXPECT_EQ(error_text, "The response body is larger than MaxTransferredData.");
  EXPECT_LT(cpu, 1.0 * test::kSanitizerSlowdown);
}

TEST_F(Http2Hostile, TimesOutARequestForWhichOnlyPingsCome) {
  // The response's head, then a PING each quarter of a second: the connection is never silent,
  // but the request is, and its time-out of 2 s counts that.
  test::PeerProcess peer;
  if (!StartPeer("slow-ping", peer)) return;
  const std::unique_ptr<HttpClient> client = Client({"Timeout=2"});
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(client->Get("https://127.0.0.1:" + std::to_string(peer.port()) + "/"),
            error::kTimedOut);
  EXPECT_EQ(client->last_error_text(), "Timeout.");
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GT(elapsed, 1.9);
  // The pings go on for 8 s: a time-out that they extended would end past 10 s. The margin is for
  // the handshake of a loaded machine under the sanitizers, which the clock counts too.
  EXPECT_LT(elapsed, 6.0);
}

TEST_F(Http2Hostile, RefusesDataPastTheWindowBeforeItIsStored) {
  // The server sends on whatever the window: with 16,000 bytes given to the stream, its first
  // frame of 16,384 passes it. (The client gives back half the window at a time, once half is
  // used, so a server whose frames fit what is given is never refused.)
  const double cpu_start = CpuSeconds();
  const test::PeakGrowth growth;
  Status status;
  std::string error_text;
  if (!Get("past-window", status, error_text, {"HTTP2LocalWindowSize=16000"})) return;
  EXPECT_EQ(status, error::kHttpProtocol);
  EXPECT_EQ(error_text, "The HTTP/2 server sent DATA past the window.");
  EXPECT_LT(CpuSeconds() - cpu_start, 2.0);
  test::ExpectHostileGrowthBounded(growth, "past-window");
}

TEST_F(Http2Hostile, RefusesSettingsAndResponsesThatRfc9113Forbids) {
  const struct {
    const char* kind;
    const char* text;
  } kCases[] = {
      // RFC 9113 6.5.2.
      {"push", "PROTOCOL_ERROR: SETTINGS_ENABLE_PUSH is neither 0 nor 1."},
      // RFC 9113 8.3.2: a malformed response (8.1.1).
      {"two-status", "The HTTP/2 response has more than one status."},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.kind);
    Status status;
    std::string error_text;
    if (!Get(c.kind, status, error_text)) return;
    EXPECT_EQ(status, error::kHttpProtocol);
    EXPECT_EQ(error_text, c.text);
  }
}

}  // namespace
}  // namespace vellumark
