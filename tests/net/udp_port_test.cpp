/*
 * Exchanges real UDP datagrams with a Python echo process, first unconnected and then connected,
 * and checks error codes, sender and contents. Port overrides FireDataIn to record what arrives,
 * while the test keeps calling Wait and reads the record afterwards. The second test needs no
 * peer, only a timeout that runs out.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "net/errors.h"
#include "net/udp_port.h"
#include "support/peer_process.h"
#include "support/tools.h"

namespace vellumark {
namespace {

class Port : public CUDPPort {
 public:
  Status FireDataIn(std::string_view data, std::string_view host, int port) override {
    datagrams.push_back(std::string(data) + " from " + std::string(host));
    sender_port = port;
    return Status::Ok();
  }
  std::vector<std::string> datagrams;
  int sender_port = 0;
};

TEST(UdpPort, ExchangesDatagramsWithAPeer) {
  test::TempDir dir;
  test::PeerProcess peer;
  std::string why;
  if (!peer.StartPrintingPort(
          {"python3", "-u", std::string(VELLUMARK_SOURCE_DIR) + "/tests/net/socket_peer.py", "udp"},
          dir.path(), why)) {
    PEER_MISSING(why);
  }
  // Each mode gets a fresh Port, so nothing recorded or set in the first round reaches the second.
  for (const bool connected : {false, true}) {
    SCOPED_TRACE(connected);
    Port port;
    port.set_use_connection(connected);
    ASSERT_TRUE(port.SetRemoteHost("localhost").ok());
    EXPECT_EQ(port.GetRemoteHost(), "127.0.0.1");
    EXPECT_EQ(port.Send("early"), error::kNotActive);
    EXPECT_EQ(port.last_error_text(), "The control must be Active for this operation.");
    ASSERT_TRUE(port.SetActive(true).ok());
    EXPECT_NE(port.GetLocalPort(), 0);
    EXPECT_EQ(port.Send("no port"), error::kNoRemotePort);
    ASSERT_TRUE(port.SetActive(false).ok());
    // A connected port takes its remote port before it is active.
    ASSERT_TRUE(port.SetRemotePort(peer.port()).ok());
    ASSERT_TRUE(port.SetActive(true).ok());
    ASSERT_TRUE(port.Send("one").ok()) << port.last_error_text().view();
    ASSERT_TRUE(port.Send(std::string(60000, 'u')).ok());
    EXPECT_TRUE(port.Send("").ok());
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Either the count or the deadline ends the loop, so a lost datagram fails the size check
    // below after about five seconds instead of hanging the test.
    while (port.datagrams.size() < 2 && std::chrono::steady_clock::now() < end) {
      ASSERT_TRUE(port.Wait(20).ok());
    }
    ASSERT_EQ(port.datagrams.size(), 2u);
    EXPECT_EQ(port.datagrams[0], "echo: one from 127.0.0.1");
    EXPECT_EQ(port.datagrams[1].size(), 6u + 60000 + 15);
    EXPECT_EQ(port.sender_port, peer.port());
    if (connected) {
      EXPECT_EQ(port.SetRemotePort(1), error::kCannotChangeRemotePort);
      EXPECT_EQ(port.SetRemoteHost("127.0.0.2"), error::kCannotChangeRemoteHost);
    }
    ASSERT_TRUE(port.SetActive(false).ok());
    EXPECT_FALSE(port.IsActive());
  }
}

TEST(UdpPort, EndsItsWaitAtTheDeadline) {
  Port port;
  ASSERT_TRUE(port.SetActive(true).ok());
  port.set_timeout_ms(100);
  port.RestartTimeouts();
  Status waited;
  // Only a failing status ends this loop, which here is the 100 ms timeout restarted above.
  while ((waited = port.Wait(20)).ok()) {
  }
  EXPECT_EQ(waited, error::kTimedOut);
  EXPECT_EQ(port.last_error_text(), "Timeout.");
  port.Reset();
  EXPECT_FALSE(port.IsActive());
  EXPECT_EQ(port.log_level(), 1);
}

}  // namespace
}  // namespace vellumark
