#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "http/errors.h"
#include "http/http_client.h"
#include "http/socket_connection.h"
#include "support/expect.h"
#include "support/kdc_realm.h"
#include "support/web_peers.h"

namespace vellumark {
namespace {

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
  const std::string url = "http://localhost:" + std::to_string(port) + "/private/page.txt";

  for (const bool right : {true, false}) {
    SCOPED_TRACE(right ? "right password" : "wrong password");
    HttpClient client(std::make_unique<SocketConnection>());
    client.SetAuthScheme(HttpAuthScheme::kNegotiate);
    client.set_use_internal_kerberos(true);
    client.set_kerberos_kdc("127.0.0.1");
    ASSERT_OK(client.kerberos().SetRemotePort(realm.port()));
    client.kerberos().set_timeout_ms(5000);
    client.SetUser("bob@EXAMPLE.COM");
    client.SetPassword(right ? test::kPassword : "not the password");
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

}  // namespace
}  // namespace vellumark
