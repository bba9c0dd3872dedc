/*
 * Checks how PkiHttpClient fetches over HTTP, with scripted answers in place of a network. A
 * Downloader ties the parts together: callbacks keyed by "host:port" turn a raw request into a raw
 * response, and the engine collects the errors and log lines fired meanwhile. A test installs its
 * callbacks first, then calls Request, and reads the outcome from the status, the response, the
 * error text and the collected events.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "http/errors.h"
#include "http/pki_http_client.h"
#include "http/scripted_hosts.h"
#include "support/expect.h"
#include "support/quiet_callbacks.h"

namespace vellumark {
namespace {

// An event becomes one string, so that tests compare whole lines: errors as "code text", logs as
// "level type message", such as "2 HTTP Retrying".
class Engine : public test::QuietCallbacks {
 public:
  Status OnError(Status code, std::string_view text) override {
    errors.push_back(std::to_string(code.code()) + " " + std::string(text));
    return Status::Ok();
  }
  Status OnLog(int level, std::string_view message, std::string_view type) override {
    logs.push_back(std::to_string(level) + " " + std::string(type) + " " + std::string(message));
    return Status::Ok();
  }
  std::vector<std::string> errors;
  std::vector<std::string> logs;
};

// Member order matters: the engine comes before the client that is given its address, so it is
// built first and destroyed last.
struct Downloader {
  Downloader() {
    auto owned = std::make_unique<ScriptedHosts>();
    // Borrowed before ownership moves into the client, since the tests still add hosts and read
    // the sent requests through it.
    hosts = owned.get();
    client = std::make_unique<PkiHttpClient>(std::move(owned), &engine);
  }
  Engine engine;
  ScriptedHosts* hosts;
  std::unique_ptr<PkiHttpClient> client;
};

TEST(PkiHttpClient, PostsWithItsContentTypeAndGetsWithout) {
  Downloader d;
  d.hosts->hosts["ocsp.example:80"] = [](const std::string& request) {
    // The first four bytes of the request, "POST" or "GET ", plus "ok" make the six bytes
    // announced, so the response itself tells which method was used.
    return "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\n" + request.substr(0, 4) + "ok";
  };
  ByteString response;
  ByteString error_text;
  ASSERT_OK(d.client->Request({.url = "http://ocsp.example/",
                               .content_type = "application/ocsp-request",
                               .body = "\x30\x03\x02\x01\x05"},
                              response, error_text));
  EXPECT_EQ(response, "POSTok");
  ASSERT_OK(d.client->Request({.url = "http://ocsp.example/ca.crl"}, response, error_text));
  EXPECT_EQ(response, "GET ok");
  ASSERT_EQ(d.hosts->sent.size(), 2u);
  EXPECT_NE(d.hosts->sent[0].second.find("\r\nContent-Type: application/ocsp-request\r\n"
                                         "Content-Length: 5\r\n\r\n\x30\x03\x02\x01\x05"),
            std::string::npos);
  EXPECT_EQ(d.hosts->sent[1].second.find("Content-Type"), std::string::npos);
  // The whole list is compared, so an extra log line from either request fails the test.
  EXPECT_EQ(d.engine.logs,
            (std::vector<std::string>{"2 HTTP Posting to http://ocsp.example/ with HTTP headers: \n"
                                      "Content-Type: application/ocsp-request\r\n",
                                      "2 HTTP Downloading from http://ocsp.example/ca.crl"}));
}

TEST(PkiHttpClient, RefusesAnAnswerPastTheSizeThatTheRequestAllows) {
  Downloader d;
  const std::string body(3000, 'x');
  d.hosts->hosts["ocsp.example:80"] = [&](const std::string&) {
    return "HTTP/1.1 200 OK\r\nContent-Length: 3000\r\n\r\n" + body;
  };
  ByteString response;
  ByteString error_text;
  // Cut at the size, or refused there: what is past it never reaches the caller.
  d.client->Request({.url = "http://ocsp.example/", .max_size = 2999}, response, error_text)
      .Ignore();
  EXPECT_LE(response.size(), 2999u);
  // The limit is inclusive: 3000 bytes pass whole under a max_size of 3000.
  ASSERT_OK(
      d.client->Request({.url = "http://ocsp.example/", .max_size = 3000}, response, error_text));
  EXPECT_EQ(response.size(), 3000u);
}

TEST(PkiHttpClient, RetriesAndNamesTheUrlInItsFailure) {
  // retry_count counts the repeats after the first attempt: 1 gives two attempts, 0 gives one, and
  // -1 sends nothing at all.
  const struct {
    int retry_count;
    size_t attempts;
  } kCases[] = {{1, 2}, {0, 1}, {-1, 0}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.retry_count);
    Downloader d;
    size_t attempts = 0;
    d.hosts->hosts["crl.example:80"] = [&](const std::string&) {
      ++attempts;
      return std::string("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
    };
    d.client->Configure({.retry_count = c.retry_count});
    ByteString response;
    ByteString error_text;
    const Status status =
        d.client->Request({.url = "http://crl.example/x.crl"}, response, error_text);
    EXPECT_EQ(attempts, c.attempts);
    // Without an attempt the call succeeds with an empty response. The checks below must be
    // skipped then, as back() is undefined on an empty vector.
    if (c.attempts == 0) {
      EXPECT_OK(status);
      EXPECT_EQ(response, "");
      continue;
    }
    EXPECT_EQ(status, error::kHttpRequestFailed);
    const std::string message =
        "Failed to download from \"http://crl.example/x.crl\". Error code: 151. Error message: "
        "HTTP protocol error. 404 Not Found.";
    EXPECT_EQ(error_text, message);
    EXPECT_EQ(d.engine.errors.back(), "151 " + message);
    // Comparing two conditions checks both directions: the retry line comes last after two
    // attempts, and some other line after a single one.
    EXPECT_EQ(c.attempts == 2, d.engine.logs.back() == "2 HTTP Retrying");
  }
}

TEST(PkiHttpClient, LogsTheRedirectsItFollows) {
  Downloader d;
  // The test switches on no redirect setting, so following to the second host is what
  // PkiHttpClient does by itself.
  d.hosts->hosts["a.example:80"] = [](const std::string&) {
    return std::string("HTTP/1.1 301 Moved\r\nLocation: http://b.example/crl\r\n\r\n");
  };
  d.hosts->hosts["b.example:80"] = [](const std::string&) {
    return std::string("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nCRL");
  };
  ByteString response;
  ByteString error_text;
  ASSERT_OK(d.client->Request({.url = "http://a.example/crl"}, response, error_text));
  EXPECT_EQ(response, "CRL");
  EXPECT_EQ(d.engine.logs.back(), "2 HTTP Redirecting to http://b.example/crl");
}

}  // namespace
}  // namespace vellumark
