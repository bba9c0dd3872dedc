/*
 * Runs the HTTP client's Digest and NTLM logins against real servers and proxies, apache and
 * squid, and against a Python peer that recomputes the digests. Each test starts its peer on a
 * local port, gives a client a scheme, a user and a password, and judges the login by the status
 * code and the headers the client sent. The Digest tests also try a password one letter short, so
 * that a peer that lets everybody in would not pass. Tests that need apache or squid report a
 * missing peer when it cannot be started.
 */
#include <gtest/gtest.h>

#include <string>

#include "http/errors.h"
#include "http/http_client.h"
#include "http/socket_connection.h"
#include "support/expect.h"
#include "support/web_peers.h"

namespace vellumark {
namespace {

TEST(DigestServer, ApacheLetsTheClientInWithTheRightPasswordOnly) {
  test::TempDir dir;
  test::PeerProcess apache;
  int port = 0;
  std::string why;
  if (!test::StartDigestApache(dir, apache, port, why)) PEER_MISSING(why);
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/private/page.txt";

  // Without keep-alive the challenge and the answer to it travel on different connections, so the
  // client has to carry the challenge over from one to the next.
  for (const bool keep_alive : {false, true}) {
    SCOPED_TRACE(keep_alive ? "keep-alive" : "a connection per request");
    HttpClient client(std::make_unique<SocketConnection>());
    client.SetAuthScheme(HttpAuthScheme::kDigest);
    client.request().keep_alive = keep_alive;
    client.SetUser("alice");
    client.SetPassword("Open sesame");
    // Twice: each new URL starts again from the server's challenge.
    for (int round = 0; round < 2; ++round) {
      ASSERT_OK(client.Get(url));
      EXPECT_EQ(client.status_code(), 200);
      // Comparing the whole text also shows that nothing of the body of the 401 reply is left in
      // front of the page.
      EXPECT_EQ(client.transferred_data(), "the secret page\n");
      EXPECT_NE(client.sent_headers().view().find("Authorization: Digest username=\"alice\""),
                std::string_view::npos);
    }
    // The same client goes on with the new password, so a login that worked before must not be
    // reused.
    client.SetPassword("Open sesam");
    EXPECT_EQ(client.Get(url), error::kHttpProtocol);
    EXPECT_EQ(client.status_code(), 401);
  }
  // The refusal is apache's own judgement of the digest.
  EXPECT_NE(dir.Read("error.log").find("user alice: password mismatch"), std::string::npos);
}

TEST(DigestServer, DigestsTheBodyThatIsSentUnderAuthInt) {
  // A server that recomputes each answer, H(entity-body) of what it received included.
  test::TempDir dir;
  std::string file;
  // The entries start 0;7919;15838; and do not repeat in a simple pattern, so a lost or swapped
  // block changes the hash. An entry takes about seven characters, which keeps i near 44,000 and
  // the product well within an int.
  for (int i = 0; file.size() < 300000; ++i) file += std::to_string(i * 7919 % 1000003) + ";";
  dir.Write("upload", file);
  // The body is the post data followed by the attached file, if there is one, so the cases cover
  // both together, the file alone and the data alone. The last column is the protection that the
  // server must report as used.
  const struct {
    const char* offered;
    const char* post_data;
    bool attached;
    const char* chosen;
  } kCases[] = {
      {"auth-int", "head:", true, "auth-int"},
      {"auth-int", "", true, "auth-int"},
      {"auth-int", "a=1&b=2", false, "auth-int"},
      // Plain auth wherever it is offered beside auth-int.
      {"auth-int,auth", "head:", true, "auth"},
      {"auth,auth-int", "head:", true, "auth"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.offered) + " " + c.post_data + (c.attached ? " and a file" : ""));
    test::PeerProcess server;
    std::string why;
    // Each case needs a server of its own, because the offer is fixed by its command line.
    ASSERT_TRUE(server.StartPrintingPort(
        {"/usr/bin/python3", std::string(VELLUMARK_SOURCE_DIR) + "/tests/http/digest_peer.py",
         c.offered},
        dir.path(), why))
        << why;
    for (const bool right : {true, false}) {
      HttpClient client(std::make_unique<SocketConnection>());
      client.SetAuthScheme(HttpAuthScheme::kDigest);
      client.SetUser("alice");
      client.SetPassword(right ? "Open sesame" : "Open sesam");
      client.SetPostData(c.post_data);
      if (c.attached) client.SetAttachedFile(dir.Path("upload"));
      const Status status =
          client.Post("http://127.0.0.1:" + std::to_string(server.port()) + "/upload?x=1");
      // A wrong password only has to end in 401; there is no report on the body to compare.
      if (!right) {
        EXPECT_EQ(client.status_code(), 401);
        continue;
      }
      ASSERT_OK(status) << client.last_error_text().view();
      const std::string body = std::string(c.post_data) + (c.attached ? file : "");
      // The empty first argument of print puts a space in front, so the server's answer to a=1&b=2
      // has to be auth-int, then 7, then the MD5 of those seven bytes. The hash is taken by Python
      // from the intended body, independently of the client.
      const std::string expected = dir.Python(
          "import hashlib, sys\ndata = sys.stdin.buffer.read()\n"
          "print('', len(data), hashlib.md5(data).hexdigest(), end='')",
          body);
      EXPECT_EQ(client.transferred_data(), std::string(c.chosen) + expected);
    }
  }
}

TEST(DigestProxy, SquidLetsTheClientThroughWithTheRightPasswordOnly) {
  test::TempDir dir;
  test::PeerProcess squid;
  int port = 0;
  std::string why;
  if (!test::StartDigestSquid(dir, squid, port, why)) PEER_MISSING(why);
  // Nothing listens at the target: once the proxy lets the request through, it answers 503.
  const std::string url = "http://127.0.0.1:" + std::to_string(test::FreePort()) + "/";
  // A new client for each password keeps the accepted login out of the second round.
  for (const bool right : {true, false}) {
    SCOPED_TRACE(right ? "right password" : "wrong password");
    HttpClient client(std::make_unique<SocketConnection>());
    client.SetProxy("127.0.0.1", port);
    client.SetProxyAuthScheme(HttpAuthScheme::kDigest);
    client.SetProxyUser("alice");
    client.SetProxyPassword(right ? "Open sesame" : "Open sesam");
    const Status status = client.Get(url);
    EXPECT_EQ(client.status_code(), right ? 503 : 407) << client.last_error_text().view();
    // The two failures differ: a 503 passed on by the proxy is an ordinary HTTP error, while a 407
    // after an answer was given means that the proxy refused the login.
    EXPECT_EQ(status, right ? error::kHttpProtocol : error::kProxyAuthRefused);
    // Holds in both rounds, so the 407 is a verdict on an answer that was sent and not on a
    // missing one.
    EXPECT_NE(client.sent_headers().view().find("Proxy-Authorization: Digest username=\"alice\""),
              std::string_view::npos);
  }
}

TEST(NtlmProxy, SquidTakesBothLegsOnOneConnection) {
  // Both programs are looked for before anything starts, as squid can be installed without this
  // helper.
  if (access("/usr/sbin/squid", X_OK) != 0 || access("/usr/lib/squid/ntlm_fake_auth", X_OK) != 0) {
    PEER_MISSING("squid with its ntlm_fake_auth helper is needed");
  }
  test::TempDir dir;
  // Opens the folder to other accounts, since squid gives up root for a user of its own when it is
  // started as root.
  dir.Run("chmod 755 .");
  const int port = test::FreePort();
  // The order of the http_access lines matters, because squid takes the first that matches: users
  // who have logged in get through and everyone else is denied. The helper does not check
  // passwords, so the test covers the exchange of messages only and has no round with a wrong
  // password.
  dir.Write("squid.conf",
            "http_port 127.0.0.1:" + std::to_string(port) + "\npid_filename " +
                dir.Path("squid.pid") + "\ncache_log " + dir.Path("cache.log") +
                "\naccess_log none\ncache deny all\nshutdown_lifetime 0 seconds\n"
                "pinger_enable off\nauth_param ntlm program /usr/lib/squid/ntlm_fake_auth\n"
                "auth_param ntlm children 1\nacl users proxy_auth REQUIRED\n"
                "http_access allow users\nhttp_access deny all\n");
  test::PeerProcess squid;
  std::string why;
  if (!test::StartSquid(squid, dir.path(), dir.Path("squid.conf"), port, why,
                        dir.Path("cache.log"))) {
    PEER_MISSING(why);
  }
  HttpClient client(std::make_unique<SocketConnection>());
  // NTLM logs in a connection and not a single request, so the answer to the challenge has to go
  // out on the connection that brought it.
  client.request().keep_alive = true;
  client.SetProxy("127.0.0.1", port);
  client.SetProxyAuthScheme(HttpAuthScheme::kNtlm);
  client.SetProxyUser("EXAMPLE\\alice");
  client.SetProxyPassword("Open sesame");
  // Nothing listens at the target, so the request fails even after a good login. The status is
  // dropped and the 503 below tells that the proxy let it through.
  client.Get("http://127.0.0.1:" + std::to_string(test::FreePort()) + "/").Ignore();
  EXPECT_EQ(client.status_code(), 503) << client.last_error_text().view() << dir.Read("cache.log");
  EXPECT_NE(client.sent_headers().view().find("Proxy-Authorization: NTLM TlRMTVNTUAAD"),
            std::string_view::npos);
}

}  // namespace
}  // namespace vellumark
