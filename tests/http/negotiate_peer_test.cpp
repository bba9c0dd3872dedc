#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "http/errors.h"
#include "http/http_client.h"
#include "http/socket_connection.h"
#include "support/expect.h"
#include "support/kdc_realm.h"
#include "support/web_peers.h"

namespace vellumark {
namespace {

/// Negotiate as bob with `password`, whose tickets the embedded Kerberos client gets from the
/// realm's KDC.
void LogInToRealm(HttpClient& client, const test::Realm& realm, const char* password) {
  client.SetAuthScheme(HttpAuthScheme::kNegotiate);
  client.set_use_internal_kerberos(true);
  client.set_kerberos_kdc("127.0.0.1");
  ASSERT_OK(client.kerberos().SetRemotePort(realm.port()));
  client.kerberos().set_timeout_ms(5000);
  client.SetUser("bob@EXAMPLE.COM");
  client.SetPassword(password);
}

// The client's Negotiate, with tickets of the embedded Kerberos client from an MIT KDC, against
// apache2's mod_auth_gssapi.
TEST(NegotiateServer, ApacheLetsInTheHolderOfATicket) {
  test::Realm realm;
  std::string why;
  if (!realm.Start(why)) PEER_MISSING(why);
  if (!test::HaveNegotiateApache())
    PEER_MISSING("apache2 with libapache2-mod-auth-gssapi is needed");
  setenv("KRB5RCACHETYPE", "none", 1);
  test::TempDir web;
  test::PeerProcess apache;
  int port = 0;
  ASSERT_TRUE(test::StartNegotiateApache(web, realm.dir().Path("http.keytab"), apache, port, why))
      << why;
  for (const bool right : {true, false}) {
    SCOPED_TRACE(right ? "right password" : "wrong password");
    // A URL's host in capitals is the same host (RFC 3986 section 3.2.2), and the same service.
    const std::string url = std::string(right ? "http://LocalHost:" : "http://localhost:") +
                            std::to_string(port) + "/private/page.txt";
    HttpClient client(std::make_unique<SocketConnection>());
    ASSERT_NO_FATAL_FAILURE(
        LogInToRealm(client, realm, right ? test::kPassword : "not the password"));
    const Status status = client.Get(url);
    if (!right) {
      // The KDC refuses before anything reaches the server.
      EXPECT_EQ(status, Status(952)) << client.last_error_text().view();
      EXPECT_NE(client.last_error_text().view().find("KDC_ERR_PREAUTH_FAILED"),
                std::string_view::npos);
      continue;
    }
    ASSERT_OK(status);
    EXPECT_EQ(client.status_code(), 200) << web.Read("error.log");
    EXPECT_EQ(client.transferred_data(), "behind Negotiate\n");
    EXPECT_TRUE(client.negotiate_is_kerberos());
    EXPECT_NE(client.sent_headers().view().find("Authorization: Negotiate YII"),
              std::string_view::npos);
  }
}

// The embedded Kerberos client's lines join the HTTP client's log, as the client's LogLevel says.
TEST(NegotiateServer, LogsTheKerberosExchangeUnderTheClientsLevel) {
  test::Realm realm;
  std::string why;
  if (!realm.Start(why)) PEER_MISSING(why);
  struct Log : HttpEventListener {
    Status FireLog(int level, std::string_view message, std::string_view type) override {
      if (type == "Kerberos") lines.emplace_back(level, std::string(message));
      return Status::Ok();
    }
    std::vector<std::pair<int, std::string>> lines;
  };
  const auto has = [](const Log& log, int level, const std::string& start) {
    return std::any_of(log.lines.begin(), log.lines.end(), [&](const auto& line) {
      return line.first == level && line.second.starts_with(start);
    });
  };
  for (const int level : {1, 3}) {
    SCOPED_TRACE(level);
    Log log;
    HttpClient client(std::make_unique<SocketConnection>(), &log);
    client.SetLogLevel(level);
    ASSERT_NO_FATAL_FAILURE(LogInToRealm(client, realm, test::kPassword));
    // No web server listens there: the tickets are got before the request fails.
    EXPECT_FALSE(client.Get("http://localhost:1/").ok());

    ASSERT_FALSE(log.lines.empty());
    for (const auto& [line_level, text] : log.lines) {
      EXPECT_TRUE(text.starts_with("[Kerberos] ")) << text;
      EXPECT_LE(line_level, level) << text;
      EXPECT_EQ(text.find(test::kPassword), std::string::npos) << text;
    }
    EXPECT_TRUE(has(log, 1, "[Kerberos] Starting authentication"));
    EXPECT_TRUE(has(log, 1, "[Kerberos] Authentication complete"));
    // The packets, with a dump from level 2 on: an AS-REQ is [APPLICATION 10], tag 6A
    // (RFC 4120 5.4.1), and the KDC first asks for pre-authentication (KRB_ERROR).
    EXPECT_EQ(has(log, 3, "[Kerberos] Direction: 0, Description: KRB_AS_REQ\r\n00000000  6A "),
              level >= 3);
    EXPECT_EQ(has(log, 3, "[Kerberos] Direction: 1, Description: KRB_ERROR\r\n"), level >= 3);
    EXPECT_EQ(has(log, 3, "[Kerberos] Direction: 1, Description: KRB_TGS_REP\r\n"), level >= 3);
    EXPECT_TRUE(has(log, 1, "[Kerberos] Sent KRB_TGS_REQ"));
  }
}

}  // namespace
}  // namespace vellumark
