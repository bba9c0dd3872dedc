// The handshake readers of both roles against peers on 127.0.0.1 that send malformed messages:
// every length must end where it says and every message where its last field does (RFC 8446
// sections 4 and 6.2, RFC 5246 section 7.4.1.2), and a Certificate message's every entry must be a
// certificate. Then the KeyUpdates of a peer that floods them, counted with the records that carry
// nothing.

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "support/certificates.h"
#include "support/expect.h"
#include "support/peer_process.h"
#include "support/tls_socket_owner.h"
#include "support/tools.h"
#include "tls/handshake/client_handshake.h"
#include "tls/handshake/server_handshake.h"
#include "tls/tls_engine.h"

namespace vellumark {
namespace {

std::string U16(size_t value) {
  return {static_cast<char>(value >> 8 & 0xFF), static_cast<char>(value & 0xFF)};
}

std::string U24(size_t value) { return static_cast<char>(value >> 16 & 0xFF) + U16(value); }

std::string Extension(int type, const std::string& body) {
  return U16(static_cast<size_t>(type)) + U16(body.size()) + body;
}

class StrictReaders : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    pki_ = std::make_unique<test::Pki>();
    pki_->Issue("server", {.key = test::KeyKind::kRsa, .subject = "/CN=localhost"});
  }
  static void TearDownTestSuite() { pki_.reset(); }

  /// Our TLS 1.3 client against hostile_tls13_server.py in `mode`: what the server saw come back.
  static std::string AgainstServer(const std::string& mode, std::string& failure) {
    const int port = test::FreePort();
    test::CommandResult peer;
    std::thread server([&] {
      peer = pki_->Try("timeout 15 python3 " VELLUMARK_SOURCE_DIR
                       "/tests/tls/handshake/hostile_tls13_server.py server.pem server.key " +
                       std::to_string(port) + " " + mode);
    });
    const int fd = test::ConnectLoopback(port);
    if (fd < 0) {
      server.join();
      ADD_FAILURE() << "the server did not listen: " << peer.err;
      return "";
    }
    test::SocketTlsOwner owner(fd);
    TlsEngine engine;
    engine.LoadSettings(&owner, TlsRole::kClient);
    engine.SetHostName("localhost");
    engine.own_settings().enabled_protocols = 0x3000;
    engine.settings().accepted_server_certificate = ByteString(pki_->Der("server"));
    engine.SetHandshake(std::make_unique<ClientHandshake>(engine));
    test::FetchOverTls(engine, owner, fd, "").Ignore();
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
    server.join();
    failure = owner.failure;
    EXPECT_EQ(peer.err, "");
    return peer.out;
  }

  /// A ClientHello record of TLS 1.2 and 1.3, with each extension body as `bodies` has it unless
  /// left empty there, and `tail` behind the extension block.
  struct Hello {
    std::string server_name = Extension(0, U16(12) + '\0' + U16(9) + "localhost");
    std::string groups = Extension(10, U16(4) + U16(29) + U16(23));
    std::string schemes = Extension(13, U16(6) + U16(0x0804) + U16(0x0403) + U16(0x0401));
    std::string versions = Extension(43, "\x04" + U16(0x0304) + U16(0x0303));
    std::string key_share = Extension(51, U16(36) + U16(29) + U16(32) + std::string(32, '\x09'));
    std::string tail;

    std::string Record() const {
      const std::string extensions = server_name + groups + schemes + versions + key_share;
      std::string body = U16(0x0303) + std::string(32, 'r') + '\x20' + std::string(32, 's') +
                         U16(4) + U16(0x1301) + U16(0xC02F) + '\x01' + '\0' +
                         U16(extensions.size()) + extensions + tail;
      const std::string message = '\x01' + U24(body.size()) + body;
      return "\x16\x03\x01" + U16(message.size()) + message;
    }
  };

  /// Sends `hello` to our server, which speaks the versions of `protocols`, and gives back the
  /// first record it answered with, or nothing when it closed without one.
  static std::string ServerAnswer(const Hello& hello, int protocols) {
    test::LoopbackListener listener;
    Status status;
    std::thread server([&] {
      const int fd = listener.AcceptOne();
      if (fd < 0) return;
      test::SocketTlsOwner owner(fd);
      TlsEngine engine;
      engine.LoadSettings(&owner, TlsRole::kServer);
      engine.own_settings().enabled_protocols = protocols;
      engine.own_certificate() = test::PrivateCertificate(*pki_, "server");
      engine.SetHandshake(CreateServerHandshake(engine));
      status = engine.StartHandshake();
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      while (status.ok() && std::chrono::steady_clock::now() < deadline &&
             test::FeedFromSocket(engine, fd, 100, status)) {
      }
      ::shutdown(fd, SHUT_RDWR);
      ::close(fd);
    });
    const int fd = test::ConnectLoopback(listener.port());
    std::string answer;
    if (fd >= 0) {
      const std::string record = hello.Record();
      EXPECT_EQ(::send(fd, record.data(), record.size(), 0), static_cast<ssize_t>(record.size()));
      char buffer[5];
      pollfd readable{fd, POLLIN, 0};
      if (::poll(&readable, 1, 5000) == 1 && ::recv(fd, buffer, 5, MSG_WAITALL) == 5) {
        answer.assign(buffer, 5);
        std::string body(static_cast<uint8_t>(buffer[3]) << 8 | static_cast<uint8_t>(buffer[4]),
                         '\0');
        if (::recv(fd, body.data(), body.size(), MSG_WAITALL) > 0) answer += body;
      }
      ::close(fd);
    }
    server.join();
    return answer;
  }

  static inline std::unique_ptr<test::Pki> pki_;
};

TEST_F(StrictReaders, ClientAnswersEachMalformedServerMessageWithTheAlertItsRfcNames) {
  const struct {
    const char* mode;
    const char* answer;
  } kCases[] = {
      // The server of the test is sound: our client takes its whole flight.
      {"good", "finished\n"},
      {"sh-extension-past", "alert 50\n"},
      {"sh-version-byte", "alert 50\n"},
      {"certificate-junk-last", "alert 42\n"},
      {"certificate-junk-middle", "alert 42\n"},
      {"certificate-entry-past", "alert 50\n"},
      {"verify-past", "alert 50\n"},
      {"verify-two-after", "alert 50\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.mode);
    std::string failure;
    EXPECT_EQ(AgainstServer(c.mode, failure), c.answer) << failure;
  }
}

TEST_F(StrictReaders, ServerAnswersEachMalformedClientHelloWithDecodeError) {
  const std::string share = U16(29) + U16(32) + std::string(32, '\x09');
  const struct {
    const char* name;
    std::function<void(Hello&)> change;
  } kCases[] = {
      {"a byte after supported_versions",
       [](Hello& h) { h.versions = Extension(43, "\x04" + U16(0x0304) + U16(0x0303) + '\0'); }},
      {"an odd signature_algorithms length",
       [](Hello& h) { h.schemes = Extension(13, U16(3) + U16(0x0804) + '\x04'); }},
      {"a key_share list length past the end",
       [&](Hello& h) { h.key_share = Extension(51, U16(share.size() + 1) + share); }},
      {"a server_name list length past the end",
       [](Hello& h) { h.server_name = Extension(0, U16(13) + '\0' + U16(9) + "localhost"); }},
      {"a host name past its list",
       [](Hello& h) { h.server_name = Extension(0, U16(12) + '\0' + U16(10) + "localhost"); }},
      {"3 bytes after the extensions", [](Hello& h) { h.tail = std::string(3, '\0'); }},
  };
  const std::string decode_error = "\x15\x03\x03" + U16(2) + "\x02\x32";
  for (const int protocols : {0x3C00, 0x0C00}) {
    SCOPED_TRACE(protocols == 0x0C00 ? "TLS 1.2 server" : "TLS 1.3 server");
    // The hello as it stands gets a ServerHello.
    const std::string good = ServerAnswer(Hello(), protocols);
    ASSERT_GE(good.size(), 6u);
    EXPECT_EQ(good[0], '\x16');
    EXPECT_EQ(good[5], '\x02');
    for (const auto& c : kCases) {
      SCOPED_TRACE(c.name);
      Hello hello;
      c.change(hello);
      const std::string answer = ServerAnswer(hello, protocols);
      // The alert's record carries the version of the hello's legacy field, 0x0303, or the
      // server's; only its content is judged.
      ASSERT_EQ(answer.size(), decode_error.size()) << test::ToHex(answer);
      EXPECT_EQ(answer[0], '\x15');
      EXPECT_EQ(answer.substr(5), "\x02\x32") << test::ToHex(answer);
    }
  }
}

/// Two engines of ours on either end of a loopback connection; `flooder` floods `victim`.
struct LoopbackPair {
  LoopbackPair(const test::Pki& pki, bool client_floods)
      : client_fd(-1), server_fd(-1), client_owner(-1), server_owner(-1) {
    test::LoopbackListener listener;
    client_fd = test::ConnectLoopback(listener.port());
    server_fd = listener.AcceptOne();
    client_owner = test::SocketTlsOwner(client_fd);
    server_owner = test::SocketTlsOwner(server_fd);
    client.LoadSettings(&client_owner, TlsRole::kClient);
    client.SetHostName("localhost");
    client.own_settings().enabled_protocols = 0x3000;
    client.settings().accepted_server_certificate = ByteString(pki.Der("server"));
    client.SetHandshake(std::make_unique<ClientHandshake>(client));
    server.LoadSettings(&server_owner, TlsRole::kServer);
    server.own_settings().enabled_protocols = 0x3000;
    server.own_certificate() = test::PrivateCertificate(pki, "server");
    server.SetHandshake(CreateServerHandshake(server));
    EXPECT_OK(server.StartHandshake());
    EXPECT_OK(client.StartHandshake());
    Pump();
    EXPECT_EQ(client.state(), kTlsEstablished) << client_owner.failure;
    EXPECT_EQ(server.state(), kTlsEstablished) << server_owner.failure;
    flooder = client_floods ? &client : &server;
    victim = client_floods ? &server : &client;
    victim_owner = client_floods ? &server_owner : &client_owner;
    flooder_owner = client_floods ? &client_owner : &server_owner;
  }
  ~LoopbackPair() {
    ::close(client_fd);
    ::close(server_fd);
  }

  /// Moves what either side wrote to the other until a quarter of a second passes in silence.
  void Pump() {
    for (bool moved = true; moved;) {
      moved = false;
      for (const bool to_client : {true, false}) {
        Status& status = to_client ? client_status : server_status;
        if (!status.ok()) continue;
        pollfd readable{to_client ? client_fd : server_fd, POLLIN, 0};
        if (::poll(&readable, 1, 50) != 1) continue;
        moved = test::FeedFromSocket(to_client ? client : server, readable.fd, 0, status) || moved;
      }
    }
  }

  int client_fd, server_fd;
  test::SocketTlsOwner client_owner, server_owner;
  TlsEngine client, server;
  Status client_status, server_status;
  TlsEngine* flooder = nullptr;
  TlsEngine* victim = nullptr;
  test::SocketTlsOwner* victim_owner = nullptr;
  test::SocketTlsOwner* flooder_owner = nullptr;
};

TEST_F(StrictReaders, EndsAFloodOfKeyUpdatesInBothRoles) {
  for (const bool client_floods : {true, false}) {
    SCOPED_TRACE(client_floods ? "the client floods the server" : "the server floods the client");
    // 32 updates that each ask for an answer are taken and answered; application data starts the
    // count again, on either side, and 32 more are taken.
    {
      LoopbackPair pair(*pki_, client_floods);
      for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 32; ++i) ASSERT_OK(pair.flooder->SendKeyUpdate(true));
        size_t accepted = 0;
        ASSERT_OK(pair.flooder->Send("data\n", accepted));
        pair.Pump();
        ASSERT_OK(pair.victim->Send("seen\n", accepted)) << pair.victim_owner->failure;
        pair.Pump();
      }
      EXPECT_EQ(pair.victim->state(), kTlsEstablished) << pair.victim_owner->failure;
      EXPECT_EQ(pair.victim_owner->received, "data\ndata\n");
    }
    // The 33rd in a row ends the connection with unexpected_message.
    LoopbackPair pair(*pki_, client_floods);
    for (int i = 0; i < 40; ++i) ASSERT_OK(pair.flooder->SendKeyUpdate(true));
    pair.Pump();
    EXPECT_EQ(pair.victim_owner->failure, "The peer sent too many records that carry nothing.");
    EXPECT_EQ(pair.flooder_owner->failure, "Received fatal alert: UNEXPECTED_MESSAGE");
  }
}

}  // namespace
}  // namespace vellumark
