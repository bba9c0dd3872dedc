#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "http/http_client.h"
#include "http/socket_connection.h"
#include "support/expect.h"
#include "support/peer_process.h"
#include "support/pki.h"
#include "support/tools.h"

namespace vellumark {
namespace {

constexpr const char* kSecrets =
    "Authorization: Bearer TOPSECRET\r\nCookie: sid=31d4d96e\r\n"
    "Proxy-Authorization: Basic cHJveHk6c2VjcmV0\r\nX-Trace: 7\r\n";

// nginx with two origins, judged by what each logs: 127.0.0.1:A, which redirects to its own
// /landed, to localhost:B's, and by way of B's /return back to its own, and localhost:B.
class RedirectSecrets : public testing::Test {
 protected:
  void SetUp() override {
    pki_.IssueCa("root");
    pki_.Issue("site",
               {test::KeyKind::kP256, "root",
                "subjectAltName=IP:127.0.0.1,DNS:localhost\nextendedKeyUsage=serverAuth\n"});
    const auto server = [](int port, const std::string& lines) {
      return "  server {\n    listen 127.0.0.1:" + std::to_string(port) +
             " ssl http2;\n    ssl_certificate site.pem;\n    ssl_certificate_key site.key;\n" +
             lines + "    location /landed { return 200 landed; }\n  }\n";
    };
    const std::string a = "https://127.0.0.1:" + std::to_string(first_);
    const std::string b = "https://localhost:" + std::to_string(second_);
    pki_.Write("nginx.conf",
               "pid nginx.pid;\nerror_log error.log;\nevents {}\nhttp {\n"
               "  log_format secrets '$server_port $request_uri $server_protocol [$host] "
               "[$http_authorization] [$http_cookie] [$http_proxy_authorization] "
               "[$http_x_trace]';\n"
               // A relative Location stays relative, not made absolute from the Host.
               "  access_log access.log secrets;\n  absolute_redirect off;\n" +
                   server(first_, "    location /away { return 302 " + b +
                                      "/landed/away; }\n    location /stay { return 302 "
                                      "/landed/stay; }\n    location /back { return 302 " +
                                      b + "/return; }\n") +
                   server(second_, "    location /return { return 302 " + a + "/landed/back; }\n") +
                   "}\n");
    std::string why;
    ASSERT_TRUE(nginx_.StartOnPort(
        {"/usr/sbin/nginx", "-p", pki_.path(), "-c", pki_.Path("nginx.conf"), "-g", "daemon off;"},
        pki_.path(), first_, why))
        << why;
  }

  std::unique_ptr<HttpClient> Client(const char* version) {
    auto connection = std::make_unique<SocketConnection>();
    connection->tls_settings().server_ca_certs = pki_.Path("root.pem");
    auto client = std::make_unique<HttpClient>(std::move(connection));
    client->request().http_version = version;
    client->set_follow_redirects(1);
    return client;
  }

  void Get(HttpClient& client, const char* path) {
    ASSERT_OK(client.Get("https://127.0.0.1:" + std::to_string(first_) + path))
        << client.last_error_text().view();
    EXPECT_EQ(client.transferred_data(), "landed");
  }

  // The log lines, each after its server's port, or "A" and "B" for them. nginx logs a request
  // when it has finished it, which may be just after the client has read the answer.
  void ExpectLog(const std::vector<std::string>& expected) {
    std::string text = pki_.Read("access.log");
    for (int i = 0; i < 250 && std::ranges::count(text, '\n') < std::ssize(expected); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      text = pki_.Read("access.log");
    }
    std::istringstream log(text);
    std::string line;
    for (const std::string& want : expected) {
      ASSERT_TRUE(std::getline(log, line)) << want;
      const std::string port =
          want.starts_with('A') ? std::to_string(first_) : std::to_string(second_);
      EXPECT_EQ(line, port + want.substr(1));
    }
    while (std::getline(log, line)) ADD_FAILURE() << line;
  }

  test::Pki pki_;
  const int first_ = test::FreePort();
  const int second_ = test::FreePort();
  test::PeerProcess nginx_;
};

// The caller's Authorization, Cookie and Proxy-Authorization lines stay with the origin they
// were written for, over HTTP/1.1 and HTTP/2; its other lines go everywhere.
TEST_F(RedirectSecrets, StayWithTheCallersOrigin) {
  for (const char* version : {"1.1", "2.0"}) {
    for (const char* path : {"/away", "/stay"}) {
      SCOPED_TRACE(std::string(version) + path);
      auto client = Client(version);
      client->request().other_headers = kSecrets;
      Get(*client, path);
    }
  }
  const std::string secrets = "[Bearer TOPSECRET] [sid=31d4d96e] [Basic cHJveHk6c2VjcmV0] [7]";
  ExpectLog({
      "A /away HTTP/1.1 [127.0.0.1] " + secrets,
      "B /landed/away HTTP/1.1 [localhost] [-] [-] [-] [7]",
      "A /stay HTTP/1.1 [127.0.0.1] " + secrets,
      "A /landed/stay HTTP/1.1 [127.0.0.1] " + secrets,
      "A /away HTTP/2.0 [127.0.0.1] " + secrets,
      "B /landed/away HTTP/2.0 [localhost] [-] [-] [-] [7]",
      "A /stay HTTP/2.0 [127.0.0.1] " + secrets,
      "A /landed/stay HTTP/2.0 [127.0.0.1] " + secrets,
  });
}

// A caller's Host names the caller's server: another origin is named by its own URL, and the
// caller's origin gets the caller's Host again when a redirect comes back. The ready-made
// HttpCookies value goes with one request, the first of the action, so never to the other host.
TEST_F(RedirectSecrets, HostAndReadyCookiesStayWithTheCallersOrigin) {
  for (const char* version : {"1.1", "2.0", "platform"}) {
    for (const char* path : {"/away", "/stay", "/back"}) {
      SCOPED_TRACE(std::string(version) + path);
      const bool platform = std::string_view(version) == "platform";
      auto client = Client(platform ? "1.1" : version);
      if (platform) {
        ASSERT_OK(client->DoConfig("UsePlatformHTTPClient=true"));
      }
      ASSERT_OK(client->DoConfig("OtherHeaders=Host: site-a.test\r\nX-Trace: 7\r\n"));
      ASSERT_OK(client->DoConfig("HttpCookies=sid=caller"));
      Get(*client, path);
    }
  }
  const std::string cookie = " [-] [sid=caller] [-] [7]";
  const std::string none = " [-] [-] [-] [7]";
  const std::vector<std::string> http1 = {
      "A /away HTTP/1.1 [site-a.test]" + cookie,
      "B /landed/away HTTP/1.1 [localhost]" + none,
      "A /stay HTTP/1.1 [site-a.test]" + cookie,
      "A /landed/stay HTTP/1.1 [site-a.test]" + none,
      "A /back HTTP/1.1 [site-a.test]" + cookie,
      "B /return HTTP/1.1 [localhost]" + none,
      "A /landed/back HTTP/1.1 [site-a.test]" + none,
  };
  // Over HTTP/2 the authority names the target; a Host line has no place there (RFC 9113 8.3.1).
  std::vector<std::string> expected = http1;
  for (std::string line : http1) {
    line.replace(line.find("HTTP/1.1"), 8, "HTTP/2.0");
    if (const size_t at = line.find("[site-a.test]"); at != std::string::npos) {
      line.replace(at, 13, "[127.0.0.1]");
    }
    expected.push_back(line);
  }
  // The platform stack writes what the wire does.
  expected.insert(expected.end(), http1.begin(), http1.end());
  ExpectLog(expected);
}

}  // namespace
}  // namespace vellumark
