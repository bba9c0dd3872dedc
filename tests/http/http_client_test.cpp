#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "http/errors.h"
#include "http/http_client.h"
#include "http/scripted_hosts.h"
#include "support/expect.h"

namespace vellumark {
namespace {

std::string Redirect(int code, const std::string& location) {
  return "HTTP/1.1 " + std::to_string(code) + " Moved\r\nLocation: " + location +
         "\r\nContent-Length: 0\r\n\r\n";
}

std::string Ok(const std::string& body = "done") {
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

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
  EXPECT_EQ(c.hosts->sent.at(0).second,
            "GET /a?b=1 HTTP/1.1\r\nHost: example.org:8080\r\nAccept-Encoding: gzip, deflate\r\n"
            "User-Agent: Halvorn HTTP Component - https://vellumark.example/\r\n"
            "Connection: close\r\n\r\n");
  EXPECT_EQ(c.client->transferred_data(), "done");

  HttpRequestSettings& request = c.client->request();
  request.other_headers = "Content-Type: application/ocsp-request\n";
  request.http_method_override = true;
  request.use_chunked_encoding = true;
  request.chunk_size = 2;
  c.client->SetPostData("abcde");
  ASSERT_OK(c.client->SetUrl("http://example.org:8080/p", false));
  ASSERT_OK(c.client->SetAction(5));
  EXPECT_EQ(c.hosts->sent.at(1).second,
            "POST /p HTTP/1.1\r\nX-HTTP-Method-Override: PUT\r\nHost: example.org:8080\r\n"
            "Accept-Encoding: gzip, deflate\r\n"
            "User-Agent: Halvorn HTTP Component - https://vellumark.example/\r\n"
            "Connection: close\r\nContent-Type: application/ocsp-request\r\n"
            "Transfer-Encoding: chunked\r\n\r\n2\r\nab\r\n2\r\ncd\r\n1\r\ne\r\n0\r\n\r\n");
}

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
    client.client->SetPostData("body");
    ASSERT_OK(client.client->SetUrl("http://a.example/first", false));
    ASSERT_OK(client.client->SetAction(c.action));
    ASSERT_EQ(client.hosts->sent.size(), 2u);
    const std::string& second = client.hosts->sent[1].second;
    EXPECT_EQ(second.substr(0, second.find(' ')), c.method_after);
    EXPECT_EQ(second.ends_with("\r\n\r\nbody"), c.body_after);
    EXPECT_NE(second.find("Host: b.example:81\r\n"), std::string::npos);
  }
}

TEST(HttpClient, RefusesRedirectsItMayNotFollow) {
  Client c;
  c.hosts->hosts["a.example:80"] = [](const std::string& request) {
    if (request.starts_with("GET /loop")) return Redirect(302, "http://a.example/loop");
    if (request.starts_with("GET /s")) return Redirect(302, "https://a.example/x");
    if (request.starts_with("GET /304")) return Redirect(304, "/x");
    static int hop = 0;
    return Redirect(302, "/hop" + std::to_string(++hop));
  };
  c.client->set_follow_redirects(1);
  EXPECT_EQ(c.client->Get("http://a.example/loop"), error::kHttpProtocol);
  EXPECT_EQ(c.client->last_error_text(),
            "Attempting to redirect to identical URL.  Aborting connection.");
  EXPECT_EQ(c.client->Get("http://a.example/hop"), error::kTooManyRedirects);
  EXPECT_EQ(c.client->last_error_text(), "There were too many redirects.");
  EXPECT_EQ(c.client->Get("http://a.example/304"), error::kHttpProtocol);
  EXPECT_EQ(c.client->last_error_text(), "HTTP protocol error. 304 Moved.");

  c.client->set_follow_redirects(2);
  EXPECT_EQ(c.client->Get("http://a.example/s"), error::kHttpProtocol);
  c.client->set_follow_redirects(0);
  EXPECT_EQ(c.client->Get("http://a.example/s"), error::kHttpProtocol);
  EXPECT_EQ(c.client->last_error_text(), "HTTP protocol error. 302 Moved.");
}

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
  jar.AddFromHeader("a=1; Secure; HttpOnly");
  jar.AddFromHeader("b=2; HttpOnly; Path=/");
  EXPECT_EQ(jar.CookieHeader(true), "a=1; b=2");
  EXPECT_EQ(jar.CookieHeader(false), "b=2");
  jar.AddFromHeader("A=3; Path=/");
  EXPECT_EQ(jar.cookies().size(), 3u);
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
    if (request.starts_with("GET /proxy"))
      return "HTTP/1.1 407 Proxy Authentication Required.\r\n\r\n";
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
  c.client->request().http_version = "1.2";
  EXPECT_EQ(c.client->Get("http://a.example/"), error::kInvalidParameter);
}

}  // namespace
}  // namespace vellumark
