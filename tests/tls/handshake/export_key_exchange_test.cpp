#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>

#include "../engine_harness.h"
#include "support/certificates.h"
#include "support/expect.h"
#include "tls/handshake/client_handshake.h"
#include "tls/handshake/server_handshake.h"

// No installed peer still speaks an export suite, so the engine's two roles meet each other here.

namespace vellumark {
namespace {

constexpr int kTls10 = 0x00C0;

/// A client and a server engine, joined by their owners' wires.
struct Pair {
  /// Runs a handshake between the two roles over one suite, then sends "ping" to the server.
  void Handshake(const test::Pki& pki, const std::string& certificate, std::string_view suite) {
    client.LoadSettings(&client_owner, TlsRole::kClient);
    server.LoadSettings(&server_owner, TlsRole::kServer);
    for (TlsEngine* engine : {&client, &server}) {
      engine->own_settings().enabled_protocols = kTls10;
      engine->SetCipherList(suite);
      engine->settings().allow_export_suites = true;
    }
    client.SetHostName("localhost");
    client.settings().accepted_server_certificate = ByteString(pki.Der(certificate));
    server.own_certificate() = test::PrivateCertificate(pki, certificate);
    client.SetHandshake(std::make_unique<ClientHandshake>(client));
    server.SetHandshake(CreateServerHandshake(server));
    ASSERT_OK(server.StartHandshake());
    ASSERT_OK(client.StartHandshake());
    for (int round = 0; round < 10 && !client_owner.wire.empty(); ++round) {
      const std::string to_server = std::exchange(client_owner.wire, {});
      ASSERT_OK(server.ProcessInput(to_server)) << server_owner.last_error;
      server_sent += server_owner.wire;
      const std::string to_client = std::exchange(server_owner.wire, {});
      ASSERT_OK(client.ProcessInput(to_client)) << client_owner.last_error;
    }
    ASSERT_EQ(client.state(), kTlsEstablished);
    ASSERT_EQ(server.state(), kTlsEstablished);
    size_t accepted = 0;
    ASSERT_OK(client.Send("ping", accepted));
    ASSERT_OK(server.ProcessInput(client_owner.wire));
    EXPECT_EQ(server_owner.delivered, "ping");
  }

  /// The body of the server's ServerKeyExchange, empty without one. The handshake is in the clear
  /// up to the Finished messages.
  std::string ServerKeyExchange() const {
    test::RecordingOwner sent;
    sent.wire = server_sent;
    for (const std::string& record : sent.Records()) {
      // After ChangeCipherSpec the records are encrypted, and their first byte is anything.
      if (record[0] == 20) break;
      if (record[0] == 22 && record[5] == 12) return record.substr(9);
    }
    return "";
  }
  bool ClientSaid(std::string_view text) const {
    return std::ranges::any_of(client_owner.statuses, [&](const std::string& status) {
      return status.find(text) != std::string::npos;
    });
  }
  bool ServerSaidPart(std::string_view text) const {
    return std::ranges::any_of(server_owner.statuses, [&](const std::string& status) {
      return status.find(text) != std::string::npos;
    });
  }
  bool ServerSaid(std::string_view text) const {
    return std::ranges::find(server_owner.statuses, text) != server_owner.statuses.end();
  }

  test::RecordingOwner client_owner;
  test::RecordingOwner server_owner;
  TlsEngine client;
  TlsEngine server;
  std::string server_sent;
};

class ExportKeyExchange : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    pki_ = std::make_unique<test::Pki>();
    pki_->Issue("rsa2048", {.key = test::KeyKind::kRsa, .subject = "/CN=localhost"});
    pki_->Issue("rsa512", {.key = test::KeyKind::kRsa512, .subject = "/CN=localhost"});
  }
  static void TearDownTestSuite() { pki_.reset(); }

  static inline std::unique_ptr<test::Pki> pki_;
};

TEST_F(ExportKeyExchange, ServerSignsATemporaryKeyWhenItsOwnIsLongerThan512Bits) {
  Pair pair;
  pair.Handshake(*pki_, "rsa2048", "TLS_RSA_EXPORT_WITH_DES40_CBC_SHA");
  if (HasFatalFailure()) return;
  EXPECT_TRUE(pair.ServerSaid("ServerKeyExchange message with ephemeral RSA keys sent"));
  // RFC 2246 section 7.4.3: a 64-byte modulus, an exponent, then a bare signature made by the
  // 2048-bit certificate key. The Finished messages prove that the premaster secret went under
  // the temporary key.
  const std::string body = pair.ServerKeyExchange();
  ASSERT_GE(body.size(), 2u);
  const size_t modulus = static_cast<uint8_t>(body[0]) << 8 | static_cast<uint8_t>(body[1]);
  ASSERT_EQ(modulus, 64u);
  EXPECT_NE(body[2] & 0x80, 0);
  const size_t exponent_at = 2 + modulus;
  const size_t exponent =
      static_cast<uint8_t>(body[exponent_at]) << 8 | static_cast<uint8_t>(body[exponent_at + 1]);
  EXPECT_EQ(body.size(), exponent_at + 2 + exponent + 2 + 256);
  // Each side names the signature over the temporary key from where it stands.
  EXPECT_TRUE(pair.ClientSaid(
      " Key exchange strength: 512 Local Signature scheme: None Remote Signature scheme: "
      "RSA_MD5SHA1"));
  EXPECT_TRUE(pair.ServerSaidPart(
      " Key exchange strength: 512 Local Signature scheme: RSA_MD5SHA1 Remote Signature scheme: "
      "None"));
}

TEST_F(ExportKeyExchange, ServersWithoutATemporaryKeyUseTheirCertificatesKey) {
  const struct {
    const char* certificate;
    const char* suite;
    const char* strength;
  } kCases[] = {
      // A key of 512 bits is short enough for export as it is.
      {"rsa512", "TLS_RSA_EXPORT_WITH_DES40_CBC_SHA", " Key exchange strength: 512"},
      // Outside export the strength is the bit length of the certificate's modulus.
      {"rsa2048", "TLS_RSA_WITH_AES_128_CBC_SHA", " Key exchange strength: 2048"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.suite);
    Pair pair;
    pair.Handshake(*pki_, c.certificate, c.suite);
    if (HasFatalFailure()) return;
    EXPECT_EQ(pair.ServerKeyExchange(), "");
    EXPECT_FALSE(pair.ServerSaid("ServerKeyExchange message with ephemeral RSA keys sent"));
    EXPECT_TRUE(pair.ClientSaid(c.strength));
  }
}

}  // namespace
}  // namespace vellumark
