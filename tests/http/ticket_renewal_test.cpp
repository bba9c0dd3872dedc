#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "http/http_client.h"
#include "http/socket_connection.h"
#include "support/expect.h"
#include "support/peer_process.h"
#include "support/pki.h"

namespace vellumark {
namespace {

// nginx at TLS 1.2 with session tickets alone, judged by its log of $ssl_session_reused. Its keys
// rotate between two of its lives on one port: the first key's ticket still opens the session,
// and nginx renews it under the new key with a lifetime hint of 0, "unspecified" (RFC 5077 3.3),
// which the next connection offers and nginx resumes again.
TEST(TicketRenewal, ResumesWithTheTicketRenewedUnderARotatedKey) {
  test::Pki pki;
  pki.IssueCa("root");
  pki.Issue("site", {test::KeyKind::kP256, "root",
                     "subjectAltName=IP:127.0.0.1\nextendedKeyUsage=serverAuth\n"});
  pki.Run("head -c 80 /dev/urandom > old.key && head -c 80 /dev/urandom > new.key");
  const int port = test::FreePort();
  const auto start = [&](test::PeerProcess& nginx, const std::string& keys) {
    pki.Write("nginx.conf",
              "pid nginx.pid;\nerror_log error.log;\nevents {}\nhttp {\n"
              "  log_format reuse '$ssl_protocol $ssl_session_reused';\n"
              "  access_log access.log reuse;\n  server {\n    listen 127.0.0.1:" +
                  std::to_string(port) +
                  " ssl;\n    ssl_certificate site.pem;\n    ssl_certificate_key site.key;\n"
                  "    ssl_protocols TLSv1.2;\n    ssl_session_cache off;\n"
                  "    ssl_session_tickets on;\n" +
                  keys + "    location / { return 200 ok; }\n  }\n}\n");
    std::string why;
    ASSERT_TRUE(nginx.StartOnPort(
        {"/usr/sbin/nginx", "-p", pki.path(), "-c", pki.Path("nginx.conf"), "-g", "daemon off;"},
        pki.path(), port, why))
        << why;
  };
  auto connection = std::make_unique<SocketConnection>();
  connection->tls_settings().server_ca_certs = pki.Path("root.pem");
  HttpClient client(std::move(connection));
  client.request().keep_alive = false;
  const std::string url = "https://127.0.0.1:" + std::to_string(port) + "/";
  {
    test::PeerProcess nginx;
    start(nginx, "    ssl_session_ticket_key old.key;\n");
    for (int i = 0; i < 2; ++i) ASSERT_OK(client.Get(url)) << client.last_error_text().view();
  }
  {
    test::PeerProcess nginx;
    start(nginx, "    ssl_session_ticket_key new.key;\n    ssl_session_ticket_key old.key;\n");
    for (int i = 0; i < 3; ++i) ASSERT_OK(client.Get(url)) << client.last_error_text().view();
  }
  // The first life: a full handshake, then the ticket resumed as it is. The second: the old
  // key's ticket resumed and renewed, then the renewed one resumed, twice.
  std::istringstream log(pki.Read("access.log"));
  std::vector<std::string> lines;
  for (std::string line; std::getline(log, line);) lines.push_back(line);
  EXPECT_EQ(lines, (std::vector<std::string>{"TLSv1.2 .", "TLSv1.2 r", "TLSv1.2 r", "TLSv1.2 r",
                                             "TLSv1.2 r"}));
}

}  // namespace
}  // namespace vellumark
