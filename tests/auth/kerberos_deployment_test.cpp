// The Kerberos client and acceptor as deployments run them: keys rotated under a lockout policy,
// AP-REQs replayed, replies too big for a datagram.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "auth/errors.h"
#include "auth/kerberos/kerberos_client.h"
#include "auth/kerberos/replay_cache.h"
#include "support/kdc_realm.h"
#include "support/tools.h"

namespace vellumark {
namespace {

using test::kPassword;

class KerberosDeployment : public test::RealmSuite {
 protected:
  void SetUp() override {
    if (!realm_) PEER_MISSING(why_);
    setenv("KTNAME", realm_->dir().Path("http.keytab").c_str(), 1);
    setenv("KRB5RCACHETYPE", "none", 1);
  }

  static std::unique_ptr<KerberosClient> Client(const std::string& user, int port) {
    auto client = std::make_unique<KerberosClient>();
    client->SetUserPrincipal(user);
    client->SetServicePrincipal("HTTP/localhost");
    EXPECT_TRUE(client->SetRemoteHost("127.0.0.1").ok());
    EXPECT_TRUE(client->SetRemotePort(port).ok());
    client->set_timeout_ms(5000);
    EXPECT_TRUE(client->SetEncryptionTypes("aes256-cts-hmac-sha1-96").ok());
    return client;
  }
};

TEST_F(KerberosDeployment, TakesTheNewestKeyOfAClientKeytabAfterARotation) {
  // Three failures lock the principal, as a domain's policy does.
  realm_->Admin("add_policy -maxfailure 3 -failurecountinterval 0 -lockoutduration 0 lockout");
  const test::TempDir& dir = realm_->dir();
  for (const char* user : {"rotated", "rotated-preauth"}) {
    SCOPED_TRACE(user);
    const std::string flags = std::string_view(user) == "rotated" ? "" : "+requires_preauth ";
    realm_->Admin("addprinc " + flags + "-randkey -policy lockout " + user);
    // Key version 2, then 3: the keytab keeps both, the old first, as ktadd leaves it.
    const std::string keytab = dir.Path(std::string(user) + ".keytab");
    for (int i = 0; i < 2; ++i) realm_->Admin("ktadd -k " + keytab + " " + user);
    const std::string listed = dir.Run(realm_->env() + "klist -k " + test::Quote(keytab));
    ASSERT_NE(listed.find("   2 " + std::string(user)), std::string::npos) << listed;
    ASSERT_NE(listed.find("   3 " + std::string(user)), std::string::npos) << listed;
    for (int run = 0; run < 4; ++run) {
      auto client = Client(std::string(user) + "@EXAMPLE.COM", realm_->port());
      ASSERT_TRUE(client->SetKeytabFile(keytab).ok());
      ASSERT_TRUE(client->Authenticate().ok()) << client->last_error_text().view();
      EXPECT_EQ(realm_->Accept(client->GetToken()), std::string(user) + "@EXAMPLE.COM True");
    }
    // No failure was counted, so kinit with the same keytab is not locked out.
    EXPECT_NE(realm_->Admin(std::string("getprinc ") + user).find("Failed password attempts: 0"),
              std::string::npos);
    EXPECT_EQ(dir.Run(realm_->env() + "kinit -k -t " + test::Quote(keytab) + " -c " +
                      test::Quote("FILE:" + dir.Path("rotated.cc")) + " " + user +
                      " >/dev/null 2>&1 && echo taken"),
              "taken\n");
  }
}

TEST_F(KerberosDeployment, RefusesAnApReqThatItTookBefore) {
  const std::string keytab = realm_->dir().Path("http.keytab");
  auto client = Client("alice@EXAMPLE.COM", realm_->port());
  client->SetPassword(kPassword);
  ASSERT_TRUE(client->Authenticate().ok()) << client->last_error_text().view();
  const ByteString token = client->GetToken();
  KerberosClient acceptor;
  ASSERT_TRUE(acceptor.SetKeytabFile(keytab).ok());
  ByteString reply;
  ASSERT_TRUE(acceptor.AcceptApReqToken(token, true, reply).ok())
      << acceptor.last_error_text().view();
  // The same acceptor, and another that shares nothing with it but the process.
  const std::string refusal =
      "KRB_AP_ERR_REPEAT: The request is a replay (the authenticator was accepted before)";
  EXPECT_EQ(acceptor.AcceptApReqToken(token, true, reply), error::kInvalidParameter);
  EXPECT_EQ(acceptor.last_error_text(), refusal);
  KerberosClient fresh;
  ASSERT_TRUE(fresh.SetKeytabFile(keytab).ok());
  EXPECT_EQ(fresh.AcceptApReqToken(token, true, reply), error::kInvalidParameter);
  EXPECT_EQ(fresh.last_error_text(), refusal);
  // The next AP-REQ of the same client and ticket is a new authenticator, taken.
  ByteString again;
  ASSERT_TRUE(client->BuildApReq(again, {}, false).ok());
  ByteString framed;
  ASSERT_TRUE(client->BuildInitialContextToken(again, framed).ok());
  EXPECT_TRUE(fresh.AcceptApReqToken(framed, true, reply).ok()) << fresh.last_error_text().view();
}

TEST_F(KerberosDeployment, TakesAnApReqOnceAmongAcceptorsOnThreads) {
  const std::string keytab = realm_->dir().Path("http.keytab");
  auto client = Client("bob@EXAMPLE.COM", realm_->port());
  client->SetPassword(kPassword);
  ASSERT_TRUE(client->Authenticate().ok()) << client->last_error_text().view();
  const ByteString token = client->GetToken();
  std::atomic<int> taken = 0;
  std::atomic<int> replays = 0;
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      KerberosClient acceptor;
      ByteString reply;
      if (!acceptor.SetKeytabFile(keytab).ok()) return;
      const Status status = acceptor.AcceptApReqToken(token, true, reply);
      if (status.ok()) ++taken;
      if (acceptor.last_error_text().view().starts_with("KRB_AP_ERR_REPEAT")) ++replays;
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(taken, 1);
  EXPECT_EQ(replays, 7);
}

TEST_F(KerberosDeployment, ReadsPrincipalsAsKrb5Does) {
  for (const char* name : {"alice/admin", "at\\@sign"}) {
    realm_->Admin(std::string("addprinc -pw ") + kPassword + " " + name);
  }
  for (const char* service :
       {"HTTP/svc", "ldap/dc1.example.com/example.com", "host/multi/part/name"}) {
    realm_->Admin(std::string("addprinc -randkey ") + service);
  }
  const std::string keytab = realm_->dir().Path("forms.keytab");
  for (const char* service :
       {"HTTP/svc", "ldap/dc1.example.com/example.com", "host/multi/part/name", "HTTP/localhost"}) {
    realm_->Admin("ktadd -k " + keytab + " " + service);
  }
  const struct {
    const char* user;
    const char* service;
    const char* seen;
  } kCases[] = {
      // Components at each '/', and the default realm of krb5.conf without an '@'.
      {"alice/admin", "HTTP/localhost", "alice/admin@EXAMPLE.COM"},
      {"alice/admin@EXAMPLE.COM", "HTTP/svc@EXAMPLE.COM", "alice/admin@EXAMPLE.COM"},
      {"alice", "ldap/dc1.example.com/example.com", "alice@EXAMPLE.COM"},
      {"bob@EXAMPLE.COM", "host/multi/part/name@EXAMPLE.COM", "bob@EXAMPLE.COM"},
      // An escaped '@' is part of its component. (So is an escaped '/', but the KDC itself, to
      // kvno as to us, refuses a service ticket to a client with one in its name.)
      {"at\\@sign", "HTTP/svc", "at\\@sign@EXAMPLE.COM"},
      {"at\\@sign@EXAMPLE.COM", "HTTP/localhost", "at\\@sign@EXAMPLE.COM"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.user) + " " + c.service);
    KerberosClient client;
    client.SetUserPrincipal(c.user);
    client.SetPassword(kPassword);
    client.SetServicePrincipal(c.service);
    client.set_timeout_ms(5000);
    ASSERT_TRUE(client.SetKrb5Config(realm_->dir().Path("krb5.conf")).ok());
    ASSERT_TRUE(client.Authenticate().ok()) << client.last_error_text().view();
    EXPECT_EQ(realm_->Accept(client.GetToken(), keytab), std::string(c.seen) + " True");
  }
  // No tickets across realms: the client says so before it asks.
  auto client = Client("alice@EXAMPLE.COM", realm_->port());
  client->SetPassword(kPassword);
  client->SetServicePrincipal("HTTP/svc@OTHER.EXAMPLE");
  EXPECT_EQ(client->Authenticate(), error::kInvalidParameter);
  EXPECT_EQ(client->last_error_text(),
            "The service principal HTTP/svc@OTHER.EXAMPLE is of another realm than the client's, "
            "EXAMPLE.COM, and tickets across realms are not asked for");
}

TEST(ReplayCache, HoldsItsBoundOfAuthenticatorsForTwiceTheSkew) {
  ReplayCache cache;
  const int64_t start = 1'000'000'000;
  // The most that it holds, each once; then a refusal rather than a dropped record.
  for (size_t i = 0; i < ReplayCache::kMaxRecorded; ++i) {
    ASSERT_EQ(cache.Admit(std::to_string(i), start + static_cast<int64_t>(i / 1000)),
              ReplayCache::Verdict::kFresh);
  }
  EXPECT_EQ(cache.Admit("0", start + 1000), ReplayCache::Verdict::kSeen);
  EXPECT_EQ(cache.Admit("new", start + 1000), ReplayCache::Verdict::kFull);
  // Once a copy could no longer pass the clock, its record goes.
  EXPECT_EQ(cache.Admit("0", start + ReplayCache::kRecordedMs), ReplayCache::Verdict::kFresh);
  EXPECT_EQ(cache.Admit("new", start + ReplayCache::kRecordedMs), ReplayCache::Verdict::kFresh);
}

/// A KDC that answers at most 300 bytes over UDP, and KRB_ERR_RESPONSE_TOO_BIG to anything more.
class SmallDatagramKdc : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto realm = std::make_unique<test::Realm>();
    if (realm->Start(why_, "  kdc_max_dgram_reply_size = 300\n")) realm_ = std::move(realm);
  }
  static void TearDownTestSuite() { realm_.reset(); }
  void SetUp() override {
    if (!realm_) PEER_MISSING(why_);
  }

  static inline std::unique_ptr<test::Realm> realm_;
  static inline std::string why_;
};

TEST_F(SmallDatagramKdc, AsksAgainOverTcpWhenTheReplyIsTooBigForUdp) {
  for (const char* user : {"alice@EXAMPLE.COM", "bob@EXAMPLE.COM"}) {
    SCOPED_TRACE(user);
    KerberosClient client;
    client.SetUserPrincipal(user);
    client.SetPassword(kPassword);
    client.SetServicePrincipal("HTTP/localhost");
    ASSERT_TRUE(client.SetRemoteHost("127.0.0.1").ok());
    ASSERT_TRUE(client.SetRemotePort(realm_->port()).ok());
    client.set_timeout_ms(5000);
    ASSERT_TRUE(client.Authenticate().ok()) << client.last_error_text().view();
    setenv("KTNAME", realm_->dir().Path("http.keytab").c_str(), 1);
    setenv("KRB5RCACHETYPE", "none", 1);
    EXPECT_EQ(realm_->Accept(client.GetToken()), std::string(user) + " True");
    // The next exchange starts over UDP again, as asked.
    EXPECT_FALSE(client.use_tcp());
  }
  // The KDC refuses the big reply over UDP without a log line of its own; its log shows the same
  // request again, over TCP, answered with the reply it had made.
  EXPECT_NE(realm_->dir().Read("kdc.log").find("repeated (retransmitted?) request"),
            std::string::npos)
      << realm_->dir().Read("kdc.log");
}

}  // namespace
}  // namespace vellumark
