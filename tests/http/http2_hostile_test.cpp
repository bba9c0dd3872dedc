#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "core/config_request.h"
#include "http/errors.h"
#include "http/http_client.h"
#include "http/socket_connection.h"
#include "support/expect.h"
#include "support/peak_memory.h"
#include "support/peer_process.h"
#include "support/pki.h"
#include "support/tools.h"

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
  /// A GET of the peer that misbehaves as `kind` says; false when the test is to end.
  bool Get(const std::string& kind, Status& status, std::string& error_text,
           const char* setting = nullptr) {
    const std::string script = VELLUMARK_SOURCE_DIR "/tests/http/http2_hostile_peer.py";
    test::PeerProcess peer;
    std::string why;
    if (!peer.StartPrintingPort({"/usr/bin/python3", "-u", script, pki_.Path("server.pem"),
                                 pki_.Path("server.key"), kind},
                                pki_.path(), why)) {
      [&] { PEER_MISSING(why); }();
      return false;
    }
    auto connection = std::make_unique<SocketConnection>();
    connection->tls_settings().server_ca_certs = pki_.Path("root.pem");
    HttpClient client(std::move(connection));
    client.request().http_version = "2.0";
    if (setting) {
      EXPECT_OK(client.Config(ConfigRequest::Parse(setting)));
    }
    status = client.Get("https://127.0.0.1:" + std::to_string(peer.port()) + "/");
    error_text = client.last_error_text().view();
    return true;
  }

  test::Pki pki_;
};

TEST_F(Http2Hostile, EndsAFloodOfFramesThatCarryNothing) {
  // A byte of DATA among every 32 frames does not start the count again (RFC 9113 10.5). A PING
  // or a SETTINGS frame asks an answer, which the server reads; past the first, a SETTINGS of the
  // same value sets nothing new.
  for (const char* kind : {"empty-data", "priority", "unknown", "sparse-data", "ping",
                           "settings-ack", "same-settings"}) {
    SCOPED_TRACE(kind);
    const auto start = std::chrono::steady_clock::now();
    const double cpu_start = CpuSeconds();
    const test::PeakGrowth growth;
    Status status;
    std::string error_text;
    if (!Get(kind, status, error_text, "Timeout=5")) return;
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = CpuSeconds() - cpu_start;
    std::printf(
        "http2 flood of %s frames: %.2f s elapsed, %.2f s CPU, resident memory grew %.1f "
        "MiB\n",
        kind, elapsed, cpu,
        growth.measurable() ? static_cast<double>(growth.bytes()) / (1 << 20) : 0.0);
    EXPECT_EQ(status, error::kHttpProtocol);
    EXPECT_EQ(error_text, "The HTTP/2 server sent too many frames that carry nothing.");
    EXPECT_LT(cpu, 1.0);
    test::ExpectHostileGrowthBounded(growth, kind);
  }
}

TEST_F(Http2Hostile, RefusesDataPastTheWindowBeforeItIsStored) {
  // The server sends on whatever the window: with 16,000 bytes given to the stream, its first
  // frame of 16,384 passes it. (The client gives back half the window at a time, once half is
  // used, so a server whose frames fit what is given is never refused.)
  const double cpu_start = CpuSeconds();
  const test::PeakGrowth growth;
  Status status;
  std::string error_text;
  if (!Get("past-window", status, error_text, "HTTP2LocalWindowSize=16000")) return;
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
