#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "auth/errors.h"
#include "auth/kerberos/kerberos_client.h"
#include "core/errors.h"
#include "net/errors.h"
#include "support/kdc_realm.h"
#include "support/peer_process.h"
#include "support/tools.h"

namespace vellumark {
namespace {

using test::kPassword;

/// A real KDC behind a relay of our own that rewrites what passes or delays it.
class KdcRelay : public test::RealmSuite {
 protected:
  static void SetUpTestSuite() {
    RealmSuite::SetUpTestSuite();
    if (!realm_) return;
    // Two users with one password and the realm alone as salt, so that either's reply decrypts
    // under the other's key.
    const std::string admin = realm_->env() + "/usr/sbin/kadmin.local -r EXAMPLE.COM -q ";
    for (const char* user : {"alice2", "carol2"}) {
      realm_->dir().Run(admin +
                        test::Quote(std::string("addprinc -e aes256-cts-hmac-sha1-96:onlyrealm "
                                                "-pw ") +
                                    kPassword + " " + user) +
                        " >/dev/null");
    }
  }
  void SetUp() override {
    if (!realm_) PEER_MISSING(why_);
    setenv("KTNAME", realm_->dir().Path("http.keytab").c_str(), 1);
    setenv("KRB5RCACHETYPE", "none", 1);
  }

  /// A client of `user` that reaches the KDC through a relay in `mode`.
  std::unique_ptr<KerberosClient> Relayed(const char* mode, const std::string& user,
                                          const char* etypes) {
    std::string why;
    test::WriteFile(log_.Path("requests"), "");
    relay_ = std::make_unique<test::PeerProcess>();
    EXPECT_TRUE(relay_->StartPrintingPort(
        {"/usr/bin/python3", std::string(VELLUMARK_SOURCE_DIR) + "/tests/auth/kdc_relay.py", mode,
         std::to_string(realm_->port()), log_.Path("requests")},
        log_.path(), why))
        << why;
    auto client = std::make_unique<KerberosClient>();
    client->SetUserPrincipal(user + "@EXAMPLE.COM");
    client->SetPassword(kPassword);
    client->SetServicePrincipal("HTTP/localhost");
    EXPECT_TRUE(client->SetRemoteHost("127.0.0.1").ok());
    EXPECT_TRUE(client->SetRemotePort(relay_->port()).ok());
    EXPECT_TRUE(client->SetEncryptionTypes(etypes).ok());
    client->set_timeout_ms(2000);
    return client;
  }

  /// The requests that went through the relay since it started.
  size_t Requests() const {
    const std::string lines = log_.Read("requests");
    return static_cast<size_t>(std::count(lines.begin(), lines.end(), '\n'));
  }

  /// The tickets that the KDC's log shows issued to `principal`.
  static size_t Issued(const std::string& principal) {
    const std::string log = realm_->dir().Read("kdc.log");
    size_t count = 0;
    for (size_t at = log.find(principal + " for krbtgt"); at != std::string::npos;
         at = log.find(principal + " for krbtgt", at + 1)) {
      const size_t line_start = log.rfind('\n', at);
      if (log.substr(line_start + 1, at - line_start).find("ISSUE") != std::string::npos) ++count;
    }
    return count;
  }

  test::TempDir log_;
  std::unique_ptr<test::PeerProcess> relay_;
};

TEST_F(KdcRelay, RefusesTheEtypesThatTheRequestDidNotOffer) {
  // The relay asks for RC4 alone. Without pre-authentication the KDC answers in RC4; with it, it
  // offers RC4 for the timestamp, which is never sent.
  const struct {
    const char* user;
    const char* text;
    size_t requests;
  } kCases[] = {
      {"alice", "The AS reply uses an encryption type that was not asked for: rc4-hmac (23)", 1},
      {"bob", "The KDC offers no encryption type that was asked for: rc4-hmac (23)", 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.user);
    const size_t issued = Issued(std::string(c.user) + "@EXAMPLE.COM");
    auto client = Relayed("etype", c.user, "aes256-cts-hmac-sha1-96");
    EXPECT_EQ(client->Authenticate(), error::kUnsupportedEncryptionType);
    EXPECT_EQ(client->last_error_text(), c.text);
    EXPECT_EQ(Requests(), c.requests);
    // Only the KDC's reply to the rewritten request itself, for the client that asked no
    // pre-authentication; none for the one that did.
    EXPECT_EQ(Issued(std::string(c.user) + "@EXAMPLE.COM"),
              issued + (std::string_view(c.user) == "alice" ? 1 : 0));
  }
}

TEST_F(KdcRelay, RefusesTheReplyOfAnotherClient) {
  // The legitimate twin: the same user straight to the KDC.
  auto direct = Relayed("pieces", "alice2", "aes256-cts-hmac-sha1-96");
  ASSERT_TRUE(direct->SetUseTcp(true).ok());
  ASSERT_TRUE(direct->Authenticate().ok()) << direct->last_error_text().view();
  EXPECT_EQ(realm_->Accept(direct->GetToken()), "alice2@EXAMPLE.COM True");

  auto client = Relayed("swap", "alice2", "aes256-cts-hmac-sha1-96");
  EXPECT_EQ(client->Authenticate(), error::kIntegrityCheck);
  EXPECT_EQ(client->last_error_text(),
            "The AS reply is for another client: carol2@EXAMPLE.COM instead of "
            "alice2@EXAMPLE.COM");
}

TEST_F(KdcRelay, SaysSoWhenAReplyOverUdpIsCutShort) {
  auto client = Relayed("half", "alice", "aes256-cts-hmac-sha1-96");
  EXPECT_EQ(client->Authenticate(), error::kDerIncomplete);
  const std::string text(client->last_error_text().view());
  EXPECT_TRUE(text.starts_with("The KDC's reply over UDP is not one whole message (")) << text;
  EXPECT_TRUE(text.ends_with(" bytes): it was cut on the way")) << text;
}

TEST_F(KdcRelay, HoldsADrippingKdcToTheTimeOut) {
  // A reply in three parts within the time-out is whole; one a byte every 0.4 s, some 300 bytes
  // long, ends at the time-out however each byte restarts the wait.
  for (const char* mode : {"pieces", "drip"}) {
    SCOPED_TRACE(mode);
    auto client = Relayed(mode, "alice", "aes256-cts-hmac-sha1-96");
    ASSERT_TRUE(client->SetUseTcp(true).ok());
    const auto start = std::chrono::steady_clock::now();
    const Status status = client->Authenticate();
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - start)
                             .count();
    if (std::string_view(mode) == "pieces") {
      ASSERT_TRUE(status.ok()) << client->last_error_text().view();
      EXPECT_EQ(realm_->Accept(client->GetToken()), "alice@EXAMPLE.COM True");
    } else {
      EXPECT_EQ(status, error::kTimedOut);
      EXPECT_EQ(client->last_error_text(), "Timeout.");
      EXPECT_GE(elapsed, 1900);
      EXPECT_LT(elapsed, 4000);
    }
  }
}

}  // namespace
}  // namespace vellumark
