/*
 * Runs KerberosClient against a KDC and lets other implementations judge the tokens it produces. A
 * case usually takes a client from Client(), changes the settings it is about, calls
 * Authenticate() and passes GetToken() to an acceptor: the realm's, a second KerberosClient with a
 * keytab, Python's gssapi or Apache. Keytabs, ticket caches and extra principals come from MIT's
 * own tools, run in the realm's directory. Settings have to be in place before Authenticate(),
 * which does the exchange with the KDC.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

#include "auth/errors.h"
#include "auth/kerberos/encryption_types.h"
#include "auth/kerberos/kerberos_client.h"
#include "support/kdc_realm.h"
#include "support/peer_process.h"
#include "support/select_host.h"
#include "support/tools.h"
#include "support/web_peers.h"

namespace vellumark {
namespace {

using test::kPassword;

// realm_ is static, since the static Client() reads it, so a case that adds principals should pick
// names that no other case uses.
class KerberosKdc : public test::RealmSuite {
 protected:
  // The test for a realm has to stay first, because the line after it already goes through realm_.
  void SetUp() override {
    if (!realm_) PEER_MISSING(why_);
    setenv("KTNAME", realm_->dir().Path("http.keytab").c_str(), 1);
    // With the type none MIT's library keeps no replay cache, so acceptors started from here leave
    // no record of authenticators they have seen.
    setenv("KRB5RCACHETYPE", "none", 1);
  }

  static std::unique_ptr<KerberosClient> Client(const std::string& user, const char* etypes) {
    auto client = std::make_unique<KerberosClient>();
    client->SetUserPrincipal(user + "@EXAMPLE.COM");
    client->SetPassword(kPassword);
    client->SetServicePrincipal("HTTP/localhost");
    EXPECT_TRUE(client->SetRemoteHost("127.0.0.1").ok());
    EXPECT_TRUE(client->SetRemotePort(realm_->port()).ok());
    client->set_timeout_ms(5000);
    EXPECT_TRUE(client->SetEncryptionTypes(etypes).ok());
    return client;
  }
};

TEST_F(KerberosKdc, GetsAServiceTicketWhoseTokenTheServiceAccepts) {
  // The first five rows offer one type, which must be the one settled on. The last offers three
  // and expects 23, the number of rc4-hmac: it stands second in the list, ahead of
  // aes128-cts-hmac-sha1-96 with 17, so neither the first name nor the AES type wins.
  const struct {
    const char* user;
    const char* etypes;
    int etype;
  } kCases[] = {
      {"alice", "aes128-cts-hmac-sha1-96", 17},
      {"alice", "aes256-cts-hmac-sha1-96", 18},
      {"bob", "aes128-cts-hmac-sha256-128", 19},
      {"bob", "aes256-cts-hmac-sha384-192", 20},
      {"bob", "rc4-hmac", 23},
      {"bob", "des-cbc-md5,rc4-hmac,aes128-cts-hmac-sha1-96", 23},
  };
  for (const bool tcp : {false, true}) {
    for (const auto& c : kCases) {
      SCOPED_TRACE(std::string(c.user) + " " + c.etypes + (tcp ? " over TCP" : " over UDP"));
      auto client = Client(c.user, c.etypes);
      ASSERT_TRUE(client->SetUseTcp(tcp).ok());
      ASSERT_TRUE(client->Authenticate().ok())
          << client->last_error_text().view() << realm_->dir().Read("kdc.log");
      EXPECT_EQ(client->current_etype(), c.etype);
      const ByteString& token = client->GetToken();
      // 0x60 is the ASN.1 tag that opens a GSS-API initial token, so the AP-REQ has to come
      // wrapped, not bare.
      ASSERT_TRUE(token.StartsWith("\x60"));
      EXPECT_EQ(realm_->Accept(token), std::string(c.user) + "@EXAMPLE.COM True");
    }
  }
}

TEST_F(KerberosKdc, WaitsForTheKdcInTheHostsRunLoop) {
  for (const bool tcp : {false, true}) {
    SCOPED_TRACE(tcp ? "over TCP" : "over UDP");
    // Declared before the client, so it outlives the client, which is given its address, even when
    // an assertion ends the round early.
    test::SelectHost host;
    auto client = Client("bob", "aes128-cts-hmac-sha1-96");
    client->UseSocketHost(&host);
    ASSERT_TRUE(client->SetUseTcp(tcp).ok());
    ASSERT_TRUE(client->Authenticate().ok()) << client->last_error_text().view();
    EXPECT_EQ(realm_->Accept(client->GetToken()), "bob@EXAMPLE.COM True");
    // Each reply of the KDC was waited for through the host, on the socket of the transport.
    EXPECT_GT(host.runs, 0);
    EXPECT_FALSE(host.masks.empty());
    // Destroys the client while the host still exists, so that a watch it left behind would show
    // in the next check.
    client.reset();
    EXPECT_TRUE(host.watches.empty());
  }
}

TEST_F(KerberosKdc, GetsAServiceTicketWithTheKeysOfAKeytabThatKtutilWrote) {
  // The lookup goes by etype and realm only, so each user has a keytab of their own.
  for (const char* user : {"alice", "bob"}) {
    SCOPED_TRACE(user);
    const std::string keytab = realm_->dir().Path(std::string(user) + ".keytab");
    std::string commands;
    // Answers ktutil's prompts through its input: each addent line is followed by the password it
    // asks for. The file thus gets two entries at key version 1, the AES-256 one first.
    for (const char* etype : {"aes256-cts-hmac-sha1-96", "aes128-cts-hmac-sha256-128"}) {
      commands += std::string("addent -password -p ") + user + "@EXAMPLE.COM -k 1 -e " + etype +
                  "\n" + kPassword + "\n";
    }
    realm_->dir().Run(realm_->env() + "ktutil", commands + "wkt " + keytab + "\nq\n");
    // The list runs in the opposite order to the file. Its first name has number 19, which
    // current_etype() must give below, although the first entry in the file is of type 18.
    auto client = Client(user, "aes128-cts-hmac-sha256-128,aes256-cts-hmac-sha1-96");
    client->SetPassword("");
    ASSERT_TRUE(client->SetKeytabFile(keytab).ok());
    EXPECT_EQ(client->keytab().entries().size(), 2u);
    ASSERT_TRUE(client->Authenticate().ok()) << client->last_error_text().view();
    EXPECT_EQ(client->current_etype(), 19);
    EXPECT_EQ(realm_->Accept(client->GetToken()), std::string(user) + "@EXAMPLE.COM True");
  }
}

// The client is set up by hand here, because Client() creates a plain KerberosClient, whose log
// lines would not be collected.
TEST_F(KerberosKdc, SaysWhenTheKeytabMatchesTheKdcsEncryptionType) {
  struct Logged : KerberosClient {
    void FireLog(int level, std::string_view text, std::string_view category) override {
      lines.push_back(std::to_string(level) + " " + std::string(category) + " " +
                      std::string(text));
    }
    std::vector<std::string> lines;
  };
  const std::string keytab = realm_->dir().Path("bob-aes256.keytab");
  realm_->dir().Run(realm_->env() + "ktutil",
                    std::string("addent -password -p bob@EXAMPLE.COM -k 1 -e "
                                "aes256-cts-hmac-sha1-96\n") +
                        kPassword + "\nwkt " + keytab + "\nq\n");
  // The same choice with the keytab and with the password; only the first is a match.
  for (const bool with_keytab : {true, false}) {
    SCOPED_TRACE(with_keytab);
    Logged client;
    client.SetUserPrincipal("bob@EXAMPLE.COM");
    client.SetServicePrincipal("HTTP/localhost");
    ASSERT_TRUE(client.SetRemoteHost("127.0.0.1").ok());
    ASSERT_TRUE(client.SetRemotePort(realm_->port()).ok());
    client.set_timeout_ms(5000);
    ASSERT_TRUE(client.SetEncryptionTypes("aes256-cts-hmac-sha1-96").ok());
    client.SetLogLevel(2);
    // One source of the key per round; with both set, the log could not be tied to either.
    if (with_keytab) {
      ASSERT_TRUE(client.SetKeytabFile(keytab).ok());
    } else {
      client.SetPassword(kPassword);
    }
    ASSERT_TRUE(client.Authenticate().ok()) << client.last_error_text().view();
    const std::string line = "Current encryption type is AES256-CTS-HMAC-SHA1-96 (18).";
    const std::string expected =
        "2 Verbose " + std::string(with_keytab ? "Encryption type match. " : "") + line;
    // Compares whole lines, so in the password round a line that still carried "Encryption type
    // match. " would not count.
    EXPECT_NE(std::find(client.lines.begin(), client.lines.end(), expected), client.lines.end());
  }
}

TEST_F(KerberosKdc, StartsFromTheTicketsThatKinitCached) {
  const test::TempDir& dir = realm_->dir();
  dir.Run("mkdir -p ccdir");
  const std::string kinit = realm_->env() + "kinit -c ";
  // The password goes in through kinit's input. The row for alice names this file without the
  // FILE: prefix, so the client has to take a bare path as a file.
  dir.Run(kinit + "FILE:" + dir.Path("alice.cc") + " alice@EXAMPLE.COM >/dev/null",
          std::string(kPassword) + "\n");
  dir.Run(kinit + "DIR:" + dir.Path("ccdir") + " bob@EXAMPLE.COM >/dev/null",
          std::string(kPassword) + "\n");
  const struct {
    const char* user;
    std::string cache;
    // Separate from user, because the row without a user must still lead to a definite principal:
    // bob, whose tickets kinit put in the directory.
    const char* principal;
  } kCases[] = {
      {"alice@EXAMPLE.COM", dir.Path("alice.cc"), "alice@EXAMPLE.COM"},
      {"bob@EXAMPLE.COM", "DIR:" + dir.Path("ccdir"), "bob@EXAMPLE.COM"},
      // Without a user the directory's primary cache is taken.
      {"", "DIR:" + dir.Path("ccdir"), "bob@EXAMPLE.COM"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.cache);
    auto client = Client("x", "aes256-cts-hmac-sha1-96");
    client->SetUserPrincipal(c.user);
    client->SetPassword("");
    client->SetCredentialsCacheFile(c.cache);
    ASSERT_TRUE(client->Authenticate().ok()) << client->last_error_text().view();
    EXPECT_EQ(realm_->Accept(client->GetToken()), std::string(c.principal) + " True");
  }
  // A directory without a cache for the user is a failure, not an empty ticket.
  auto stranger = Client("carol", "aes256-cts-hmac-sha1-96");
  // The password from Client() is still set, so the failure also shows that the client does not
  // fall back on it when the cache has no match.
  stranger->SetCredentialsCacheFile("DIR:" + dir.Path("ccdir"));
  EXPECT_EQ(stranger->Authenticate(), error::kInvalidParameter);
  EXPECT_EQ(stranger->last_error_text(),
            "No valid credential entries fount in the kerberos cache file");
}

// Host, port and realm are all left unset, so they have to come from the file; the checks at the
// end compare what was found with the running KDC.
TEST_F(KerberosKdc, FindsTheRealmAndTheKdcInKrb5Conf) {
  KerberosClient client;
  client.SetUserPrincipal("alice");
  client.SetPassword(kPassword);
  client.SetServicePrincipal("HTTP/localhost");
  client.set_timeout_ms(5000);
  ASSERT_TRUE(client.SetKrb5Config(realm_->dir().Path("krb5.conf")).ok());
  ASSERT_TRUE(client.Authenticate().ok()) << client.last_error_text().view();
  EXPECT_EQ(client.realm(), "EXAMPLE.COM");
  EXPECT_EQ(client.GetRemotePort(), realm_->port());
  EXPECT_EQ(realm_->Accept(client.GetToken()), "alice@EXAMPLE.COM True");
}

/// What klist makes of a keytab: "kvno principal key" a line, sorted.
std::string KlistEntries(const test::Realm& realm, const std::string& keytab) {
  return realm.dir().Python(R"(
import re, sys
rows = re.findall(r'^\s*(\d+) (\S+@\S+) \(0x([0-9a-f]+)\)', sys.stdin.read(), re.M)
print('\n'.join(sorted(' '.join(row) for row in rows)), end='')
)",
                            realm.dir().Run(realm.env() + "klist -k -K " + test::Quote(keytab)));
}

// Writes parsed entries in exactly the form of KlistEntries(), sorted and without a final newline,
// so that the two can be compared as strings.
std::string OurEntries(const Keytab& keytab) {
  std::vector<std::string> rows;
  for (const KeytabEntry& entry : keytab.entries()) {
    std::string name;
    for (const ByteString& component : entry.components) {
      name += (name.empty() ? "" : "/") + std::string(component.view());
    }
    rows.push_back(std::to_string(entry.effective_key_version()) + " " + name + "@" +
                   std::string(entry.realm.view()) + " " + test::ToHex(entry.key_contents));
  }
  std::sort(rows.begin(), rows.end());
  std::string out;
  for (const std::string& row : rows) out += (out.empty() ? "" : "\n") + row;
  return out;
}

TEST_F(KerberosKdc, AcceptsTicketsWithTheKeyOfTheirOwnServiceInKeytabsThatKadminWrote) {
  const test::TempDir& dir = realm_->dir();
  const std::string admin = realm_->env() + "/usr/sbin/kadmin.local -r EXAMPLE.COM -q ";
  const std::string two = dir.Path("two-services.keytab");
  const std::string edited = dir.Path("edited.keytab");
  // -randkey makes keys that no password yields, so the acceptor depends on the keytab. A new
  // principal starts at key version 1, and each ktadd makes fresh keys and raises the version: one
  // call leads to 2, a second to 3.
  for (const char* service : {"host/svc", "HTTP/svc", "HTTP/rekeyed", "ldap/after"}) {
    dir.Run(admin + test::Quote(std::string("addprinc -randkey ") + service) + " >/dev/null");
  }
  // Both at key version 2, as on any server with two services.
  dir.Run(admin + test::Quote("ktadd -k " + two + " host/svc") + " >/dev/null");
  dir.Run(admin + test::Quote("ktadd -k " + two + " HTTP/svc") + " >/dev/null");
  // Rekeyed to version 3, the old keys removed, which leaves holes, and an entry after them.
  dir.Run(admin + test::Quote("ktadd -k " + edited + " HTTP/rekeyed") + " >/dev/null");
  dir.Run(admin + test::Quote("ktadd -k " + edited + " HTTP/rekeyed") + " >/dev/null");
  dir.Run(admin + test::Quote("ktremove -k " + edited + " HTTP/rekeyed old") + " >/dev/null");
  // With a single type named, this service adds one entry, where a plain ktadd adds five.
  dir.Run(admin +
          test::Quote("ktadd -k " + edited + " -e aes256-cts-hmac-sha1-96:normal ldap/after") +
          " >/dev/null");

  const struct {
    std::string keytab;
    const char* service;
    const char* etypes;
  } kCases[] = {
      {two, "host/svc", "aes256-cts-hmac-sha1-96"},
      {two, "HTTP/svc", "aes256-cts-hmac-sha1-96"},
      {two, "HTTP/svc", "aes128-cts-hmac-sha256-128"},
      {edited, "HTTP/rekeyed", "aes256-cts-hmac-sha384-192"},
      {edited, "HTTP/rekeyed", "rc4-hmac"},
      {edited, "ldap/after", "aes256-cts-hmac-sha1-96"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.keytab + " " + c.service + " " + c.etypes);
    KerberosClient acceptor;
    ASSERT_TRUE(acceptor.SetKeytabFile(c.keytab).ok());
    const std::string listed = KlistEntries(*realm_, c.keytab);
    // There is one newline fewer than there are entries. 9 stands for ten, five types for each of
    // two services; 5 stands for six, the five of HTTP/rekeyed at version 3 and the one of
    // ldap/after. Entries left from version 2 would raise the count.
    EXPECT_EQ(std::count(listed.begin(), listed.end(), '\n'), c.keytab == two ? 9 : 5) << listed;
    EXPECT_EQ(OurEntries(acceptor.keytab()), listed);
    auto client = Client("alice", c.etypes);
    client->SetServicePrincipal(c.service);
    ASSERT_TRUE(client->Authenticate().ok()) << client->last_error_text().view();
    ByteString reply;
    EXPECT_TRUE(acceptor.AcceptApReqToken(client->GetToken(), true, reply).ok())
        << acceptor.last_error_text().view();
    EXPECT_TRUE(reply.StartsWith("\x60"));
    EXPECT_EQ(realm_->Accept(client->GetToken(), c.keytab), "alice@EXAMPLE.COM True");
  }
  // A ticket for a service that the keytab does not hold is named in the refusal.
  KerberosClient acceptor;
  ASSERT_TRUE(acceptor.SetKeytabFile(edited).ok());
  auto client = Client("alice", "aes256-cts-hmac-sha1-96");
  client->SetServicePrincipal("host/svc");
  // The KDC knows host/svc, so the client still gets its ticket; the refusal has to come from the
  // acceptor.
  ASSERT_TRUE(client->Authenticate().ok()) << client->last_error_text().view();
  ByteString reply;
  EXPECT_EQ(acceptor.AcceptApReqToken(client->GetToken(), true, reply), error::kInvalidParameter);
  EXPECT_EQ(acceptor.last_error_text(), "no key for host/svc@EXAMPLE.COM");
}

// A ticket whose sname differs in case from the keytab's principal (the keytab's name written in
// lower case, its key the service's) is taken, as MIT's acceptor with the same keytab takes it;
// the key still decides, so a ticket for another service is refused.
TEST_F(KerberosKdc, AcceptsATicketWhoseServiceNameDiffersInCase) {
  const test::TempDir& dir = realm_->dir();
  const std::string admin = realm_->env() + "/usr/sbin/kadmin.local -r EXAMPLE.COM -q ";
  const std::string keytab = dir.Path("cased.keytab");
  // The KDC gets both services but the keytab just the first, which separates a name that differs
  // in case from a key that is absent.
  for (const char* service : {"HTTP/SVC5", "HTTP/SVC6"}) {
    dir.Run(admin + test::Quote(std::string("addprinc -randkey ") + service) + " >/dev/null");
  }
  dir.Run(admin + test::Quote("ktadd -k " + keytab + " HTTP/SVC5") + " >/dev/null");
  // The new name is as long as the old one, so the length fields inside the binary file stay
  // right.
  dir.Run("sed -i 's/SVC5/svc5/g' " + test::Quote(keytab));
  const std::string listed = KlistEntries(*realm_, keytab);
  // Makes sure that the edit took effect; with the old spelling still there, the names would match
  // exactly and the case would prove nothing.
  ASSERT_EQ(listed.find("SVC5"), std::string::npos) << listed;
  ASSERT_NE(listed.find("HTTP/svc5@EXAMPLE.COM"), std::string::npos) << listed;
  for (const char* service : {"HTTP/SVC5", "HTTP/SVC6"}) {
    SCOPED_TRACE(service);
    const bool own = std::string_view(service) == "HTTP/SVC5";
    KerberosClient acceptor;
    ASSERT_TRUE(acceptor.SetKeytabFile(keytab).ok());
    auto client = Client("alice", "aes256-cts-hmac-sha1-96");
    client->SetServicePrincipal(service);
    ASSERT_TRUE(client->Authenticate().ok()) << client->last_error_text().view();
    ByteString reply;
    EXPECT_EQ(acceptor.AcceptApReqToken(client->GetToken(), true, reply).ok(), own)
        << acceptor.last_error_text().view();
    if (!own) {
      EXPECT_EQ(acceptor.last_error_text(), "no key for HTTP/SVC6@EXAMPLE.COM");
    }
    // The script copies KTNAME to the variable that MIT reads before it acquires credentials.
    // step() raises an exception when it refuses a token, which ends Python with a non-zero code,
    // so the exit code is the verdict that has to agree with ours.
    const test::CommandResult mit = dir.Try(
        "KTNAME=" + test::Quote(keytab) + " /usr/bin/python3 -c " +
            test::Quote("import gssapi, os, sys\n"
                        "os.environ['KRB5_KTNAME'] = os.environ['KTNAME']\n"
                        "c = gssapi.SecurityContext(creds=gssapi.Credentials(usage='accept'), "
                        "usage='accept')\n"
                        "c.step(bytes.fromhex(sys.stdin.read()))\nprint(c.complete)"),
        test::ToHex(client->GetToken()));
    EXPECT_EQ(mit.exit_code == 0, own) << mit.out << mit.err;
  }
}

TEST_F(KerberosKdc, ReachesUsersOfTheNewerTypesAloneWithEveryType) {
  const std::string admin = realm_->env() + "/usr/sbin/kadmin.local -r EXAMPLE.COM -q ";
  const struct {
    const char* user;
    const char* keys;
    // Joined directly to "-e", which is why a non-empty value ends in a space.
    const char* flags;
  } kCases[] = {
      {"erin", "aes256-cts-hmac-sha1-96:normal", ""},
      {"frank", "aes256-cts-hmac-sha384-192:normal", "+requires_preauth "},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.user);
    realm_->dir().Run(admin +
                      test::Quote(std::string("addprinc ") + c.flags + "-e " + c.keys + " -pw " +
                                  kPassword + " " + c.user) +
                      " >/dev/null");
    // The default list names neither: the KDC refuses the types or the timestamp under them.
    auto old = Client(c.user, "des-cbc-md5,rc4-hmac,aes128-cts-hmac-sha1-96");
    EXPECT_EQ(old->Authenticate(), error::kKrbError);
    auto client = Client(c.user, "*");
    ASSERT_TRUE(client->Authenticate().ok()) << client->last_error_text().view();
    EXPECT_EQ(realm_->Accept(client->GetToken()), std::string(c.user) + "@EXAMPLE.COM True");
  }
}

TEST_F(KerberosKdc, FindsAKdcOnAnIpv6LiteralInKrb5Conf) {
  // grep -c prints the number of matching lines, so "0" means that loopback lacks ::1. A missing
  // ip command gives grep no input and hence the same answer, and the case is skipped too.
  if (realm_->dir().Run("ip -6 addr show dev lo 2>/dev/null | grep -c 'inet6 ::1'") == "0\n") {
    GTEST_SKIP() << "loopback has no IPv6 address";
  }
  const struct {
    std::string kdc;
    int port;
    bool reached;
  } kCases[] = {
      {"[::1]:" + std::to_string(realm_->port()), realm_->port(), true},
      {" [::1] : " + std::to_string(realm_->port()), realm_->port(), true},
      // Without a port, Kerberos's own, where nothing answers here.
      {"[::1]", 88, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.kdc);
    const std::string conf = realm_->dir().Path("krb5-ipv6.conf");
    test::WriteFile(conf,
                    "[libdefaults]\n  default_realm = EXAMPLE.COM\n[realms]\n"
                    "  EXAMPLE.COM = {\n    kdc = " +
                        c.kdc + "\n  }\n");
    for (const bool tcp : {false, true}) {
      KerberosClient client;
      client.SetUserPrincipal("alice");
      client.SetPassword(kPassword);
      client.SetServicePrincipal("HTTP/localhost");
      // The row that cannot succeed would otherwise take up to five seconds on each transport.
      client.set_timeout_ms(c.reached ? 5000 : 300);
      ASSERT_TRUE(client.SetUseTcp(tcp).ok());
      ASSERT_TRUE(client.SetKrb5Config(conf).ok());
      // Kept for later, because host and port have to be right in the failing row too; they show
      // what was read from the file.
      const Status status = client.Authenticate();
      EXPECT_EQ(client.GetRemoteHost(), "::1");
      EXPECT_EQ(client.GetRemotePort(), c.port);
      if (c.reached) {
        ASSERT_TRUE(status.ok()) << client.last_error_text().view();
        EXPECT_EQ(realm_->Accept(client.GetToken()), "alice@EXAMPLE.COM True");
      } else {
        EXPECT_FALSE(status.ok());
      }
    }
  }
}

// Fetches the page first without a token, to see that Apache demands Negotiate, and then with one.
// A page open to everybody would otherwise pass for a success.
TEST_F(KerberosKdc, ApacheAcceptsTheNegotiateToken) {
  if (!test::HaveNegotiateApache())
    PEER_MISSING("apache2 with libapache2-mod-auth-gssapi is needed");
  // Declared before the process and so destroyed after it, which keeps the directory in place
  // while the server object exists.
  test::TempDir web;
  test::PeerProcess apache;
  int port = 0;
  std::string why;
  ASSERT_TRUE(test::StartNegotiateApache(web, realm_->dir().Path("http.keytab"), apache, port, why))
      << why;
  const std::string request = "GET /private/page.txt HTTP/1.1\r\nHost: localhost\r\n";
  EXPECT_NE(test::Exchange(port, request + "Connection: close\r\n\r\n")
                .find("WWW-Authenticate: Negotiate"),
            std::string::npos);

  auto client = Client("alice", "aes256-cts-hmac-sha1-96");
  // An HTTP header carries text, so the token has to come out in Base64 here, not as the binary
  // that the other cases use.
  client->set_encode_auth_token(true);
  ASSERT_TRUE(client->Authenticate().ok()) << client->last_error_text().view();
  const std::string answer = test::Exchange(port, request + "Authorization: Negotiate " +
                                                      std::string(client->GetToken().view()) +
                                                      "\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(answer.substr(0, 12), "HTTP/1.1 200") << answer << web.Read("error.log");
  EXPECT_NE(answer.find("behind Negotiate"), std::string::npos);
}

TEST_F(KerberosKdc, ReportsTheKdcsRefusals) {
  // The KDC makes bob pre-authenticate, so it notices the wrong password itself and answers with
  // 0x18, 24 in decimal. For alice below the same mistake comes to light in the client.
  auto wrong = Client("bob", "aes256-cts-hmac-sha1-96");
  wrong->SetPassword("not the password");
  EXPECT_EQ(wrong->Authenticate(), error::kKrbError);
  EXPECT_EQ(wrong->last_error_text(),
            "Received KRB-ERROR response. Error Code: 0x18 (KDC_ERR_PREAUTH_FAILED). "
            "Pre-authentication information was invalid.");

  auto stranger = Client("nobody", "aes256-cts-hmac-sha1-96");
  EXPECT_EQ(stranger->Authenticate(), error::kKrbError);
  EXPECT_NE(stranger->last_error_text().view().find("KDC_ERR_C_PRINCIPAL_UNKNOWN"),
            std::string_view::npos);

  // Without pre-authentication the wrong password shows when the reply does not decrypt.
  auto no_preauth = Client("alice", "aes256-cts-hmac-sha1-96");
  no_preauth->SetPassword("not the password");
  EXPECT_EQ(no_preauth->Authenticate(), error::kIntegrityCheck);

  // User and password are right this time, which leaves the service name as the thing refused.
  auto service = Client("alice", "aes256-cts-hmac-sha1-96");
  service->SetServicePrincipal("HTTP/elsewhere");
  EXPECT_EQ(service->Authenticate(), error::kKrbError);
  EXPECT_NE(service->last_error_text().view().find("KDC_ERR_S_PRINCIPAL_UNKNOWN"),
            std::string_view::npos);
}

}  // namespace
}  // namespace vellumark
