/*
 * Drives TcpClient over loopback sockets against a Python peer that is started in a mode such as
 * echo, drip or socks4. Client overrides the events and keeps what they report, and WaitFor
 * repeats short waits until the records satisfy a condition. The tests cover line splitting,
 * failed connects, time-outs, local binding, a run loop lent by the host and the SOCKS handshakes.
 * Settings have to be made before Connect, and since the records are not reset, each connection
 * gets a Client of its own.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "net/errors.h"
#include "net/tcp_client.h"
#include "support/peer_process.h"
#include "support/select_host.h"
#include "support/tools.h"

namespace vellumark {
namespace {

/// A TcpClient that keeps what its events tell.
class Client : public TcpClient {
 public:
  Status OnConnected(Status error) override {
    connected = true;
    connect_error = error;
    return Status::Ok();
  }
  Status OnDisconnected(Status error) override {
    disconnected = true;
    disconnect_error = error;
    return Status::Ok();
  }
  Status OnDataReceived(std::string_view data, bool line_end) override {
    // Marks a piece that came without its line end; the mark has nine characters, which a test
    // below cuts off again.
    lines.push_back(std::string(data) + (line_end ? "" : "<partial>"));
    return Status::Ok();
  }
  Status SendFirewallRequest(std::string_view data) override {
    // Logged before the request is passed on. The call to the base class must stay, because that
    // is what sends the bytes to the proxy.
    firewall_log += "> " + test::ToHex(data) + "\n";
    firewall_text += std::string(firewall().LogText(data).view()) + "\n";
    return TcpClient::SendFirewallRequest(data);
  }
  void OnFirewallResponse(std::string_view data) override {
    firewall_log += "< " + test::ToHex(data) + "\n";
  }

  /// Waits until `done` holds, at most five seconds.
  bool WaitFor(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
      // A failed wait ends the loop at once instead of running into the five seconds.
      if (std::chrono::steady_clock::now() > end || !Wait(20).ok()) return false;
    }
    return true;
  }
  bool Connect(const char* host, int port) {
    // True means that the connected event came, even if it brought an error, so callers look at
    // connect_error as well.
    return SetRemoteHost(host).ok() && SetRemotePort(port).ok() && SetConnected(true).ok() &&
           WaitFor([this] { return connected; });
  }
  void SendAll(std::string_view data) {
    while (!data.empty()) {
      size_t written = 0;
      const Status status = SendRaw(data, written);
      // Whatever was taken is dropped before the status is judged, because a write that would
      // block may still have accepted a part. Sending that part again would double bytes in the
      // stream.
      data.remove_prefix(written);
      ASSERT_TRUE(status.ok() || status == error::kWouldBlock);
      if (!data.empty()) {
        // The wait for room is needed only while something is left to send.
        ASSERT_TRUE(WaitFor([this] { return ready_to_send(); }));
      }
    }
  }

  bool connected = false;
  Status connect_error;
  bool disconnected = false;
  Status disconnect_error;
  std::vector<std::string> lines;
  std::string firewall_log;
  /// The same as a log shows it.
  std::string firewall_text;
};

class SocketPeer : public testing::Test {
 protected:
  void Start(test::PeerProcess& peer, const char* mode) {
    std::string why;
    if (!peer.StartPrintingPort(
            {"python3", "-u", std::string(VELLUMARK_SOURCE_DIR) + "/tests/net/socket_peer.py",
             mode},
            dir_.path(), why)) {
      PEER_MISSING(why);
    }
  }
  // Comes before the peer, so that the directory is removed after the process that runs in it has
  // gone.
  test::TempDir dir_;
  test::PeerProcess echo_;
};

TEST_F(SocketPeer, SplitsWhatArrivesIntoLinesAndKeepsALastPartialOne) {
  Start(echo_, "echo");
  Client client;
  ASSERT_TRUE(client.SetEol("\r\n").ok());
  ASSERT_TRUE(client.Connect("127.0.0.1", echo_.port()));
  ASSERT_TRUE(client.connect_error.ok());
  EXPECT_TRUE(client.tcp_connected());
  EXPECT_EQ(client.GetRemoteHost(), "127.0.0.1");

  // More than the socket takes at once, so that the writable wait serves too.
  const std::string big(3 * 1024 * 1024, 'b');
  // The final line asks the peer to say bye and hang up, which is what the wait below depends on.
  client.SendAll("one\r\ntwo\r\n" + big + "\r\nclose\r\n");
  ASSERT_TRUE(client.WaitFor([&] { return client.disconnected; }));
  EXPECT_TRUE(client.disconnect_error.ok());
  ASSERT_GE(client.lines.size(), 4u);
  EXPECT_EQ(client.lines[0], "hello");
  EXPECT_EQ(client.lines[1], "one");
  EXPECT_EQ(client.lines[2], "two");
  // The long line comes in pieces of the buffer's 2048 bytes, then its end.
  std::string joined;
  // The pieces of the long line begin after "hello", "one" and "two".
  size_t at = 3;
  for (; at < client.lines.size() && client.lines[at].ends_with("<partial>"); ++at) {
    joined += client.lines[at].substr(0, client.lines[at].size() - 9);
  }
  // The loop may also stop because the lines ran out; without this check the next access could go
  // past the end.
  ASSERT_LT(at, client.lines.size());
  // The piece that carries the line end may be empty, as 3 * 1024 * 1024 is exactly 1536 times
  // 2048.
  joined += client.lines[at];
  EXPECT_EQ(joined.size(), big.size());
  // Compared as a truth value, so that a failure does not print megabytes of text.
  EXPECT_TRUE(joined == big);
  // "bye" has no line end; it is handed over as a partial line when the connection closes.
  EXPECT_EQ(client.lines.back(), "bye<partial>");
  EXPECT_FALSE(client.tcp_connected());
}

TEST_F(SocketPeer, ReportsARefusedConnectionAndAnUnknownHost) {
  Client client;
  // Nothing listens on the port. The refusal arrives with the connected event, so Connect is true
  // and the error is found in connect_error.
  ASSERT_TRUE(client.Connect("127.0.0.1", test::FreePort()));
  EXPECT_EQ(client.connect_error, Status(ECONNREFUSED));
  EXPECT_TRUE(client.last_error_text().StartsWith(Concat('[', ECONNREFUSED, "] ")));

  Client unknown;
  ASSERT_TRUE(unknown.SetRemoteHost("no-such-host.invalid").ok());
  ASSERT_TRUE(unknown.SetRemotePort(80).ok());
  // The .invalid domain is reserved and does not resolve. This failure is returned by the call
  // itself, without waiting for an event.
  EXPECT_EQ(unknown.SetConnected(true), error::kHostNotFound);
  // The setter takes 0, and the connect refuses it. The host is still the unknown one, so the
  // answer also shows that the port is checked before the name is looked up.
  EXPECT_EQ(unknown.SetRemotePort(0).ok(), true);
  EXPECT_EQ(unknown.SetConnected(true), error::kNoRemotePort);
}

TEST_F(SocketPeer, WaitsEndByDeadlineOrInterrupt) {
  Start(echo_, "echo");
  Client client;
  client.set_timeout_ms(150);
  ASSERT_TRUE(client.Connect("127.0.0.1", echo_.port()));
  Status waited;
  const auto begin = std::chrono::steady_clock::now();
  // Goes on until a wait fails. The peer falls silent after its greeting, so the idle deadline of
  // 150 ms has to end it.
  while ((waited = client.Wait(20)).ok()) {
  }
  EXPECT_EQ(waited, error::kTimedOut);
  EXPECT_EQ(client.last_error_text(), "Timeout.");
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(2));

  // Zero switches the deadline off, and the restart does away with the one that has just run out,
  // so that the next failure can come from the interrupt alone.
  client.set_timeout_ms(0);
  client.RestartTimeouts();
  ASSERT_TRUE(client.Interrupt().ok());
  // An interrupt gives the same status as a time-out; the text and interrupted() tell them apart.
  EXPECT_EQ(client.Wait(20), error::kTimedOut);
  EXPECT_EQ(client.last_error_text(), "Interrupted.");
  EXPECT_TRUE(client.interrupted());
  EXPECT_TRUE(client.Wait(0).ok());
}

TEST_F(SocketPeer, HoldsAnAbsoluteTimeoutWhileBytesKeepComing) {
  test::PeerProcess drip;
  Start(drip, "drip");
  for (const bool absolute : {false, true}) {
    SCOPED_TRACE(absolute);
    Client client;
    // The unit has to be chosen first, otherwise the 600 of the next line would count as seconds.
    ASSERT_TRUE(client.DoConfig("TimeoutInMilliseconds=true").ok());
    ASSERT_TRUE(client.DoConfig("Timeout=600").ok());
    ASSERT_TRUE(client.DoConfig(absolute ? "AbsoluteTimeout=true" : "AbsoluteTimeout=false").ok());
    // A name without a value is a query. The answer is spelled "True" or "False", whatever the
    // case in which it was set.
    ASSERT_TRUE(client.DoConfig("AbsoluteTimeout").ok());
    EXPECT_EQ(client.config_answer(), absolute ? "True" : "False");
    const auto begin = std::chrono::steady_clock::now();
    ASSERT_TRUE(client.Connect("127.0.0.1", drip.port()));
    // A byte each 0.2 s: the idle deadline never comes, the absolute one at 0.6 s.
    Status waited;
    // The clock is asked first, so in the idle round the loop ends at 1.5 s with the last wait
    // still good.
    while (std::chrono::steady_clock::now() - begin < std::chrono::milliseconds(1500) &&
           (waited = client.Wait(20)).ok()) {
    }
    const auto elapsed = std::chrono::steady_clock::now() - begin;
    // Proves that bytes did keep coming; with a silent peer the two rounds would not differ.
    EXPECT_GT(client.lines.size(), 2u);
    if (absolute) {
      EXPECT_EQ(waited, error::kTimedOut);
      EXPECT_EQ(client.last_error_text(), "Timeout.");
      EXPECT_GE(elapsed, std::chrono::milliseconds(600));
      // Well short of the loop's own 1.5 s, so it was the deadline that ended the round.
      EXPECT_LT(elapsed, std::chrono::milliseconds(1000));
    } else {
      EXPECT_TRUE(waited.ok());
    }
  }
}

TEST_F(SocketPeer, BindsToTheLocalAddressAndPortOfItsSettings) {
  Start(echo_, "peer");
  const int local_port = test::FreePort();
  Client client;
  ASSERT_TRUE(client.DoConfig("LocalHost=127.0.0.1").ok());
  ASSERT_TRUE(client.DoConfig(Concat("LocalPort=", local_port)).ok());
  ASSERT_TRUE(client.SetEol("\r\n").ok());
  ASSERT_TRUE(client.Connect("127.0.0.1", echo_.port()));
  ASSERT_TRUE(client.connect_error.ok()) << client.last_error_text().view();
  ASSERT_TRUE(client.WaitFor([&] { return !client.lines.empty(); }));
  // The peer reports the address and port it sees the client come from, so this checks the real
  // binding and not just the stored setting.
  EXPECT_EQ(client.lines[0], "from 127.0.0.1 " + std::to_string(local_port));
  client.CloseSocket();

  // A local address of another family cannot be bound, and says so.
  Client v6;
  ASSERT_TRUE(v6.DoConfig("LocalHost=::1").ok());
  ASSERT_TRUE(v6.SetRemoteHost("127.0.0.1").ok());
  ASSERT_TRUE(v6.SetRemotePort(echo_.port()).ok());
  // Binding fails within the call, before there is a connect whose event could be awaited.
  EXPECT_FALSE(v6.SetConnected(true).ok());
  EXPECT_FALSE(v6.last_error_text().empty());
}

TEST(TcpClientSettings, CountTheTimeoutInSecondsOrMilliseconds) {
  Client client;
  ASSERT_TRUE(client.DoConfig("Timeout=7").ok());
  EXPECT_EQ(client.connection_settings().timeout_ms, 7000);
  EXPECT_EQ(client.timeout_ms(), 7000);
  ASSERT_TRUE(client.DoConfig("TimeoutInMilliseconds=True").ok());
  // Changing the unit does not rescale what is stored: the 7 seconds stay 7000 ms, and only later
  // values are read in the new unit.
  EXPECT_EQ(client.connection_settings().timeout_ms, 7000);
  ASSERT_TRUE(client.DoConfig("Timeout=250").ok());
  EXPECT_EQ(client.timeout_ms(), 250);
  ASSERT_TRUE(client.DoConfig("Timeout").ok());
  // The answer is in the unit in force, so 250 and not a fraction of a second.
  EXPECT_EQ(client.config_answer(), "250");
  ASSERT_TRUE(client.DoConfig("TimeoutInMilliseconds=False").ok());
  // Beyond what an int of milliseconds holds: read as 0 it would wait for ever, so it is refused
  // and the time-out stays.
  EXPECT_EQ(client.DoConfig("Timeout=4000000"), error::kInvalidParameter);
  // 4000000 seconds are 4000000000 ms, above the 2147483647 that an int of 32 bits holds. The
  // value kept is the 250 ms from before the unit went back to seconds.
  EXPECT_EQ(client.timeout_ms(), 250);
  ASSERT_TRUE(client.DoConfig("Timeout=-1").ok());
  // A negative value is accepted and scaled like the others, from -1 to -1000.
  EXPECT_EQ(client.connection_settings().timeout_ms, -1000);
  ASSERT_TRUE(client.DoConfig("UseIPv6=1").ok());
  EXPECT_EQ(client.connection_settings().use_ipv6, 1);
}

TEST_F(SocketPeer, WaitsInTheHostsRunLoopWhenOffered) {
  Start(echo_, "echo");
  test::SelectHost host;
  Client client;
  // Offered before the connect, so that the wait for the connect already goes through the host, as
  // the first mask shows.
  client.UseSocketHost(&host);
  ASSERT_TRUE(client.SetEol("\r\n").ok());
  ASSERT_TRUE(client.Connect("127.0.0.1", echo_.port()));
  ASSERT_TRUE(client.WaitFor([&] { return !client.lines.empty(); }));
  EXPECT_EQ(client.lines[0], "hello");
  ASSERT_FALSE(host.masks.empty());
  EXPECT_EQ(host.masks.front(), 16);  // the connect under way
  EXPECT_EQ(host.masks.back(), 1);    // then readability
  EXPECT_GT(host.runs, 0);
  ASSERT_TRUE(client.SetConnected(false).ok());
  // One stop for the whole connection, however many runs came before it.
  EXPECT_EQ(host.stops, 1);
}

TEST_F(SocketPeer, ConnectsThroughSocks4And4a) {
  test::PeerProcess proxy;
  Start(proxy, "socks4");
  // The greeting is the peer's report of what the request held: user, then host and port. Two
  // blanks after DEST mean that the user was empty.
  const struct {
    FirewallType type;
    const char* host;
    const char* user;
    const char* greeting;
  } kCases[] = {
      {FirewallType::kSocks4, "127.0.0.1", "alice", "DEST alice 127.0.0.1:4433"},
      // SOCKS 4 carries an address alone: the client resolves the name.
      {FirewallType::kSocks4, "localhost", "", "DEST  127.0.0.1:4433"},
      {FirewallType::kSocks4a, "target.example", "", "DEST  target.example:4433"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.host);
    Client client;
    ASSERT_TRUE(client.SetEol("\r\n").ok());
    client.firewall().SetType(c.type);
    // Setting the type alone brings in the usual SOCKS port. This has to be checked before SetPort
    // replaces it.
    EXPECT_EQ(client.firewall().port(), 1080);
    client.firewall().SetHost("127.0.0.1");
    client.firewall().SetPort(proxy.port());
    client.firewall().SetUser(c.user);
    ASSERT_TRUE(client.Connect(c.host, 4433));
    ASSERT_TRUE(client.connect_error.ok()) << client.last_error_text().view();
    client.SendAll("through\r\n");
    ASSERT_TRUE(client.WaitFor([&] { return client.lines.size() >= 2; }));
    EXPECT_EQ(client.lines[0], c.greeting);
    EXPECT_EQ(client.lines[1], "through");
    // The SOCKS 4 request (version 4, CONNECT, port 4433), and the grant (90) before the target.
    EXPECT_TRUE(client.firewall_log.starts_with("> 04011151")) << client.firewall_log;
    // In the log's hex the port 4433 is 1151 and the grant 90 is 5a. The search starts at the line
    // break, so it finds the beginning of an answer.
    EXPECT_NE(client.firewall_log.find("\n< 005a"), std::string::npos) << client.firewall_log;
  }

  // A refusal, and SOCKS 4 with a name that does not resolve.
  Client refused;
  refused.firewall().SetType(FirewallType::kSocks4);
  refused.firewall().SetHost("127.0.0.1");
  refused.firewall().SetPort(proxy.port());
  // The peer refuses this user name with code 91, which the error text repeats.
  refused.firewall().SetUser("deny");
  ASSERT_TRUE(refused.Connect("127.0.0.1", 4433));
  EXPECT_EQ(refused.connect_error, error::kTunnelRefused);
  EXPECT_EQ(refused.last_error_text(), "SOCKS 4 request refused (91).");
  EXPECT_FALSE(refused.tcp_connected());

  Client named;
  named.firewall().SetType(FirewallType::kSocks4);
  named.firewall().SetHost("127.0.0.1");
  named.firewall().SetPort(proxy.port());
  EXPECT_FALSE(named.Connect("target.invalid", 4433));
  EXPECT_TRUE(named.last_error_text().StartsWith(
      "SOCKS 4 needs an IPv4 address for target.invalid: Could not resolve host name"))
      << named.last_error_text().view();
}

TEST_F(SocketPeer, SignsInToASocks5ProxyWithUserAndPassword) {
  test::PeerProcess proxy;
  Start(proxy, "socks5");
  const struct {
    const char* password;
    Status result;
  } kCases[] = {{"secret", Status::Ok()}, {"wrong", error::kTunnelRefused}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.password);
    Client client;
    ASSERT_TRUE(client.SetEol("\r\n").ok());
    client.firewall().SetType(FirewallType::kSocks5);
    client.firewall().SetHost("127.0.0.1");
    client.firewall().SetPort(proxy.port());
    client.firewall().SetUser("alice");
    client.firewall().SetPassword(c.password);
    ASSERT_TRUE(client.Connect("target.example", 443));
    EXPECT_EQ(client.connect_error, c.result);
    // A refused login also comes with the connected event; there is no tunnel to send through
    // after it, so the round ends here.
    if (!c.result.ok()) {
      EXPECT_EQ(client.last_error_text(), "The SOCKS 5 proxy refused the user name or password.");
      continue;
    }
    client.SendAll("signed in\r\n");
    ASSERT_TRUE(client.WaitFor([&] { return client.lines.size() >= 2; }));
    // The target's name reaches the proxy as it was given, so the client has not tried to resolve
    // it.
    EXPECT_EQ(client.lines[0], "DEST alice target.example:443");
    EXPECT_EQ(client.lines[1], "signed in");
    // The RFC 1929 login as logged: version 1, the user after its length, the password masked.
    EXPECT_NE(client.firewall_text.find("0x010x05alice0x06******\n"), std::string::npos)
        << client.firewall_text;
    // In the logged form 0x05 precedes the five letters of alice and 0x06 the password. Its length
    // may show, its text may not.
    EXPECT_EQ(client.firewall_text.find("secret"), std::string::npos);
  }
}

TEST(FirewallTunnel, BypassesTheProxyForItsExceptions) {
  FirewallTunnel tunnel;
  tunnel.SetExceptions(
      "intranet.example; *.Corp.example ,10.0.0.1:8080, <local>, https://pay.example");
  const struct {
    const char* host;
    int port;
    const char* scheme;
    bool bypass;
  } kCases[] = {
      {"INTRANET.example", 80, "http", true}, {"a.b.corp.example", 443, "https", true},
      {"corp.example", 80, "http", false},    {"xcorp.example", 80, "http", false},
      {"10.0.0.1", 8080, "http", true},       {"10.0.0.1", 80, "http", false},
      {"printer", 80, "http", true},          {"pay.example", 443, "https", true},
      {"pay.example", 80, "http", false},     {"www.example", 80, "http", false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(tunnel.ProxyBypass(c.host, c.port, c.scheme), c.bypass) << c.host << ':' << c.port;
  }
}

}  // namespace
}  // namespace vellumark
