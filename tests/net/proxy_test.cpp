/*
 * Sends one line to an echo peer through real proxies, squid for HTTP CONNECT and a SOCKS 5
 * server, and expects it back. The fixture starts the peer, a test starts its proxy on a free
 * port, and Client::Through connects by way of it and waits for two lines. The same call returns
 * the connect's error when the proxy refuses, so success and refusal are checked through one path.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>

#include "net/errors.h"
#include "net/tcp_client.h"
#include "support/peer_process.h"
#include "support/tools.h"
#include "support/web_peers.h"

namespace vellumark {
namespace {

/// A TcpClient that keeps its lines and the end of its connect.
class Client : public TcpClient {
 public:
  // The peer ends its lines with CR LF, and the checks compare them without it.
  Client() { SetEol("\r\n").Ignore(); }
  Status OnConnected(Status error) override {
    connected = true;
    connect_error = error;
    return Status::Ok();
  }
  Status OnDataReceived(std::string_view data, bool) override {
    lines.emplace_back(data);
    return Status::Ok();
  }
  // Asks again after each short wait, and gives up after five seconds or when a wait fails.
  bool WaitFor(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end || !Wait(20).ok()) return false;
    }
    return true;
  }
  /// Connects to 127.0.0.1:`port` through the proxy, and says hello.
  Status Through(FirewallType type, int proxy_port, const std::string& host, int port) {
    // The proxy must be set before SetConnected starts the connect. The connected flag is not
    // reset, so a Client serves for one call.
    firewall().SetType(type);
    firewall().SetHost("127.0.0.1");
    firewall().SetPort(proxy_port);
    if (!SetRemoteHost(host).ok() || !SetRemotePort(port).ok() || !SetConnected(true).ok() ||
        !WaitFor([this] { return connected; })) {
      return error::kFailed;
    }
    // The proxy's verdict is passed on as it came; kFailed is kept for trouble on this side, so a
    // test can tell the two apart.
    if (!connect_error.ok()) return connect_error;
    size_t written = 0;
    if (!SendRaw("through the proxy\r\n", written).ok()) return error::kFailed;
    // Two lines are due: the peer's greeting and the echo.
    return WaitFor([this] { return lines.size() >= 2; }) ? Status::Ok() : error::kFailed;
  }

  bool connected = false;
  Status connect_error;
  std::vector<std::string> lines;
};

class Proxies : public testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!echo_.StartPrintingPort(
            {"python3", "-u", std::string(VELLUMARK_SOURCE_DIR) + "/tests/net/socket_peer.py",
             "echo"},
            dir_.path(), why)) {
      PEER_MISSING(why);
    }
  }
  void ExpectEchoed(const Client& client) {
    ASSERT_GE(client.lines.size(), 2u);
    EXPECT_EQ(client.lines[0], "hello");
    EXPECT_EQ(client.lines[1], "through the proxy");
  }

  // Declared ahead of the processes and so destroyed after them, since they were started in it.
  test::TempDir dir_;
  test::PeerProcess echo_;
  test::PeerProcess proxy_;
};

TEST_F(Proxies, TunnelThroughAnHttpConnectProxy) {
  // squid often lies in /usr/sbin, which an ordinary user's PATH may lack.
  if (!test::HaveProgram("squid") && !std::ifstream("/usr/sbin/squid")) {
    PEER_MISSING("squid is not installed");
  }
  const int port = test::FreePort();
  const int refused_port = test::FreePort();
  // The deny rule stands before "allow all" because squid takes the first rule that matches. No
  // pid file or log is written, and a shutdown time of zero lets the test end without a delay.
  dir_.Write("squid.conf", "http_port 127.0.0.1:" + std::to_string(port) + "\nacl refused port " +
                               std::to_string(refused_port) +
                               "\nhttp_access deny refused\nhttp_access allow all\ncache deny all\n"
                               "pid_filename none\naccess_log none\ncache_log /dev/null\n"
                               "shutdown_lifetime 0 seconds\n");
  std::string why;
  if (!test::StartSquid(proxy_, dir_.path(), dir_.Path("squid.conf"), port, why)) {
    PEER_MISSING(why);
  }
  Client client;
  client.firewall().SetUserAgent("vellumark-test");
  ASSERT_TRUE(client.Through(FirewallType::kTunnel, port, "127.0.0.1", echo_.port()).ok())
      << client.last_error_text().view();
  ExpectEchoed(client);

  Client refused;
  EXPECT_EQ(refused.Through(FirewallType::kTunnel, port, "127.0.0.1", refused_port),
            error::kTunnelRefused);
  // The text quotes the status line of the proxy. The 403 shows that squid's rule turned the
  // request down, not a failed connect to the port.
  EXPECT_EQ(refused.last_error_text(), "Firewall Error: HTTP/1.1 403 Forbidden");
  EXPECT_FALSE(refused.tcp_connected());
}

TEST_F(Proxies, TunnelThroughASocks5Proxy) {
  const int port = test::FreePort();
  // Handed to the server for its ruleset, if it has one, and left without a listener in either
  // case.
  const int blocked_port = test::FreePort();
  test::Socks5Server socks;
  std::string why;
  if (!socks.Start(proxy_, dir_, port, blocked_port, why)) PEER_MISSING(why);
  // By address, and by a name that the proxy resolves.
  for (const char* host : {"127.0.0.1", "localhost"}) {
    SCOPED_TRACE(host);
    Client client;
    ASSERT_TRUE(client.Through(FirewallType::kSocks5, port, host, echo_.port()).ok())
        << client.last_error_text().view();
    ExpectEchoed(client);
  }

  // A request that the proxy refuses: by its ruleset where it has one, else because nothing
  // listens on the port.
  Client blocked;
  EXPECT_EQ(blocked.Through(FirewallType::kSocks5, port, "127.0.0.1", blocked_port),
            error::kTunnelRefused);
  EXPECT_EQ(blocked.last_error_text(),
            socks.has_rules ? "SOCKS 5 request refused: connection not allowed by ruleset."
                            : "SOCKS 5 request refused: Connection refused.")
      << socks.name;

  // A proxy that asks for a user and password when none was given.
  Client no_credentials;
  // This proxy let the clients above in without a login, so having a user name set must not get in
  // the way.
  no_credentials.firewall().SetUser("someone");
  EXPECT_TRUE(no_credentials.Through(FirewallType::kSocks5, port, "127.0.0.1", echo_.port()).ok());
}

}  // namespace
}  // namespace vellumark
