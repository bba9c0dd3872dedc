/*
 * Plays HTTP servers and proxies as scripted callbacks and checks which authentication headers
 * HttpClient writes in answer to their challenges. A test registers a callback under "host:port",
 * sets a scheme and credentials, calls Get, and then reads back the recorded requests, since their
 * number and order show how far a handshake went. The Client fixture is also the client's event
 * listener, so some tests can search its log for secrets that must not appear there. The
 * handshakes need a well-formed server message, which small helpers build byte by byte.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "http/errors.h"
#include "http/http_client.h"
#include "http/scripted_hosts.h"
#include "support/expect.h"

namespace vellumark {
namespace {

// Writes the low byte first, so Le(0x00000201, 4) gives 01 02 00 00. The size may not exceed 4,
// because shifting a 32-bit value by 32 bits or more is undefined.
std::string Le(uint32_t value, int size) {
  std::string out;
  for (int i = 0; i < size; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
  return out;
}

/// A Challenge message (MS-NLMP 2.2.1.2) without target name or information, in base64.
std::string NtlmChallenge() {
  // The length is given because the signature includes its closing zero byte; the constructor
  // without a length would stop before it.
  std::string message("NTLMSSP\0", 8);
  message +=
      Le(2, 4) + std::string(8, '\0') + Le(0x00000201, 4) + "\x01\x23\x45\x67\x89\xab\xcd\xef";
  // These zeros bring the message to 48 bytes (8 + 4 + 8 + 4 + 8 + 16), which encode to 64 base64
  // characters without padding.
  message += std::string(8, '\0') + std::string(8, '\0');
  ByteString encoded;
  encoded.AppendBase64(message);
  return std::string(encoded.view());
}

// The base64 openings of the NTLM Negotiate (type 1) and Authenticate (type 3) messages.
constexpr const char* kType1 = "NTLM TlRMTVNTUAABAAAA";
// The signature and the four-byte type number are 12 bytes, which fill exactly 16 base64
// characters, so these openings do not depend on the bytes that follow.
constexpr const char* kType3 = "NTLM TlRMTVNTUAADAAAA";

// The header is passed without its line end, which is added here. An empty header adds nothing,
// since a lone line break would end the head before Content-Length.
std::string Reply(int code, const std::string& header = "") {
  return "HTTP/1.1 " + std::to_string(code) + " Status\r\n" + header +
         (header.empty() ? "" : "\r\n") + "Content-Length: 0\r\n\r\n";
}

std::string Ok() { return "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\ndone"; }

// The client owns the scripted hosts, and the raw pointer to them stays valid as long as the
// client does. The fixture passes its own address as listener, so it must stay where it was built.
struct Client : HttpEventListener {
  Client() {
    auto owned = std::make_unique<ScriptedHosts>();
    // Taken before the move, which leaves `owned` null.
    hosts = owned.get();
    client = std::make_unique<HttpClient>(std::move(owned), this);
    client->SetLogLevel(3);
  }
  Status FireLog(int, std::string_view message, std::string_view) override {
    log += std::string(message) + "\n";
    return Status::Ok();
  }
  // Gives the text of request i; the other half of the pair is the "host:port" it went to. A
  // missing index throws instead of reading past the end.
  const std::string& Sent(size_t i) const { return hosts->sent.at(i).second; }

  ScriptedHosts* hosts;
  std::unique_ptr<HttpClient> client;
  std::string log;
};

TEST(HttpAuth, AnswersOneNtlmChallenge) {
  for (const bool accepted : {true, false}) {
    SCOPED_TRACE(accepted ? "accepted" : "refused");
    Client c;
    c.hosts->hosts["a.example:80"] = [&](const std::string& request) {
      // The first request already carries the opening message, before any 401 has asked for it.
      if (request.find(std::string("Authorization: ") + kType1) != std::string::npos) {
        return Reply(401, "WWW-Authenticate: NTLM " + NtlmChallenge());
      }
      if (accepted && request.find(std::string("Authorization: ") + kType3) != std::string::npos) {
        return Ok();
      }
      // A refused final message gets the bare scheme name without a token. The client must stop
      // there with two requests, not begin another handshake.
      return Reply(401, "WWW-Authenticate: NTLM");
    };
    c.client->SetAuthScheme(HttpAuthScheme::kNtlm);
    c.client->SetUser("EXAMPLE\\alice");
    c.client->SetPassword("Open sesame");
    const Status status = c.client->Get("http://a.example/");
    ASSERT_EQ(c.hosts->sent.size(), 2u);
    EXPECT_NE(c.Sent(0).find(kType1), std::string::npos) << c.Sent(0);
    EXPECT_NE(c.Sent(1).find(kType3), std::string::npos) << c.Sent(1);
    if (accepted) {
      EXPECT_OK(status);
      EXPECT_EQ(c.client->transferred_data(), "done");
    } else {
      EXPECT_EQ(status, error::kHttpProtocol);
    }
    // The log names the scheme and hides our tokens.
    EXPECT_NE(c.log.find("Authorization: NTLM ******"), std::string::npos) << c.log;
    EXPECT_EQ(c.log.find("TlRMTVNTUAAB"), std::string::npos) << c.log;
    EXPECT_EQ(c.log.find("TlRMTVNTUAAD"), std::string::npos) << c.log;
    EXPECT_EQ(c.log.find("NTLMv2 Response: "), std::string::npos) << c.log;
  }
}

// No user or password is set, and the host answers 200 at once, so the opening message depends on
// the chosen scheme alone.
TEST(HttpAuth, NtlmWithoutCredentialsStillOpensTheExchange) {
  Client c;
  c.hosts->hosts["a.example:80"] = [](const std::string&) { return Ok(); };
  c.client->SetAuthScheme(HttpAuthScheme::kNtlm);
  ASSERT_OK(c.client->Get("http://a.example/"));
  EXPECT_NE(c.Sent(0).find(kType1), std::string::npos) << c.Sent(0);
}

TEST(HttpAuth, NegotiateAnswersWhileTheServerSendsATokenFiveTimesAtMost) {
  const struct {
    const char* name;
    // With a token in each 401 the client sends its first request and five answers, six in all.
    // With a token only in the first 401 it answers once and gives up at the second, which makes
    // two.
    bool keeps_sending_token;
    size_t requests;
  } kCases[] = {{"a token each time", true, 6}, {"no token after the first", false, 2}};
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.name);
    Client c;
    // The callback carries its own `first` from one request to the next, hence `mutable`. Each
    // case builds a new callback and so starts with a token again.
    c.hosts->hosts["a.example:80"] = [&, first = true](const std::string&) mutable {
      const bool token = first || test.keeps_sending_token;
      first = false;
      return Reply(401, "WWW-Authenticate: Negotiate" + (token ? " " + NtlmChallenge() : ""));
    };
    c.client->SetAuthScheme(HttpAuthScheme::kNegotiate);
    c.client->SetUser("alice");
    c.client->SetPassword("Open sesame");
    EXPECT_EQ(c.client->Get("http://a.example/"), error::kHttpProtocol);
    EXPECT_EQ(c.hosts->sent.size(), test.requests);
    // Without Kerberos the NTLM messages go out bare under Negotiate.
    EXPECT_NE(c.Sent(0).find("Authorization: Negotiate TlRMTVNTUAAB"), std::string::npos);
    EXPECT_NE(c.Sent(1).find("Authorization: Negotiate TlRMTVNTUAAD"), std::string::npos);
    EXPECT_FALSE(c.client->negotiate_is_kerberos());
  }
}

TEST(HttpAuth, SendsNoDigestForAnAlgorithmItCannotCompute) {
  Client c;
  c.hosts->hosts["a.example:80"] = [](const std::string&) {
    return Reply(401,
                 "WWW-Authenticate: Digest realm=\"r\", nonce=\"n1\", algorithm=SHA-256, "
                 "qop=\"auth\"");
  };
  c.client->SetAuthScheme(HttpAuthScheme::kDigest);
  c.client->SetUser("alice");
  c.client->SetPassword("Open sesame");
  EXPECT_EQ(c.client->Get("http://a.example/"), error::kHttpProtocol);
  // A digest needs the server's nonce, so the first request goes out without credentials. The
  // challenge then names an algorithm the client refuses, and no second request follows.
  ASSERT_EQ(c.hosts->sent.size(), 1u);
  EXPECT_EQ(c.Sent(0).find("Authorization"), std::string::npos);
  EXPECT_EQ(c.client->last_error_text(), "Digest authentication error: unsupported algorithm.");
}

// Each case ends after two requests with the same error, so only the second request tells them
// apart: a final NTLM message, a fresh opening message, or, where the table holds nullptr, no
// proxy credentials at all.
TEST(HttpAuth, TakesAProxysNtlmChallengeAsWrittenAndNeverItsNegotiate) {
  const struct {
    HttpAuthScheme scheme;
    const char* challenge;
    const char* second_request;
  } kCases[] = {
      {HttpAuthScheme::kNtlm, "NTLM ", "Proxy-Authorization: NTLM TlRMTVNTUAAD"},
      // Another case is no NTLM challenge: the exchange starts over.
      {HttpAuthScheme::kNtlm, "ntlm ", "Proxy-Authorization: NTLM TlRMTVNTUAAB"},
      {HttpAuthScheme::kNegotiate, "Negotiate ", nullptr},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.challenge);
    Client c;
    // Registered under the proxy's address, because a plain http request connects to the proxy and
    // not to a.example.
    c.hosts->hosts["proxy.example:3128"] = [&](const std::string&) {
      return Reply(407, std::string("Proxy-Authenticate: ") + test.challenge + NtlmChallenge());
    };
    c.client->SetProxy("proxy.example", 3128);
    c.client->SetProxyAuthScheme(test.scheme);
    c.client->SetProxyUser("bob");
    c.client->SetProxyPassword("proxy secret");
    EXPECT_EQ(c.client->Get("http://a.example/"), error::kProxyAuthRefused);
    ASSERT_EQ(c.hosts->sent.size(), 2u);
    if (test.second_request) {
      EXPECT_NE(c.Sent(1).find(test.second_request), std::string::npos) << c.Sent(1);
    } else {
      EXPECT_EQ(c.Sent(1).find("Proxy-Authorization"), std::string::npos) << c.Sent(1);
    }
    EXPECT_EQ(c.log.find("proxy secret"), std::string::npos) << c.log;
  }
}

TEST(HttpAuth, ARedirectToAnotherOriginDropsTheCredentialsOfEveryScheme) {
  const struct {
    HttpAuthScheme scheme;
    const char* challenge;
  } kSchemes[] = {
      {HttpAuthScheme::kDigest, "Digest realm=\"r\", nonce=\"n1\", qop=\"auth\""},
      {HttpAuthScheme::kNtlm, "NTLM"},
      {HttpAuthScheme::kNegotiate, "Negotiate"},
  };
  for (const auto& test : kSchemes) {
    for (const std::string location : {"http://b.example/", "http://carol:pw@b.example/"}) {
      SCOPED_TRACE(std::string(test.challenge) + " to " + location);
      Client c;
      c.hosts->hosts["a.example:80"] = [&](const std::string& request) {
        // Host a asks once and then redirects. Digest is challenged while it sends no header, the
        // other two while they send their opening message, so each scheme takes two requests at a
        // and a third at b.
        if (request.find("Authorization: ") == std::string::npos ||
            (test.scheme != HttpAuthScheme::kDigest &&
             request.find("TlRMTVNTUAAB") != std::string::npos)) {
          const std::string token =
              test.scheme == HttpAuthScheme::kDigest ? "" : " " + NtlmChallenge();
          return Reply(401, std::string("WWW-Authenticate: ") + test.challenge + token);
        }
        return "HTTP/1.1 302 Found\r\nLocation: " + location + "\r\nContent-Length: 0\r\n\r\n";
      };
      c.hosts->hosts["b.example:80"] = [](const std::string&) { return Ok(); };
      c.client->SetAuthScheme(test.scheme);
      c.client->SetUser("alice");
      c.client->SetPassword("Open sesame");
      c.client->set_follow_redirects(1);
      ASSERT_OK(c.client->Get("http://a.example/"));
      ASSERT_EQ(c.hosts->sent.size(), 3u);
      EXPECT_EQ(c.hosts->sent[2].first, "b.example:80");
      const std::string& to_b = c.Sent(2);
      const bool own_user = location.find('@') != std::string::npos;
      if (test.scheme == HttpAuthScheme::kDigest || !own_user) {
        // Digest has no challenge of b yet; the others send nothing unasked.
        EXPECT_EQ(to_b.find("Authorization"), std::string::npos) << to_b;
      } else {
        EXPECT_NE(to_b.find("TlRMTVNTUAAB"), std::string::npos) << to_b;
      }
    }
  }
}

TEST(HttpAuth, RecognisesTheKerberosMechanismInAToken) {
  // Nine bytes, the count that the 0x09 in front of them announces in the first case.
  const std::string oid("\x2A\x86\x48\x86\xF7\x12\x01\x02\x02", 9);
  const struct {
    std::string token;
    bool kerberos;
  } kCases[] = {
      {"\x60\x2A\x06\x09" + oid + "\x01\x00", true},  // RFC 1964 initial context token.
      {oid + "\x01\x00", false},                      // Only after the first byte.
      {std::string("NTLMSSP\0\x01\0\0\0", 12), false},
      {"\x60", false},
  };
  for (const auto& test : kCases) {
    // Made anew for each case because the encoder appends to what is already there.
    ByteString encoded;
    encoded.AppendBase64(test.token);
    EXPECT_EQ(HttpClient::IsKerberosToken(encoded), test.kerberos) << encoded.view();
  }
}

}  // namespace
}  // namespace vellumark
