/*
 * Lets real servers judge the digest answers: Apache for a protected page and Squid for a proxy
 * request. In both tests a request without credentials fetches the challenge, HeaderValue cuts it
 * out of the reply, and a new DigestAuthenticator answers it once with the right password and once
 * with a wrong one. The status line of the second reply decides the outcome.
 */
#include <gtest/gtest.h>

#include <string>

#include "auth/digest_authenticator.h"
#include "support/peer_process.h"
#include "support/tools.h"
#include "support/web_peers.h"

namespace vellumark {
namespace {

// Requiring the line break before the name keeps it from matching inside a longer header name. The
// 4 added to the name's length covers that CRLF and the colon and blank. The search is
// case-sensitive, and a missing header gives an empty string.
std::string HeaderValue(const std::string& answer, const std::string& name) {
  const size_t at = answer.find("\r\n" + name + ": ");
  if (at == std::string::npos) return "";
  const size_t begin = at + name.size() + 4;
  return answer.substr(begin, answer.find("\r\n", begin) - begin);
}

class DigestPeer : public testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!test::StartDigestApache(dir_, server_, port_, why)) PEER_MISSING(why);
  }

  std::string Get(const std::string& authorization) {
    std::string request = "GET /private/page.txt HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    if (!authorization.empty()) request += "Authorization: " + authorization + "\r\n";
    return test::Exchange(port_, request + "Connection: close\r\n\r\n");
  }

  // Members are destroyed in reverse order, so the server goes before the directory it was started
  // with.
  test::TempDir dir_;
  test::PeerProcess server_;
  int port_ = 0;
};

TEST_F(DigestPeer, ApacheAcceptsTheAnswerAndRefusesAWrongPassword) {
  const std::string challenge = HeaderValue(Get(""), "WWW-Authenticate");
  ASSERT_TRUE(challenge.starts_with("Digest ")) << challenge;

  for (const bool right : {true, false}) {
    SCOPED_TRACE(right ? "right password" : "wrong password");
    DigestAuthenticator digest;
    digest.SetCredentials("alice", right ? "Open sesame" : "Open sesam");
    // Method and URI are part of the hash, so they must equal those in the request line that Get
    // sends.
    digest.SetRequest("GET", "/private/page.txt", "");
    // ParseChallenge takes the parameters alone, so the seven characters of "Digest " are cut off.
    ASSERT_TRUE(digest.ParseChallenge(std::string_view(challenge).substr(7)).ok());
    ByteString value;
    ASSERT_TRUE(digest.FormatAuthorization(value, true).ok());
    const std::string answer = Get(std::string(value.view()));
    EXPECT_EQ(answer.substr(0, 12), right ? "HTTP/1.1 200" : "HTTP/1.1 401") << answer;
    EXPECT_EQ(answer.find("the secret page") != std::string::npos, right);
  }
}

TEST(DigestProxyPeer, SquidAcceptsTheProxyAnswer) {
  test::TempDir dir;
  test::PeerProcess squid;
  int port = 0;
  std::string why;
  if (!test::StartDigestSquid(dir, squid, port, why)) PEER_MISSING(why);
  // The target is a port where nothing listens: once the proxy lets the request through, it
  // answers 503 instead of 407.
  const std::string uri = "http://127.0.0.1:" + std::to_string(test::FreePort()) + "/";
  const std::string request = "GET " + uri + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  const std::string refused = test::Exchange(port, request + "Connection: close\r\n\r\n");
  ASSERT_EQ(refused.substr(0, 12), "HTTP/1.1 407") << refused;
  const std::string challenge = HeaderValue(refused, "Proxy-Authenticate");
  ASSERT_TRUE(challenge.starts_with("Digest ")) << challenge;

  for (const bool right : {true, false}) {
    SCOPED_TRACE(right ? "right password" : "wrong password");
    DigestAuthenticator digest;
    digest.SetCredentials("alice", right ? "Open sesame" : "Open sesam");
    // A proxy request names its target by the absolute URI, and the digest has to be computed over
    // that same string, not over the path "/".
    digest.SetRequest("GET", uri, "");
    ASSERT_TRUE(digest.ParseChallenge(std::string_view(challenge).substr(7)).ok());
    ByteString value;
    ASSERT_TRUE(digest.FormatAuthorization(value, false).ok());
    const std::string answer =
        test::Exchange(port, request + "Proxy-Authorization: " + std::string(value.view()) +
                                 "\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(answer.substr(0, 12), right ? "HTTP/1.1 503" : "HTTP/1.1 407") << answer;
  }
}

}  // namespace
}  // namespace vellumark
