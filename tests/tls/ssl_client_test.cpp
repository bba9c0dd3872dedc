#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "net/errors.h"
#include "support/bound_settings.h"
#include "support/peer_process.h"
#include "support/tools.h"
#include "tls/line_client.h"

namespace vellumark {
namespace {

/// A connection whose DataIn and Connected events are kept.
class Connection : public LineClient {
 public:
  Connection() { EXPECT_TRUE(SetUseSsl(true).ok()); }

  Status DataIn(std::string_view data, bool end_of_line) override {
    pieces.push_back(std::string(data) + (end_of_line ? "|" : "~"));
    // Bytes that the engine decrypts while the handler still runs, as when it waits on the socket.
    if (!nested.empty()) VM_TRY(DeliverDecryptedData(std::exchange(nested, "")));
    if (stop_after && pieces.size() == stop_after) return SetAcceptData(false);
    return Status::Ok();
  }
  void FireConnected(Status code, std::string_view text) override {
    connected_code = code;
    connected_text = text;
  }
  using SslClient::OnConnected;

  std::vector<std::string> pieces;
  std::string nested;
  size_t stop_after = 0;
  Status connected_code;
  std::string connected_text;
};

TEST(SslClient, SplitsDecryptedDataAtTheTerminator) {
  Connection c;
  ASSERT_TRUE(c.SetEol("\r\n").ok());
  ASSERT_TRUE(c.DeliverDecryptedData("one\r\ntwo\r\nthr").ok());
  EXPECT_EQ(c.pieces, (std::vector<std::string>{"one|", "two|"}));
  ASSERT_TRUE(c.DeliverDecryptedData("ee\r\n").ok());
  EXPECT_EQ(c.pieces.back(), "three|");

  // A line of 1,700 bytes waits for its end; one of 1,800 leaves fewer than 256 bytes free.
  c.pieces.clear();
  ASSERT_TRUE(c.DeliverDecryptedData(std::string(1700, 'a')).ok());
  EXPECT_TRUE(c.pieces.empty());
  ASSERT_TRUE(c.DeliverDecryptedData(std::string(100, 'a')).ok());
  ASSERT_EQ(c.pieces.size(), 1u);
  EXPECT_EQ(c.pieces[0], std::string(1800, 'a') + "~");
}

TEST(SslClient, HandsOnEveryChunkWithoutATerminator) {
  Connection c;
  ASSERT_TRUE(c.DeliverDecryptedData("abc\r\ndef").ok());
  ASSERT_TRUE(c.DeliverDecryptedData("ghi").ok());
  EXPECT_EQ(c.pieces, (std::vector<std::string>{"abc\r\ndef|", "ghi|"}));

  // A record's worth goes on whole, past the buffer's 2,048 bytes; what the engine hands over
  // during the event, or while the handler pauses, follows in order.
  c.pieces.clear();
  const std::string record(16384, 'r');
  c.nested = "during";
  c.stop_after = 2;
  ASSERT_TRUE(c.DeliverDecryptedData(record).ok());
  EXPECT_EQ(c.pieces, (std::vector<std::string>{record + "|", "during|"}));
  ASSERT_TRUE(c.DeliverDecryptedData("paused").ok());
  EXPECT_EQ(c.pieces.size(), 2u);
  c.stop_after = 0;
  ASSERT_TRUE(c.SetAcceptData(true).ok());
  EXPECT_EQ(c.pieces.back(), "paused|");
}

TEST(SslClient, KeepsOrderThroughOverflowAndPausedDelivery) {
  Connection c;
  ASSERT_TRUE(c.SetEol("\n").ok());
  std::string text;
  std::vector<std::string> expected;
  for (int i = 0; i < 500; ++i) {
    const std::string line = "line " + std::to_string(i) + std::string(i % 37, '.');
    text += line + "\n";
    expected.push_back(line + "|");
  }
  // More than the buffer holds, and a handler that pauses after three lines.
  c.stop_after = 3;
  ASSERT_TRUE(c.DeliverDecryptedData(text).ok());
  EXPECT_EQ(c.pieces.size(), 3u);
  ASSERT_TRUE(c.DeliverDecryptedData("tail\n").ok());
  EXPECT_EQ(c.pieces.size(), 3u);
  c.stop_after = 0;
  ASSERT_TRUE(c.SetAcceptData(true).ok());
  expected.push_back("tail|");
  EXPECT_EQ(c.pieces, expected);
}

TEST(SslClient, ChoosesTheProviderFromTheSettings) {
  Connection c;
  EXPECT_TRUE(c.internal_engine());
  ASSERT_TRUE(c.DoConfig("UseInternalSecurityAPI=False").ok());
  EXPECT_FALSE(c.internal_engine());
  ASSERT_TRUE(c.DoConfig("SSLEnabledProtocols=12288").ok());
  EXPECT_TRUE(c.internal_engine());
  // Assigning UseInternalSecurityAPI replaces the whole selector.
  ASSERT_TRUE(c.DoConfig("UseInternalSecurityAPI=False").ok());
  EXPECT_FALSE(c.internal_engine());

  Connection provider;
  provider.tls_settings().provider = 3;
  EXPECT_EQ(provider.SelectSslProvider(), error::kInvalidParameter);
  EXPECT_EQ(provider.last_error_text(), "Invalid value for SSLProvider");
  provider.tls_settings().provider = 1;
  provider.tls_settings().enabled_protocols = 0x3C00;
  provider.tls_settings().ignore_unsupported_tls_versions = true;
  ASSERT_TRUE(provider.SelectSslProvider().ok());
  EXPECT_EQ(provider.tls_settings().enabled_protocols, 0x0C00);
  EXPECT_FALSE(provider.internal_engine());
}

TEST(SslClient, RefusesSslVersionsAndUnknownSuitesWhenItConnects) {
  const struct {
    int protocols;
    const char* text;
  } kCases[] = {
      {0x0FF0, "Unsupported SSL protocol enabled: SSL 3.0"},
      {0x0FCC, "Unsupported SSL protocol enabled: SSL 2.0"},
      {0x0FFC, "Unsupported SSL protocols enabled: SSL 3.0, SSL 2.0"},
  };
  for (const auto& c : kCases) {
    Connection connection;
    ASSERT_TRUE(connection.DoConfig(Concat("SSLEnabledProtocols=", c.protocols)).ok());
    ASSERT_TRUE(connection.SetRemoteHost("127.0.0.1").ok());
    ASSERT_TRUE(connection.SetRemotePort(1).ok());
    EXPECT_EQ(connection.SetConnected(true), error::kTlsUnsupported);
    EXPECT_EQ(connection.last_error_text(), c.text);
    EXPECT_LT(connection.socket_handle(), 0);
  }

  Connection suites;
  ASSERT_TRUE(suites.DoConfig("SSLEnabledCipherSuites=TLS_RSA_WITH_AES_128_CBC_SHA; NO_SUCH").ok());
  EXPECT_EQ(suites.OnConnected(Status::Ok()), error::kInvalidParameter);
  EXPECT_EQ(suites.connected_code, error::kInvalidParameter);
  EXPECT_EQ(suites.connected_text, "Invalid SSLEnabledCipherSuites Value: NO_SUCH.");
}

TEST(SslClient, RefusesBoundsThatWouldBeLifted) {
  for (const char* setting : {"SSLMaxRenegotiations", "MaxEarlyDataSize"}) {
    Connection c;
    test::ExpectRefusesValuesThatLiftTheBound(test::SettingsOf(c), setting);
  }
}

TEST(SslClient, AnswersAndChecksItsTlsSettings) {
  Connection c;
  const struct {
    const char* statement;
    int code;
    const char* text;
  } kRefusals[] = {
      {"CheckCRL=True", 202,
       "The CheckCRL configuration setting is not supported on this operating system."},
      {"SSLCheckOCSP=1", 202,
       "The CheckOCSP configuration setting is not supported on this operating system."},
      {"TLS12SignatureAlgorithms=sha256", 202, "Invalid TLS12SignatureAlgorithms value 'sha256'."},
      {"TLS12SupportedGroups=ecdhe_x25519", -1, ""},
  };
  for (const auto& r : kRefusals) {
    c.ClearErrorText();
    EXPECT_EQ(c.DoConfig(r.statement).code(), r.code) << r.statement;
    EXPECT_EQ(c.last_error_text(), r.text);
  }
  ASSERT_TRUE(c.DoConfig("MaxEarlyDataSize").ok());
  EXPECT_EQ(c.config_answer(), "0");
  ASSERT_TRUE(c.DoConfig("MaxEarlyDataSize=16384").ok());
  ASSERT_TRUE(c.DoConfig("MaxEarlyDataSize").ok());
  EXPECT_EQ(c.config_answer(), "16384");
  ASSERT_TRUE(c.DoConfig("SSLMaxRenegotiations").ok());
  EXPECT_EQ(c.config_answer(), "3");
  ASSERT_TRUE(c.DoConfig("SSLMaxRenegotiations=0").ok());
  ASSERT_TRUE(c.DoConfig("SSLMaxRenegotiations").ok());
  EXPECT_EQ(c.config_answer(), "0");
  ASSERT_TRUE(c.DoConfig("CheckCRL").ok());
  EXPECT_EQ(c.config_answer(), "False");
  ASSERT_TRUE(c.DoConfig("LogSSLPackets=True").ok());
  ASSERT_TRUE(c.DoConfig("LogSSLPackets").ok());
  EXPECT_EQ(c.config_answer(), "1");
  ASSERT_TRUE(c.DoConfig("TLS13KeyShareGroups=ffdhe_2048 , ecdhe_x448").ok());
  ASSERT_TRUE(c.DoConfig("TLS13KeyShareGroups").ok());
  EXPECT_EQ(c.config_answer(), "ffdhe_2048 , ecdhe_x448");
  ASSERT_TRUE(c.DoConfig("SSLExcludedCACerts").ok());
  EXPECT_EQ(c.config_answer(), "6d99fb265eb1c5b3744765fcbc648f3cd8e1bffafdc4c2f99b9d47cf7ff1c24f");
  ASSERT_TRUE(c.DoConfig("ALPNExtension=h2,http/1.1").ok());
  EXPECT_EQ(c.alpn_protocols(), "h2,http/1.1");
}

// The engine's bytes go through the socket, so the socket's absolute deadline holds a handshake
// that a server keeps alive a byte at a time.
TEST(SslClient, EndsADrippedHandshakeAtAnAbsoluteTimeout) {
  test::TempDir dir;
  test::PeerProcess drip;
  std::string why;
  if (!drip.StartPrintingPort(
          {"python3", "-u", std::string(VELLUMARK_SOURCE_DIR) + "/tests/net/socket_peer.py",
           "drip"},
          dir.path(), why)) {
    PEER_MISSING(why);
  }
  for (const bool absolute : {false, true}) {
    SCOPED_TRACE(absolute);
    LineClient client;
    ASSERT_TRUE(client.SetUseSsl(true).ok());
    for (const char* setting : {"TimeoutInMilliseconds=true", "Timeout=600"}) {
      ASSERT_TRUE(client.DoConfig(setting).ok());
    }
    ASSERT_TRUE(client.DoConfig(absolute ? "AbsoluteTimeout=true" : "AbsoluteTimeout=false").ok());
    ASSERT_TRUE(client.SetRemoteHost("127.0.0.1").ok());
    ASSERT_TRUE(client.SetRemotePort(drip.port()).ok());
    const auto begin = std::chrono::steady_clock::now();
    if (absolute) {
      EXPECT_EQ(client.Connect(), error::kTimedOut);
      EXPECT_EQ(client.last_error_text(), "Timeout.");
      EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(1000));
      continue;
    }
    // The record's body, a byte each 0.2 s, keeps the idle deadline away.
    ASSERT_TRUE(client.SetConnected(true).ok());
    while (std::chrono::steady_clock::now() - begin < std::chrono::milliseconds(1500)) {
      ASSERT_TRUE(client.Wait(20).ok()) << client.last_error_text().view();
    }
    EXPECT_FALSE(client.IsConnected());
    EXPECT_GE(client.socket_handle(), 0);
  }
}

}  // namespace
}  // namespace vellumark
