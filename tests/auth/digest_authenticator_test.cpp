/*
 * Checks the Authorization values that DigestAuthenticator produces against an independent
 * computation, a published example and fixed expectations. Most tests follow the same path: set
 * credentials and request, parse a challenge, then format an answer. Parameters takes a produced
 * value apart again, and ExpectedResponse feeds those parts to a Python script that recomputes the
 * hash. The remaining tests cover state kept between calls: the nonce count, the client nonce, the
 * credentials, and the process-wide FIPS switch.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "auth/digest_authenticator.h"
#include "auth/errors.h"
#include "crypto/provider/crypto_provider.h"
#include "support/expect.h"
#include "support/tools.h"

namespace vellumark {
namespace {

/// The parameters of a header value, unquoted.
std::map<std::string, std::string> Parameters(std::string_view value) {
  // Expects the form the authenticator writes: name=value pairs separated by a comma and one
  // blank. It is no general header parser; if a name came twice, the later value would replace the
  // earlier one.
  std::map<std::string, std::string> out;
  EXPECT_TRUE(value.starts_with("Digest "));
  value.remove_prefix(7);
  while (!value.empty()) {
    const size_t equals = value.find('=');
    std::string name(value.substr(0, equals));
    value.remove_prefix(equals + 1);
    std::string item;
    if (value.front() == '"') {
      // A quoted-string, whose backslash stands before the character it escapes.
      size_t at = 1;
      // Stepping over a backslash before copying means an escaped quote is stored as data and does
      // not end the loop, so \"hi\" yields "hi" with its quotes. The loop leaves at on the closing
      // quote, which the removal below includes.
      for (; at < value.size() && value[at] != '"'; ++at) {
        if (value[at] == '\\') ++at;
        item.push_back(value[at]);
      }
      value.remove_prefix(at + 1);
    } else {
      // An unquoted value such as nc=00000001 runs to the next comma, or to the end of the text
      // when there is none.
      item = value.substr(0, value.find(','));
      value.remove_prefix(item.size());
    }
    if (value.starts_with(", ")) value.remove_prefix(2);
    out[name] = item;
  }
  return out;
}

// RFC 2617 section 3.2.2, computed by Python's hashlib from what the header says it used.
std::string ExpectedResponse(const test::TempDir& dir, const std::map<std::string, std::string>& p,
                             std::string_view algorithm, std::string_view password,
                             std::string_view method, std::string_view body) {
  // The script unpacks exactly eleven lines, so none of the inputs may contain a newline; a body
  // with one would make the unpacking fail.
  const std::string script = R"(
import hashlib, sys
f = sys.stdin.read().split('\n')
user, realm, password, nonce, uri, qop, nc, cnonce, algorithm, method, body = f
H = lambda s: hashlib.md5(s.encode('latin-1')).hexdigest()
a1 = H(user + ':' + realm + ':' + password)
if algorithm.lower() == 'md5-sess':
    a1 = H(a1 + ':' + nonce + ':' + cnonce)
a2 = method + ':' + uri + (':' + H(body) if qop == 'auth-int' else '')
data = nonce + ':' + (nc + ':' + cnonce + ':' + qop + ':' if qop else '') + H(a2)
print(H(a1 + ':' + data), end='')
)";
  // A parameter missing from the header becomes an empty string. For qop that selects the script's
  // short form, which hashes the nonce and H(A2) without nc and cnonce.
  const auto get = [&p](const char* name) {
    const auto it = p.find(name);
    return it == p.end() ? std::string() : it->second;
  };
  // The order must match the names the script unpacks. Password, algorithm, method and body come
  // from the caller because the test knows them independently of the header.
  const std::string input = get("username") + "\n" + get("realm") + "\n" + std::string(password) +
                            "\n" + get("nonce") + "\n" + get("uri") + "\n" + get("qop") + "\n" +
                            get("nc") + "\n" + get("cnonce") + "\n" + std::string(algorithm) +
                            "\n" + std::string(method) + "\n" + std::string(body);
  return dir.Python(script, input);
}

TEST(DigestAuthenticator, AnswersEachQopAndAlgorithmAsHashlibComputesIt) {
  // The algorithm and qop columns hold what the answer must say. The algorithm keeps the
  // challenge's spelling and is md5 when none was given; auth wins over auth-int in whichever
  // order they are offered, and auth-int is used when it stands alone.
  const struct {
    const char* challenge;
    const char* algorithm;
    const char* qop;
    const char* body;
  } kCases[] = {
      {R"(realm="testrealm@host.com", nonce="dcd98b7102dd2f0e8b11d0f600bfb0c093")", "md5", "", ""},
      {R"(Realm="r", QOP="auth,auth-int", Nonce="n1", Opaque="5ccc")", "md5", "auth", ""},
      {R"(realm="r", qop="auth-int", nonce="n2", algorithm=MD5)", "MD5", "auth-int", "a=1&b=2"},
      {R"(realm="r", qop="auth-int,auth", nonce="n3")", "md5", "auth", ""},
      {R"(realm="r", qop="auth-int , auth", nonce="n3")", "md5", "auth", ""},
      {R"(realm="r", qop="auth", nonce="n4", algorithm="md5-SESS", stale=false)", "md5-SESS",
       "auth", ""},
      // RFC 7235: blanks around '=' and before ',', empty list elements, quoted-pairs.
      {R"(realm = "say \"hi\" \\o/" , qop="auth" ,, nonce= "n\5",algorithm=MD5 , stale=false)",
       "MD5", "auth", ""},
  };
  test::TempDir dir;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.challenge);
    DigestAuthenticator digest;
    digest.SetCredentials("Mufasa", "Circle Of Life");
    digest.SetRequest("POST", "/dir/index.html", c.body);
    ASSERT_TRUE(digest.ParseChallenge(c.challenge).ok());
    ByteString value;
    ASSERT_TRUE(digest.FormatAuthorization(value, true).ok());
    const auto p = Parameters(value);
    EXPECT_EQ(p.at("algorithm"), c.algorithm);
    // Without a qop in the challenge, nc and cnonce must be missing as well. With one, the first
    // answer counts 00000001 and the client nonce has eight characters.
    EXPECT_EQ(p.contains("qop") ? p.at("qop") : "", c.qop);
    EXPECT_EQ(p.contains("nc") ? p.at("nc") : "", *c.qop ? "00000001" : "");
    EXPECT_EQ(p.contains("cnonce") ? p.at("cnonce").size() : 0, *c.qop ? 8u : 0u);
    // The client nonce is not known beforehand, so the expected hash is computed from the fields
    // that this very header carries.
    EXPECT_EQ(p.at("response"),
              ExpectedResponse(dir, p, c.algorithm, "Circle Of Life", "POST", c.body));
    // Here the realm and nonce contained quoted-pairs. Getting say "hi" \o/ back through
    // Parameters shows that the quotes and the backslash were escaped again on output; a bare
    // quote would have ended the value early.
    if (std::string_view(c.challenge).starts_with("realm =")) {
      EXPECT_EQ(p.at("realm"), R"(say "hi" \o/)");
      EXPECT_EQ(p.at("nonce"), "n5");
    }
  }
}

TEST(DigestAuthenticator, MatchesTheExampleOfTheStandard) {
  // RFC 2617 section 3.5, whose client nonce 0a4f113b is fixed here through the KD function.
  ByteString response;
  // The first argument is H(A1) in hex. The second joins nonce, count, client nonce, qop and H(A2)
  // with colons.
  ASSERT_OK(ComputeDigestKd("939e7578ed9e3c518a452acee763bce9",
                            "dcd98b7102dd2f0e8b11d0f600bfb0c093:00000001:0a4f113b:auth:"
                            "39aff3a2bab6126f332b942af96d3366",
                            response));
  EXPECT_EQ(response, "6629fae49393a05397450978507c4ef1");
}

// Two answers to one challenge share a client nonce and count 1, 2. A new challenge starts again
// at 1 with another client nonce, and drops the opaque value it did not repeat.
TEST(DigestAuthenticator, WritesTheFieldsInOrderAndCountsNonces) {
  DigestAuthenticator digest;
  digest.SetCredentials("u", "p");
  digest.SetRequest("GET", "/x", "");
  ASSERT_TRUE(digest.ParseChallenge(R"(realm="r", nonce="n", qop="auth", opaque="o")").ok());
  ByteString first;
  ByteString second;
  ASSERT_TRUE(digest.FormatAuthorization(first, false).ok());
  ASSERT_TRUE(digest.FormatAuthorization(second, false).ok());
  // Copied into a string because the later ParseChallenge changes the authenticator's own value,
  // and the last check compares the two.
  const std::string cnonce = digest.cnonce().data();
  const std::string prefix = R"(Digest username="u", realm="r", nonce="n", uri="/x", qop="auth", )";
  EXPECT_EQ(first.view().substr(0, prefix.size()), prefix);
  EXPECT_NE(first.view().find(R"(nc=00000001, cnonce=")" + cnonce + R"(", response=")"),
            std::string_view::npos);
  EXPECT_TRUE(first.EndsWith(R"(", opaque="o")"));
  EXPECT_NE(second.view().find("nc=00000002, cnonce=\"" + cnonce), std::string_view::npos);

  ASSERT_TRUE(digest.ParseChallenge(R"(realm="r", nonce="m", qop="auth")").ok());
  ByteString third;
  ASSERT_TRUE(digest.FormatAuthorization(third, false).ok());
  EXPECT_NE(third.view().find("nc=00000001"), std::string_view::npos);
  EXPECT_EQ(third.view().find("opaque"), std::string_view::npos);
  EXPECT_NE(digest.cnonce().view(), cnonce);
}

TEST(DigestAuthenticator, SendsNothingWhatItCannotAnswer) {
  // Two kinds of silence: without a user or a nonce the call succeeds and writes nothing, while an
  // unknown qop or algorithm gives an error with a text. Parsing succeeds in all four cases, so
  // the refusal comes from FormatAuthorization.
  const struct {
    const char* user;
    const char* challenge;
    Status result;
    const char* error;
  } kCases[] = {
      {"", R"(realm="r", nonce="n")", Status::Ok(), ""},
      {"u", R"(realm="r", qop="auth")", Status::Ok(), ""},
      {"u", R"(realm="r", nonce="n", qop="token")", error::kDigestNotAnswerable,
       "Digest authentication error: unknown qop value."},
      {"u", R"(realm="r", nonce="n", algorithm=SHA-256)", error::kDigestNotAnswerable,
       "Digest authentication error: unsupported algorithm."},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.challenge);
    DigestAuthenticator digest;
    digest.SetCredentials(c.user, "p");
    ASSERT_TRUE(digest.ParseChallenge(c.challenge).ok());
    // Starting with a visible value tells an output left alone from one that was cleared.
    ByteString value("untouched");
    EXPECT_EQ(digest.FormatAuthorization(value, true), c.result);
    if (c.result.ok()) {
      EXPECT_EQ(value, "untouched");
    }
    EXPECT_EQ(digest.error_text(), c.error);
  }
}

// MD5 is not approved: in FIPS mode the provider refuses it and no answer is sent.
TEST(DigestAuthenticator, AnswersNothingInFipsMode) {
  DigestAuthenticator digest;
  digest.SetCredentials("u", "p");
  digest.SetRequest("GET", "/x", "");
  ASSERT_OK(digest.ParseChallenge(R"(realm="r", nonce="n", qop="auth")"));
  ByteString value;
  // The switch is global to the process. No ASSERT may stand between setting and clearing it,
  // since a failing one would return early and leave FIPS mode on for later tests.
  FipsMode = true;
  const Status refused = digest.FormatAuthorization(value, true);
  ByteString kd;
  const Status kd_refused = ComputeDigestKd("a", "b", kd);
  FipsMode = false;
  EXPECT_EQ(refused, error::kFipsRefused);
  EXPECT_EQ(kd_refused, error::kFipsRefused);
  // The same object answers once the mode is off, so a refusal does not use up the parsed
  // challenge.
  EXPECT_OK(digest.FormatAuthorization(value, true));
}

TEST(DigestAuthenticator, ResetChallengeKeepsCredentialsAndResetForgetsThem) {
  DigestAuthenticator digest;
  digest.SetCredentials("u", "p");
  ASSERT_TRUE(digest.ParseChallenge(R"(realm="r", nonce="n", qop="auth")").ok());
  digest.ResetChallenge();
  EXPECT_EQ(digest.algorithm(), "md5");
  EXPECT_TRUE(digest.nonce().empty() && digest.cnonce().empty() && digest.qop().empty());
  ASSERT_TRUE(digest.ParseChallenge(R"(nonce="n")").ok());
  ByteString value;
  ASSERT_TRUE(digest.FormatAuthorization(value, false).ok());
  EXPECT_TRUE(value.StartsWith("Digest username=\"u\""));
  // After a full reset the user name is gone, so the same challenge that was answered above now
  // succeeds with an empty result.
  digest.Reset();
  ByteString after;
  ASSERT_TRUE(digest.ParseChallenge(R"(nonce="n")").ok());
  ASSERT_TRUE(digest.FormatAuthorization(after, false).ok());
  EXPECT_TRUE(after.empty());
}

}  // namespace
}  // namespace vellumark
