#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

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
// /landed and to localhost:B's, and localhost:B. The caller's Authorization, Cookie and
// Proxy-Authorization lines stay with the origin they were written for, over HTTP/1.1 and
// HTTP/2; its other lines go everywhere.
TEST(RedirectSecrets, StayWithTheCallersOrigin) {
  test::Pki pki;
  pki.IssueCa("root");
  pki.Issue("site", {test::KeyKind::kP256, "root",
                     "subjectAltName=IP:127.0.0.1,DNS:localhost\nextendedKeyUsage=serverAuth\n"});
  const int first = test::FreePort();
  const int second = test::FreePort();
  const auto server = [](int port, const std::string& lines) {
    return "  server {\n    listen 127.0.0.1:" + std::to_string(port) +
           " ssl http2;\n    ssl_certificate site.pem;\n    ssl_certificate_key site.key;\n" +
           lines + "    location /landed { return 200 landed; }\n  }\n";
  };
  pki.Write(
      "nginx.conf",
      "pid nginx.pid;\nerror_log error.log;\nevents {}\nhttp {\n"
      "  log_format secrets '$server_port $request_uri $server_protocol "
      "[$http_authorization] [$http_cookie] [$http_proxy_authorization] [$http_x_trace]';\n"
      "  access_log access.log secrets;\n" +
          server(first,
                 "    location /away { return 302 https://localhost:" + std::to_string(second) +
                     "/landed/away; }\n    location /stay { return 302 /landed/stay; }\n") +
          server(second, "") + "}\n");
  test::PeerProcess nginx;
  std::string why;
  ASSERT_TRUE(nginx.StartOnPort(
      {"/usr/sbin/nginx", "-p", pki.path(), "-c", pki.Path("nginx.conf"), "-g", "daemon off;"},
      pki.path(), first, why))
      << why;
  for (const char* version : {"1.1", "2.0"}) {
    for (const char* path : {"/away", "/stay"}) {
      SCOPED_TRACE(std::string(version) + path);
      auto connection = std::make_unique<SocketConnection>();
      connection->tls_settings().server_ca_certs = pki.Path("root.pem");
      HttpClient client(std::move(connection));
      client.request().http_version = version;
      client.request().other_headers = kSecrets;
      client.set_follow_redirects(1);
      ASSERT_OK(client.Get("https://127.0.0.1:" + std::to_string(first) + path))
          << client.last_error_text().view();
      EXPECT_EQ(client.transferred_data(), "landed");
    }
  }
  const std::string secrets = "[Bearer TOPSECRET] [sid=31d4d96e] [Basic cHJveHk6c2VjcmV0] [7]";
  const std::string kExpected[] = {
      std::to_string(first) + " /away HTTP/1.1 " + secrets,
      std::to_string(second) + " /landed/away HTTP/1.1 [-] [-] [-] [7]",
      std::to_string(first) + " /stay HTTP/1.1 " + secrets,
      std::to_string(first) + " /landed/stay HTTP/1.1 " + secrets,
      std::to_string(first) + " /away HTTP/2.0 " + secrets,
      std::to_string(second) + " /landed/away HTTP/2.0 [-] [-] [-] [7]",
      std::to_string(first) + " /stay HTTP/2.0 " + secrets,
      std::to_string(first) + " /landed/stay HTTP/2.0 " + secrets,
  };
  // nginx writes a request's line once it has finished the request, which can be just after the
  // client has read the response: wait for every line before reading them.
  std::string text;
  for (int i = 0; i < 500; ++i) {
    text = pki.Read("access.log");
    if (std::count(text.begin(), text.end(), '\n') >= std::ssize(kExpected)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::istringstream log(text);
  std::string line;
  for (const std::string& expected : kExpected) {
    ASSERT_TRUE(std::getline(log, line));
    EXPECT_EQ(line, expected);
  }
}

}  // namespace
}  // namespace vellumark
