/*
 * Drives HttpClient through whole requests against scripted hosts and compares what it sent,
 * returned, logged and stored. A test registers callbacks by "host:port", starts a request with
 * Get, Post or SetUrl followed by SetAction, and reads the recorded requests, which pile up over
 * the life of a client unless cleared. Settings go through DoConfig, where "Name=value" writes and
 * "Name" alone reads into config_answer(). Later tests cover what survives a reset, how files and
 * streams are handled, and which events fire.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/data_stream.h"
#include "http/errors.h"
#include "http/http_client.h"
#include "http/scripted_hosts.h"
#include "http/socket_connection.h"
#include "support/bound_settings.h"
#include "support/expect.h"
#include "support/tools.h"

namespace vellumark {
namespace {

// The reason phrase is "Moved" whatever the code, which is why a refused 304 is later reported as
// "304 Moved".
std::string Redirect(int code, const std::string& location) {
  return "HTTP/1.1 " + std::to_string(code) + " Moved\r\nLocation: " + location +
         "\r\nContent-Length: 0\r\n\r\n";
}

// The length is computed from the body, so this reply is complete by construction. Tests that need
// a body cut short write their response by hand.
std::string Ok(const std::string& body = "done") {
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The client owns the scripted hosts; `hosts` is a borrowed pointer, taken before the move empties
// `owned`, and must not be used after the client is gone.
struct Client {
  Client() {
    auto owned = std::make_unique<ScriptedHosts>();
    hosts = owned.get();
    client = std::make_unique<HttpClient>(std::move(owned));
  }
  ScriptedHosts* hosts;
  std::unique_ptr<HttpClient> client;
};

TEST(HttpClient, WritesTheRequestHeadInItsOrder) {
  Client c;
  c.hosts->hosts["example.org:8080"] = [](const std::string&) { return Ok(); };
  ASSERT_OK(c.client->Get("http://example.org:8080/a?b=1"));
  // The whole head is compared, so an added, missing or reordered header fails here. Host names
  // the port because 8080 is not the default one for http.
  EXPECT_EQ(c.hosts->sent.at(0).second,
            "GET /a?b=1 HTTP/1.1\r\nHost: example.org:8080\r\nAccept-Encoding: gzip, deflate\r\n"
            "User-Agent: Halvorn HTTP Component - https://vellumark.example/\r\n"
            "Connection: close\r\n\r\n");
  EXPECT_EQ(c.client->transferred_data(), "done");

  HttpRequestSettings& request = c.client->request();
  // The line ends in a bare newline here and goes out with a carriage return as well.
  request.other_headers = "Content-Type: application/ocsp-request\n";
  request.http_method_override = true;
  request.use_chunked_encoding = true;
  // Five bytes in chunks of two go out as "ab", "cd" and "e", each after its length, and a chunk
  // of length 0 ends the body.
  request.chunk_size = 2;
  c.client->SetPostData("abcde");
  ASSERT_OK(c.client->SetUrl("http://example.org:8080/p", false));
  // Action 5 is a PUT. With the override on it travels as a POST that names PUT in a header. It is
  // the second recorded request, so SetUrl with false has sent none.
  ASSERT_OK(c.client->SetAction(5));
  EXPECT_EQ(c.hosts->sent.at(1).second,
            "POST /p HTTP/1.1\r\nX-HTTP-Method-Override: PUT\r\nHost: example.org:8080\r\n"
            "Accept-Encoding: gzip, deflate\r\n"
            "User-Agent: Halvorn HTTP Component - https://vellumark.example/\r\n"
            "Connection: close\r\nContent-Type: application/ocsp-request\r\n"
            "Transfer-Encoding: chunked\r\n\r\n2\r\nab\r\n2\r\ncd\r\n1\r\ne\r\n0\r\n\r\n");
}

// Action 1 sends a GET and action 2 a POST. A 303 turns the POST into a GET and drops the body,
// while 307 and 308 repeat both. A 302 repeats them too, because GetOn302Redirect is off by
// default.
TEST(HttpClient, FollowsRedirectsAsThePolicySays) {
  const struct {
    int code;
    int action;
    const char* method_after;
    bool body_after;
  } kCases[] = {
      {301, 1, "GET", false}, {302, 2, "POST", true}, {303, 2, "GET", false},
      {307, 2, "POST", true}, {308, 2, "POST", true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.code);
    Client client;
    client.hosts->hosts["a.example:80"] = [&](const std::string&) {
      return Redirect(c.code, "http://b.example:81/next");
    };
    client.hosts->hosts["b.example:81"] = [](const std::string&) { return Ok(); };
    client.client->set_follow_redirects(1);
    // Set for the GET case as well, which shows that a stored body is not sent with a GET.
    client.client->SetPostData("body");
    ASSERT_OK(client.client->SetUrl("http://a.example/first", false));
    ASSERT_OK(client.client->SetAction(c.action));
    ASSERT_EQ(client.hosts->sent.size(), 2u);
    const std::string& second = client.hosts->sent[1].second;
    EXPECT_EQ(second.substr(0, second.find(' ')), c.method_after);
    EXPECT_EQ(second.ends_with("\r\n\r\nbody"), c.body_after);
    // The Host header must follow the new target, with its port, and not keep the first host.
    EXPECT_NE(second.find("Host: b.example:81\r\n"), std::string::npos);
  }
}

TEST(HttpClient, RefusesRedirectsItMayNotFollow) {
  Client c;
  // Each path provokes a different refusal. The tests are on prefixes, so a new path must not
  // begin like an earlier one; "/hop" matches none of them and falls through to the counter.
  c.hosts->hosts["a.example:80"] = [](const std::string& request) {
    if (request.starts_with("GET /loop")) return Redirect(302, "http://a.example/loop");
    if (request.starts_with("GET /s")) return Redirect(302, "https://a.example/x");
    if (request.starts_with("GET /304")) return Redirect(304, "/x");
    // Each hop leads to a new address (/hop1, /hop2 and so on), so the check for an identical URL
    // does not fire and the limit on attempts, 20 by default, has to end the chain.
    static int hop = 0;
    return Redirect(302, "/hop" + std::to_string(++hop));
  };
  c.client->set_follow_redirects(1);
  EXPECT_EQ(c.client->Get("http://a.example/loop"), error::kHttpProtocol);
  EXPECT_EQ(c.client->last_error_text(),
            "Attempting to redirect to identical URL.  Aborting connection.");
  EXPECT_EQ(c.client->Get("http://a.example/hop"), error::kTooManyRedirects);
  EXPECT_EQ(c.client->last_error_text(), "There were too many redirects.");
  // A 304 is not followed even when it carries a Location.
  EXPECT_EQ(c.client->Get("http://a.example/304"), error::kHttpProtocol);
  EXPECT_EQ(c.client->last_error_text(), "HTTP protocol error. 304 Moved.");

  // Mode 2 refuses to go from http to https. Mode 0 follows nothing, so the 302 itself becomes the
  // error.
  c.client->set_follow_redirects(2);
  EXPECT_EQ(c.client->Get("http://a.example/s"), error::kHttpProtocol);
  c.client->set_follow_redirects(0);
  EXPECT_EQ(c.client->Get("http://a.example/s"), error::kHttpProtocol);
  EXPECT_EQ(c.client->last_error_text(), "HTTP protocol error. 302 Moved.");
}

// The origin includes the port: a.example:81 gets neither the cookie nor the credentials of
// a.example. A location may bring its own user, and then that one is sent: "v:w" encodes to djp3,
// where "u:p" gave dTpw.
TEST(HttpClient, KeepsCredentialsAndCookiesOnTheirOrigin) {
  const struct {
    const char* location;
    bool credentials_after;
    const char* authorization_after;
  } kCases[] = {
      {"/same-host", true, "Basic dTpw"},
      {"http://b.example/", false, nullptr},
      {"http://a.example:81/", false, nullptr},
      {"http://v:w@b.example/", true, "Basic djp3"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.location);
    Client client;
    client.hosts->hosts["a.example:80"] = [&](const std::string&) {
      return "HTTP/1.1 302 Found\r\nSet-Cookie: id=1; Path=/\r\nLocation: " +
             std::string(c.location) + "\r\nContent-Length: 0\r\n\r\n";
    };
    for (const char* host : {"b.example:80", "a.example:81"}) {
      client.hosts->hosts[host] = [](const std::string&) { return Ok(); };
    }
    // Redirects once and then answers 200. Without the flag the request to /same-host would be
    // sent to the same URL again and be refused as a loop.
    client.hosts->hosts["a.example:80"] = [&, first = true](const std::string&) mutable {
      if (!first) return Ok();
      first = false;
      return "HTTP/1.1 302 Found\r\nSet-Cookie: id=1; Path=/\r\nLocation: " +
             std::string(c.location) + "\r\nContent-Length: 0\r\n\r\n";
    };
    client.client->set_follow_redirects(1);
    ASSERT_OK(client.client->Get("http://u:p@a.example/"));
    ASSERT_EQ(client.hosts->sent.size(), 2u);
    EXPECT_NE(client.hosts->sent[0].second.find("Authorization: Basic dTpw\r\n"),
              std::string::npos);
    const std::string& second = client.hosts->sent[1].second;
    // In this table the relative location is the one that stays on the first host.
    const bool same_origin = std::string(c.location).starts_with("/");
    EXPECT_EQ(second.find("Cookie: id=1") != std::string::npos, same_origin);
    if (c.authorization_after) {
      EXPECT_NE(second.find(std::string("Authorization: ") + c.authorization_after),
                std::string::npos);
    } else {
      EXPECT_EQ(second.find("Authorization"), std::string::npos);
    }
  }
}

TEST(HttpClient, SendsSecureCookiesOnlyOverHttps) {
  HttpCookieList jar;
  // This cookie names no path, which matters below: A=3 with Path=/ does not replace it but
  // becomes a third entry.
  jar.AddFromHeader("a=1; Secure; HttpOnly");
  jar.AddFromHeader("b=2; HttpOnly; Path=/");
  EXPECT_EQ(jar.CookieHeader(true), "a=1; b=2");
  EXPECT_EQ(jar.CookieHeader(false), "b=2");
  jar.AddFromHeader("A=3; Path=/");
  EXPECT_EQ(jar.cookies().size(), 3u);
  // Names match without regard to case when the path is the same, so this replaces b=2. The entry
  // keeps its place and the spelling "b", and takes the new value and the secure mark.
  jar.AddFromHeader("B=4; path=/; secure");
  EXPECT_EQ(jar.cookies().size(), 3u);
  EXPECT_EQ(jar.CookieHeader(true), "a=1; b=4; A=3");
  EXPECT_TRUE(jar.cookies()[1].secure);
}

TEST(HttpClient, NamesTheStatusThatEndsARequest) {
  Client c;
  c.hosts->hosts["a.example:80"] = [](const std::string& request) -> std::string {
    if (request.starts_with("GET /deny"))
      return "HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\n\r\n";
    // The reason phrase already ends in a period, and the error text must not add a second one, as
    // it does after "401 Unauthorized".
    if (request.starts_with("GET /proxy"))
      return "HTTP/1.1 407 Proxy Authentication Required.\r\n\r\n";
    // An empty answer stands for a server that closes the connection without a status line.
    return "";
  };
  EXPECT_EQ(c.client->Get("http://a.example/deny"), error::kHttpProtocol);
  EXPECT_EQ(c.client->last_error_text(), "HTTP protocol error. 401 Unauthorized.");
  EXPECT_EQ(c.client->Get("http://a.example/proxy"), error::kHttpProtocol);
  EXPECT_EQ(c.client->last_error_text(),
            "Proxy error: HTTP protocol error. 407 Proxy Authentication Required.");
  EXPECT_EQ(c.client->Get("http://a.example/silent"), error::kNotConnected);
  EXPECT_EQ(c.client->last_error_text(), "Connection closed.");
  EXPECT_EQ(c.client->Get("ftp://a.example/"), error::kInvalidScheme);
  EXPECT_EQ(c.client->last_error_text(), "Specified URLScheme (ftp) is invalid.");
  // Comes last because the bad version stays in the settings and would make any later request
  // fail.
  c.client->request().http_version = "1.2";
  EXPECT_EQ(c.client->Get("http://a.example/"), error::kInvalidParameter);
}

// An https request through a proxy needs a tunnel, and the proxy's scheme picks its type. With no
// scheme the type is the same as for Basic.
TEST(HttpClient, TunnelsWithTheProxysOwnScheme) {
  const struct {
    HttpAuthScheme scheme;
    int tunnel_type;
  } kCases[] = {{HttpAuthScheme::kBasic, 1},
                {HttpAuthScheme::kNone, 1},
                {HttpAuthScheme::kNtlm, 4},
                {HttpAuthScheme::kNegotiate, 5},
                {HttpAuthScheme::kDigest, 6}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(static_cast<int>(c.scheme));
    Client client;
    // Registered under the target, not the proxy: the tunnel belongs to the connection, and the
    // request inside it is addressed to a.example.
    client.hosts->hosts["a.example:443"] = [](const std::string&) { return Ok(); };
    client.client->SetProxy("proxy.example", 3128);
    client.client->SetProxyAuthScheme(c.scheme);
    ASSERT_OK(client.client->Get("https://a.example/"));
    EXPECT_EQ(client.hosts->last_endpoint.tunnel_type, c.tunnel_type);
    EXPECT_EQ(client.hosts->last_endpoint.TunnelHost(client.client->connection_settings()),
              "proxy.example");
  }
  Client client;
  client.client->SetProxy("proxy.example", 3128);
  // A scheme with no tunnel type is refused. No host is scripted here, since the request must fail
  // before it needs an answer.
  client.client->SetProxyAuthScheme(HttpAuthScheme::kOAuth);
  EXPECT_EQ(client.client->Get("https://a.example/"), error::kInvalidScheme);
  EXPECT_EQ(client.client->last_error_text(), "Unknown proxy authentication scheme.");
}

TEST(HttpClient, WritesAnInternationalHostInItsAsciiFormWhenAsked) {
  Client c;
  c.hosts->hosts["xn--bcher-kva.example:80"] = [](const std::string&) { return Ok(); };
  // The literal is split after \xBC because the "c" that follows is a hex digit and would be read
  // as part of the escape. Without UseIDNs such a host is refused.
  EXPECT_FALSE(c.client
                   ->Get("http://b\xC3\xBC"
                         "cher.example/")
                   .ok());
  ASSERT_OK(c.client->DoConfig("UseIDNs=1"));
  ASSERT_OK(
      c.client->Get("http://b\xC3\xBC"
                    "cher.example/"));
  EXPECT_NE(c.hosts->sent.at(0).second.find("\r\nHost: xn--bcher-kva.example\r\n"),
            std::string::npos);
  // Mapped as UTS 46 maps (Python's idna codec gives the same): capitals, fullwidth letters and
  // the ideographic full stop, and a host written with %-escapes.
  for (const std::string host : {"B\xC3\x9C"
                                 "CHER.example",
                                 "\xEF\xBD\x82\xC3\xBC\xEF\xBD\x83\xEF\xBD\x88\xEF\xBD\x85"
                                 "\xEF\xBD\x92\xE3\x80\x82"
                                 "example",
                                 "b%C3%BC"
                                 "cher.example"}) {
    SCOPED_TRACE(host);
    // Emptied so that index 0 is the request for this spelling of the host.
    c.hosts->sent.clear();
    ASSERT_OK(c.client->Get("http://" + host + "/"));
    EXPECT_NE(c.hosts->sent.at(0).second.find("\r\nHost: xn--bcher-kva.example\r\n"),
              std::string::npos);
  }
  c.hosts->sent.clear();

  // A label longer than DNS allows (RFC 5890) is refused, not sent.
  const std::string label64 = "\xC3\xBC" + std::string(56, 'a');
  // The label becomes "xn--", 56 letters, a hyphen and three Punycode characters: 4 + 56 + 1 + 3 =
  // 64, one over the limit of 63. The error quotes the URL as the caller wrote it, not its ASCII
  // form.
  EXPECT_EQ(c.client->Get("http://" + label64 + ".example/"), error::kInvalidEncoding);
  EXPECT_EQ(c.client->last_error_text(), "Invalid URL: http://" + label64 + ".example/");
  EXPECT_EQ(c.hosts->sent.size(), 0u);
}

TEST(HttpClientConfig, AnswersTheDefaultsOfItsTable) {
  Client c;
  // Answers are compared as text. Some switches answer "1" or "0" and others "True" or "False", so
  // changing how a setting is stored can change what its readers get.
  const struct {
    const char* name;
    const char* answer;
  } kDefaults[] = {
      {"HTTPVersion", "1.1"},
      {"UserAgent", "Halvorn HTTP Component - https://vellumark.example/"},
      {"AcceptEncoding", "gzip, deflate"},
      {"AllowHTTPCompression", "1"},
      {"KeepAlive", "False"},
      {"MaxTransferredData", "0"},
      {"ProxyPort", "80"},
      {"EncodeQueryString", "True"},
      {"GetOn302Redirect", "0"},
      {"FollowRedirects", "0"},
      {"MaxRedirectAttempts", "20"},
      {"ChunkSize", "16384"},
      {"PostDataAfterNegotiate", "True"},
      {"UseWinInetCookies", "True"},
      {"Loglevel", "1"},
      {"AllowHTTPFallback", "True"},
      {"ReuseDigest", "0"},
      {"CompressHTTPRequest", "0"},
      {"FallBackToHTTPProxy", "True"},
      {"InterruptImmediately", "True"},
      {"UseProxyAutoConfigURL", "True"},
      {"PreserveConnection", "False"},
      {"UsePlatformHTTPClient", "False"},
      {"CloseStreamAfterTransfer", "False"},
      {"HTTP2LocalWindowSize", "2097152"},
      {"KerberosIncludePAC", "False"},
  };
  for (const auto& d : kDefaults) {
    SCOPED_TRACE(d.name);
    ASSERT_OK(c.client->DoConfig(d.name));
    EXPECT_EQ(c.client->config_answer(), d.answer);
  }
  EXPECT_EQ(c.client->DoConfig("NoSuchSetting=1"), error::kFailed);
  EXPECT_EQ(c.client->last_error_text(), "Unknown config setting.");
}

TEST(HttpClientConfig, RefusesBoundsThatWouldBeLifted) {
  for (const char* setting : {"MaxTransferredData", "TransferredDataLimit", "MaxRedirectAttempts",
                              "KerberosMaxAuthRetryCount"}) {
    // A new client for each setting, so that values written for one bound cannot influence the
    // next.
    Client c;
    test::ExpectRefusesValuesThatLiftTheBound(test::SettingsOf(*c.client), setting);
  }
}

TEST(HttpClientConfig, WritesWithTheEffectsOfTheSetters) {
  Client c;
  c.hosts->hosts["a.example:80"] = [](const std::string&) { return Ok(); };
  // A version that is not one stays stored, and the next request refuses it too.
  EXPECT_EQ(c.client->DoConfig("HTTPVersion=1.2"), error::kInvalidParameter);
  ASSERT_OK(c.client->DoConfig("HTTPVersion"));
  EXPECT_EQ(c.client->config_answer(), "1.2");
  EXPECT_EQ(c.client->Get("http://a.example/"), error::kInvalidParameter);
  // Put right again here, or the posts below would be refused like the Get above.
  ASSERT_OK(c.client->DoConfig("HTTPVersion=1.1"));

  // The bare token is stored as a complete Authorization value, with the scheme name put in front.
  ASSERT_OK(c.client->DoConfig("KerberosToken=YIIC"));
  EXPECT_EQ(c.client->authorization(), "Negotiate YIIC");
  ASSERT_OK(c.client->DoConfig("MaxRedirectAttempts=5"));
  // Setting names are matched without regard to case.
  ASSERT_OK(c.client->DoConfig("maxredirectattempts"));
  EXPECT_EQ(c.client->config_answer(), "5");

  // A ready Cookie value goes with one request; capturing keeps the body as it went out.
  ASSERT_OK(c.client->DoConfig("HttpCookies=k=v"));
  ASSERT_OK(c.client->DoConfig("TransferredRequest=ON"));
  c.client->SetPostData("abc");
  ASSERT_OK(c.client->Post("http://a.example/"));
  // The second post shows that the cookie was used up by the first.
  ASSERT_OK(c.client->Post("http://a.example/"));
  EXPECT_NE(c.hosts->sent.at(0).second.find("\r\nCookie: k=v\r\n"), std::string::npos);
  EXPECT_EQ(c.hosts->sent.at(1).second.find("Cookie:"), std::string::npos);
  ASSERT_OK(c.client->DoConfig("TransferredRequest"));
  EXPECT_EQ(c.client->config_answer(), "abc");
  ASSERT_OK(c.client->DoConfig("StatusCode"));
  EXPECT_EQ(c.client->config_answer(), "200");
  // Counts the four bytes of the reply "done", not the three that were posted.
  ASSERT_OK(c.client->DoConfig("BytesTransferred"));
  EXPECT_EQ(c.client->config_answer(), "4");
  // ON started the capture above; "true" is not taken as ON and leaves it switched off.
  ASSERT_OK(c.client->DoConfig("TransferredRequest=true"));
  EXPECT_EQ(c.client->switches().capture_request, false);

  // Action 4 forgets the URL; with PreserveConnection it keeps where the connection goes.
  ASSERT_OK(c.client->DoConfig("PreserveConnection=true"));
  ASSERT_OK(c.client->SetAction(4));
  EXPECT_EQ(c.client->url(), "");
  EXPECT_EQ(c.client->target().host, "a.example");
  ASSERT_OK(c.client->DoConfig("PreserveConnection=false"));
  ASSERT_OK(c.client->SetAction(4));
  EXPECT_EQ(c.client->target().host, "");
}

// Action 4 splits the state in two. The response, most of the optional request headers, the local
// file and GetOn302Redirect are cleared, while Range, User-Agent, Accept-Encoding and ChunkSize
// stay.
TEST(HttpClient, ActionFourForgetsTheRequestAndKeepsTheSettings) {
  Client c;
  c.hosts->hosts["a.example:80"] = [](const std::string&) {
    return "HTTP/1.1 200 OK\r\nX-Seen: 1\r\nContent-Length: 4\r\n\r\ndone";
  };
  HttpRequestSettings& request = c.client->request();
  request.accept = "text/plain";
  request.from = "me@example.org";
  request.if_modified_since = "Tue, 29 Dec 2026 10:00:00 GMT";
  request.referer = "http://b.example/";
  request.pragma = "no-cache";
  request.range = "0-9";
  ASSERT_OK(c.client->DoConfig("GetOn302Redirect=1"));
  ASSERT_OK(c.client->DoConfig("ChunkSize=100"));
  ASSERT_OK(c.client->Get("http://a.example/"));
  // Makes sure there were headers to forget, or the check for empty ones after the reset would
  // prove nothing.
  ASSERT_FALSE(c.client->transferred_headers().empty());
  // Named after the request, so that no body is written to it.
  c.client->SetLocalFile("body.out");

  ASSERT_OK(c.client->SetAction(4));
  EXPECT_EQ(c.client->transferred_data(), "");
  EXPECT_EQ(c.client->transferred_headers(), "");
  EXPECT_EQ(c.client->status_line(), "");
  EXPECT_EQ(c.client->response_headers().Get("X-Seen"), "");
  const struct {
    const char* name;
    const char* answer;
  } kAfter[] = {{"GetOn302Redirect", "0"}, {"LocalFile", ""}, {"ChunkSize", "100"}};
  for (const auto& a : kAfter) {
    SCOPED_TRACE(a.name);
    ASSERT_OK(c.client->DoConfig(a.name));
    EXPECT_EQ(c.client->config_answer(), a.answer);
  }

  // The next request carries the headers that are settings, and none of those of the request.
  ASSERT_OK(c.client->Get("http://a.example/"));
  const std::string& head = c.hosts->sent.at(1).second;
  // The leading line break ties each name to the start of a line, and the range "0-9" is written
  // as "bytes=0-9". In the list of removed headers the colon keeps "Accept:" from matching
  // Accept-Encoding.
  for (const char* kept : {"\r\nRange: bytes=0-9", "\r\nUser-Agent: ", "\r\nAccept-Encoding: "}) {
    EXPECT_NE(head.find(kept), std::string::npos) << kept;
  }
  for (const char* gone :
       {"\r\nAccept:", "\r\nFrom:", "\r\nIf-Modified-Since:", "\r\nReferer:", "\r\nPragma:"}) {
    EXPECT_EQ(head.find(gone), std::string::npos) << gone;
  }
}

TEST(HttpClientConfig, SettingsThatAResponseOrAResetEnds) {
  // What puts the setting back: a completed request or a call to Reset.
  enum class End { kRequest, kReset };
  const struct {
    const char* write;
    const char* name;
    const char* before;
    End end;
    const char* after;
  } kCases[] = {
      // The head of a response is read by lines, all of them.
      {"SingleLineMode=1", "SingleLineMode", "1", End::kRequest, "0"},
      {"UseInternalKerberos=1", "UseInternalKerberos", "1", End::kReset, "0"},
      // The Kerberos client's own settings return to its defaults with the client's.
      {"KerberosIncludePAC=true", "KerberosIncludePAC", "True", End::kReset, "False"},
      {"KerberosMaxAuthRetryCount=3", "KerberosMaxAuthRetryCount", "3", End::kReset, "0"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.write);
    Client client;
    client.hosts->hosts["a.example:80"] = [](const std::string&) { return Ok(); };
    ASSERT_OK(client.client->DoConfig(c.write));
    // Read back before the ending event, so that the later answer shows a change and not a write
    // that never took effect.
    ASSERT_OK(client.client->DoConfig(c.name));
    EXPECT_EQ(client.client->config_answer(), c.before);
    if (c.end == End::kRequest) {
      ASSERT_OK(client.client->Get("http://a.example/"));
    } else {
      client.client->Reset();
    }
    ASSERT_OK(client.client->DoConfig(c.name));
    EXPECT_EQ(client.client->config_answer(), c.after);
  }
}

// Reset differs from action 4 here: action 4 forgets the local file, while Reset keeps both the
// file to upload and the file to write.
TEST(HttpClient, KeepsTheFilesOfARequestThroughAReset) {
  test::TempDir folder;
  Client c;
  c.hosts->hosts["a.example:80"] = [](const std::string&) { return Ok("answer"); };
  c.client->SetAttachedFile(folder.Write("upload", "file body"));
  c.client->SetLocalFile(folder.Path("download"));
  c.client->Reset();
  ASSERT_OK(c.client->Post("http://a.example/"));
  EXPECT_TRUE(c.hosts->sent.at(0).second.ends_with("\r\n\r\nfile body"));
  EXPECT_EQ(folder.Read("download"), "answer");
}

// A body that ends short, or an error page, leaves the file as it was; a whole one replaces it.
TEST(HttpClient, LocalFileTakesOnlyAWholeBody) {
  test::TempDir folder;
  const std::string target = folder.Write("download", "old bytes");
  Client c;
  c.hosts->hosts["a.example:80"] = [](const std::string& request) -> std::string {
    if (request.starts_with("GET /short")) {
      // Announces 100 bytes and delivers the seven of "partial", so the transfer counts as failed.
      return "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npartial";
    }
    if (request.starts_with("GET /missing"))
      return "HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\ngone";
    return Ok("new bytes");
  };
  c.client->SetLocalFile(target);
  EXPECT_FALSE(c.client->Get("http://a.example/short").ok());
  EXPECT_EQ(folder.Read("download"), "old bytes");
  c.client->Get("http://a.example/missing").Ignore();
  EXPECT_EQ(folder.Read("download"), "old bytes");
  ASSERT_OK(c.client->Get("http://a.example/whole"));
  EXPECT_EQ(folder.Read("download"), "new bytes");
  // The target must be the only file left, so nothing written along the way may stay behind in the
  // folder.
  EXPECT_EQ(test::ListFiles(folder.path()).size(), 1u);
}

// Lines are logged raw: spacing after the colon is kept, and a folded line is an entry of its own
// with its leading space. The status line is not among them.
TEST(HttpClient, LogsResponseHeadersAsTheLinesArrived) {
  struct Log : HttpEventListener {
    Status FireLog(int, std::string_view message, std::string_view type) override {
      if (type == "ResponseHeaders") lines.emplace_back(message);
      return Status::Ok();
    }
    std::vector<std::string> lines;
  } log;
  auto owned = std::make_unique<ScriptedHosts>();
  owned->hosts["a.example:80"] = [](const std::string&) {
    return "HTTP/1.1 200 OK\r\nX-A:b\r\nX-C:  d\r\n folded\r\nContent-Length: 0\r\n\r\n";
  };
  // The listener is declared before the client and so outlives it, as destruction runs in reverse
  // order.
  HttpClient client(std::move(owned), &log);
  client.SetLogLevel(3);
  ASSERT_OK(client.Get("http://a.example/"));
  EXPECT_EQ(log.lines,
            (std::vector<std::string>{"X-A:b", "X-C:  d", " folded", "Content-Length: 0"}));
}

TEST(HttpClient, LogsBodiesTheFipsModeAndTheProxysSchemeAtTheirLevels) {
  struct Log : HttpEventListener {
    Status FireLog(int level, std::string_view message, std::string_view type) override {
      // Level, type and message are joined into one line, so a single comparison checks all three.
      lines.push_back(std::to_string(level) + " " + std::string(type) + " " + std::string(message));
      return Status::Ok();
    }
    bool Has(const std::string& line) const {
      return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    std::vector<std::string> lines;
  };
  for (const int level : {2, 3}) {
    SCOPED_TRACE(level);
    Log log;
    auto owned = std::make_unique<ScriptedHosts>();
    // The proxy gets the request line with the absolute URL, so the callback can tell the two
    // posts apart by it.
    owned->hosts["proxy.example:8080"] = [](const std::string& request) {
      return request.starts_with("POST http://a.example/ok")
                 ? "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nanswer"
                 : "HTTP/1.1 500 Oops\r\nContent-Length: 4\r\n\r\noops";
    };
    HttpClient client(std::move(owned), &log);
    client.SetLogLevel(level);
    client.SetProxy("proxy.example", 8080);
    // The log line shows the user and masks the password as "pu\******". No scheme was chosen, and
    // the line names Basic.
    client.SetProxyUser("pu");
    client.SetProxyPassword("pp");
    client.SetPostData("posted");
    ASSERT_OK(client.Post("http://a.example/ok"));
    EXPECT_EQ(client.Post("http://a.example/fails"), error::kHttpProtocol);
    // Part of the line at level 1, whatever the level.
    EXPECT_TRUE(
        log.Has("1 Info Sending Request: POST (HTTP 1.1) to http://a.example/ok via proxy "
                "server 'proxy.example:8080' with credentials 'pu\\******' (Basic)"));
    const bool debug = level >= 3;
    EXPECT_EQ(log.Has("3 Info UseFIPSCompliantAPI: False"), debug);
    EXPECT_EQ(log.Has("3 RequestBody posted"), debug);
    EXPECT_EQ(log.Has("3 ResponseBody answer"), debug);
    // An error page's body too, which raises no Transfer event.
    EXPECT_EQ(log.Has("3 ResponseBody oops"), debug);
  }
}

TEST(HttpClient, ClosesAtOnceOnAnInterruptUnlessAnUploadRuns) {
  // The handler interrupts from a Transfer event and looks at the connection before it returns.
  struct Interrupting : HttpEventListener {
    Status FireTransfer(int direction, int64_t, int, std::string_view) override {
      // Direction 0 is the upload and 1 the download. The value -1 means that no event has matched
      // yet, so the interrupt is sent once and the state seen at that moment is not overwritten.
      if (direction == interrupt_on && open_in_handler == -1) {
        client->Interrupt().Ignore();
        open_in_handler = hosts->IsOpen() ? 1 : 0;
      }
      return Status::Ok();
    }
    HttpClient* client = nullptr;
    ScriptedHosts* hosts = nullptr;
    int interrupt_on = 1;
    int open_in_handler = -1;
  };
  const struct {
    const char* setting;
    int direction;
    bool open_in_handler;
  } kCases[] = {
      {"InterruptImmediately=true", 1, false},
      {"InterruptImmediately=false", 1, true},
      // An upload is ended by its next wait, not under its feet.
      {"InterruptImmediately=true", 0, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.setting) + " direction " + std::to_string(c.direction));
    Interrupting host;
    auto owned = std::make_unique<ScriptedHosts>();
    host.hosts = owned.get();
    owned->hosts["a.example:80"] = [](const std::string&) { return Ok(); };
    HttpClient client(std::move(owned), &host);
    // The client takes the listener in its constructor, so the listener can learn of the client
    // only afterwards, and before the first event.
    host.client = &client;
    host.interrupt_on = c.direction;
    ASSERT_OK(client.DoConfig(c.setting));
    client.SetPostData("body");
    // Each case ends with the same error and a closed connection. The setting and the direction
    // decide only whether it is already closed while the handler still runs.
    EXPECT_EQ(client.Post("http://a.example/"), error::kInterrupted);
    EXPECT_EQ(client.last_error_text(), "Interrupted.");
    EXPECT_EQ(host.open_in_handler, c.open_in_handler ? 1 : 0);
    EXPECT_FALSE(host.hosts->IsOpen());
  }
}

TEST(HttpClientConfig, PassesTheConnectionsNamesOnToIt) {
  // Uses the real socket connection. A name the client does not know goes on to its connection,
  // and the error comes only when that does not know it either.
  HttpClient client(std::make_unique<SocketConnection>());
  ASSERT_OK(client.DoConfig("SSLEnabledProtocols=12288"));
  ASSERT_OK(client.DoConfig("SSLEnabledProtocols"));
  EXPECT_EQ(client.config_answer(), "12288");
  EXPECT_EQ(client.DoConfig("NoSuchSetting"), error::kFailed);
  EXPECT_EQ(client.last_error_text(), "Unknown config setting.");
}

TEST(HttpClient, HoldsTheBodyBackUntilTheHandshakeAnswersAChallenge) {
  Client c;
  c.hosts->hosts["a.example:80"] = [](const std::string& request) -> std::string {
    if (request.find("Authorization: NTLM") == std::string::npos) return Ok();
    // An NTLM request with an empty body is the first leg and gets the challenge; the one that
    // follows carries the body and gets the 200.
    if (request.find("Content-Length: 0\r\n") != std::string::npos) {
      return "HTTP/1.1 401 No\r\nWWW-Authenticate: NTLM "
             "TlRMTVNTUAACAAAAAAAAADgAAAAFgomiESIzRFVmd4gAAAAAAAAAAAAAAAAAAAAA\r\n"
             "Content-Length: 0\r\n\r\n";
    }
    return Ok();
  };
  c.client->SetAuthScheme(HttpAuthScheme::kNtlm);
  c.client->SetUser("u");
  c.client->SetPassword("p");
  c.client->SetPostData("abcde");
  ASSERT_OK(c.client->Post("http://a.example/"));
  ASSERT_EQ(c.hosts->sent.size(), 2u);
  // The first leg declares a length of 0 although five bytes are waiting, so the body is sent
  // once, after the challenge is answered.
  EXPECT_TRUE(c.hosts->sent[0].second.ends_with("Content-Length: 0\r\n\r\n"));
  EXPECT_TRUE(c.hosts->sent[1].second.ends_with("Content-Length: 5\r\n\r\nabcde"));

  // A server that answers the first leg without a challenge never got the body: no success.
  Client quiet;
  quiet.hosts->hosts["a.example:80"] = [](const std::string&) { return Ok(); };
  quiet.client->SetAuthScheme(HttpAuthScheme::kNtlm);
  quiet.client->SetPostData("abcde");
  EXPECT_EQ(quiet.client->Post("http://a.example/"), error::kHttpProtocol);
  // With the hold-back off, the body goes out with the first leg, and a plain 200 is then a
  // success.
  ASSERT_OK(quiet.client->DoConfig("PostDataAfterNegotiate=false"));
  ASSERT_OK(quiet.client->Post("http://a.example/"));
  // The last entry is read because the failed post before it was recorded as well.
  EXPECT_TRUE(quiet.hosts->sent.back().second.ends_with("Content-Length: 5\r\n\r\nabcde"));
}

TEST(HttpClient, ClosesTheCallersStreamsWhenAsked) {
  struct Closing : MemoryStream {
    using MemoryStream::MemoryStream;
    // Records the call and does nothing else, so the test sees whether the client closed the
    // stream.
    Status Close() override {
      closed = true;
      return Status::Ok();
    }
    bool closed = false;
  };
  for (const bool close : {false, true}) {
    SCOPED_TRACE(close);
    Client c;
    c.hosts->hosts["a.example:80"] = [](const std::string&) { return Ok("reply"); };
    ASSERT_OK(c.client->DoConfig(close ? "CloseStreamAfterTransfer=true"
                                       : "CloseStreamAfterTransfer=false"));
    // One stream supplies the request body and the other takes the response. The single setting
    // must govern both, and by default neither is closed.
    Closing upload{ByteString("body")};
    Closing response;
    c.client->set_upload_stream(&upload);
    c.client->set_response_stream(&response);
    ASSERT_OK(c.client->Post("http://a.example/"));
    EXPECT_TRUE(c.hosts->sent.at(0).second.ends_with("\r\n\r\nbody"));
    EXPECT_EQ(upload.closed, close);
    EXPECT_EQ(response.closed, close);
  }
}

}  // namespace
}  // namespace vellumark
