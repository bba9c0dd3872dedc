#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "http/http_client.h"
#include "http/socket_connection.h"
#include "net/errors.h"
#include "support/expect.h"
#include "support/peer_process.h"
#include "support/pki.h"

namespace vellumark {
namespace {

constexpr const char* kHost = "v6only.vellumark.test";
constexpr const char* kBoth = "dual.vellumark.test";

/// Lays `hosts` over /etc/hosts for this process alone: a bind mount in a mount namespace of its
/// own, which ends with the process. The empty text on success, else why it cannot be made.
std::string MountHosts(const std::string& hosts) {
  if (geteuid() != 0) return "a mount namespace needs root here";
  if (unshare(CLONE_NEWNS) != 0) return "the kernel refuses a mount namespace";
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    return "/etc/hosts cannot be replaced in the mount namespace";
  }
  // A test before this one in the process may have laid its own file there; the namespace is
  // private now, so this reaches no other.
  umount2("/etc/hosts", MNT_DETACH);
  if (mount(hosts.c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr) != 0) {
    return "/etc/hosts cannot be replaced in the mount namespace";
  }
  return {};
}

/// Issues the certificate "server" of `pki` for `host` under a root of its own, and lays over
/// /etc/hosts the system's names and `host` at `addresses`, in their order. The empty text on
/// success, else why the names cannot be laid.
std::string IssueAndNameServer(test::Pki& pki, const std::string& host,
                               const std::vector<std::string>& addresses) {
  pki.IssueCa("root");
  pki.Issue("server",
            {.key = test::KeyKind::kP256,
             .issuer = "root",
             .extensions = "subjectAltName=DNS:" + host + "\nextendedKeyUsage=serverAuth\n"});
  std::stringstream hosts;
  hosts << std::ifstream("/etc/hosts").rdbuf() << "\n";
  for (const std::string& address : addresses) hosts << address << " " << host << "\n";
  pki.Write("hosts", hosts.str());
  return MountHosts(pki.Path("hosts"));
}

TEST(Ipv6ByName, ReachesAServerOnlyOnTheIpv6LoopbackWhenAsked) {
  if (!test::HaveProgram("openssl")) PEER_MISSING("openssl is needed");
  test::Pki pki;
  // One name that only ::1 answers to.
  if (const std::string why = IssueAndNameServer(pki, kHost, {"::1"}); !why.empty())
    PEER_MISSING(why);

  test::PeerProcess server;
  const int port = test::FreePort();
  std::string why;
  ASSERT_TRUE(server.StartAwaiting(
      {"openssl", "s_server", "-6", "-accept", "[::1]:" + std::to_string(port), "-cert",
       pki.Path("server.pem"), "-key", pki.Path("server.key"), "-www"},
      pki.path(), port, "ACCEPT", why))
      << why;
  const std::string url = std::string("https://") + kHost + ":" + std::to_string(port) + "/";
  const struct {
    int use_ipv6;
    bool reached;
  } kCases[] = {{0, false}, {1, true}, {2, true}, {3, false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.use_ipv6);
    auto connection = std::make_unique<SocketConnection>();
    connection->tls_settings().server_ca_certs = pki.Path("root.pem");
    HttpClient client(std::move(connection));
    ASSERT_OK(client.DoConfig("UseIPv6=" + std::to_string(c.use_ipv6)));
    ASSERT_OK(client.DoConfig("Timeout=5"));
    const Status status = client.Get(url);
    if (c.reached) {
      ASSERT_OK(status) << client.last_error_text().view();
      EXPECT_EQ(client.status_code(), 200);
      EXPECT_NE(client.transferred_data().view().find("</HTML>"), std::string_view::npos);
    } else {
      // Only an IPv4 address is asked for. The name has none; glibc answers with 127.0.0.1 for
      // ::1, where nothing listens, and another resolver with none at all.
      EXPECT_TRUE(status == Status(111) || status == error::kHostNotFound) << status.code();
      EXPECT_EQ(client.status_code(), 0);
    }
  }
}

// A name with an IPv6 and an IPv4 address, served on 127.0.0.1 alone: the refusal that ::1 gives
// a non-blocking connect, which comes after the connect has started, leads to the next address
// within the one time-out. The twin listens on ::1 alone.
TEST(Ipv6ByName, TriesEachAddressOfTheNameInTurn) {
  test::Pki pki;
  if (const std::string why = IssueAndNameServer(pki, kBoth, {"::1", "127.0.0.1"}); !why.empty()) {
    PEER_MISSING(why);
  }
  for (const char* listen : {"127.0.0.1", "[::1]"}) {
    SCOPED_TRACE(listen);
    test::PeerProcess server;
    const int port = test::FreePort();
    std::string why;
    ASSERT_TRUE(
        server.StartAwaiting({"openssl", "s_server", listen[0] == '[' ? "-6" : "-4", "-accept",
                              std::string(listen) + ":" + std::to_string(port), "-cert",
                              pki.Path("server.pem"), "-key", pki.Path("server.key"), "-www"},
                             pki.path(), port, "ACCEPT", why))
        << why;
    auto connection = std::make_unique<SocketConnection>();
    connection->tls_settings().server_ca_certs = pki.Path("root.pem");
    HttpClient client(std::move(connection));
    ASSERT_OK(client.DoConfig("UseIPv6=1"));
    ASSERT_OK(client.DoConfig("Timeout=5"));
    ASSERT_OK(client.Get(std::string("https://") + kBoth + ":" + std::to_string(port) + "/"))
        << client.last_error_text().view();
    EXPECT_EQ(client.status_code(), 200);
    server.Stop();
    // Neither address answers now: the last refusal is the error.
    EXPECT_EQ(client.Get(std::string("https://") + kBoth + ":" + std::to_string(port) + "/"),
              Status(111));
  }
}

}  // namespace
}  // namespace vellumark
