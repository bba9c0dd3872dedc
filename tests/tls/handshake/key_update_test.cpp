// TLS 1.3 KeyUpdate (RFC 8446 section 4.6.3) in both roles: against openssl, which sends one on
// "k" (update_not_requested) and "K" (update_requested) on its standard input and shows with -msg
// what it received, and against an engine of the test's own that sends malformed ones.

#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/certificates.h"
#include "support/expect.h"
#include "support/peer_process.h"
#include "support/tls_socket_owner.h"
#include "tls/engine_harness.h"
#include "tls/handshake/client_handshake.h"
#include "tls/handshake/engine_pair.h"
#include "tls/handshake/server_handshake.h"
#include "tls/tls_engine.h"

namespace vellumark {
namespace {

using test::EnginePair;
using test::HandshakeMessage;

/// What openssl prints as it sends a KeyUpdate with -msg.
const char kSentKeyUpdate[] = ">>> TLS 1.3, Handshake [length 0005], KeyUpdate";

/// What openssl types into the connection once our "hello" came: each "k" or "K" on a line of its
/// own, then a line that it sends under its new keys; the last line comes after our updates, and
/// openssl answers ours that asks for one just before it. openssl takes a command only from a
/// read of stdin that holds it alone, so each line waits until the peer has acted on the one
/// before: sent its update, or shown the line our side sends on reading the one after it.
std::string PeerInput() {
  return "echo k; " + test::UntilSeen(kSentKeyUpdate) + "echo after-k; " +
         test::UntilSeen("seen-k") + "echo K; " + test::UntilSeen(kSentKeyUpdate, 2) +
         "echo after-K; " + test::UntilSeen("own-request") + "echo last; sleep 1.5";
}

size_t Count(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++count;
  }
  return count;
}

struct Conversation {
  Status status;
  test::CommandResult peer;
  std::string statuses, received, errors;
};

class KeyUpdate : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    pki_ = std::make_unique<test::Pki>();
    pki_->IssueCa("ca", "", test::KeyKind::kP256);
    pki_->Issue("rsa", {.key = test::KeyKind::kRsa, .issuer = "ca", .subject = "/CN=localhost"});
  }
  static void TearDownTestSuite() { pki_.reset(); }

  /// Drives `engine` over `fd`: once "after-k" has come, it sends a line; once "after-K" has, a
  /// line, a KeyUpdate that asks for nothing, a line, one that asks for an update, and a line;
  /// then it reads until "last".
  static Status Converse(TlsEngine& engine, test::SocketTlsOwner& owner, int fd) {
    Status status = engine.StartHandshake();
    bool greeted = false, seen = false, updated = false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(8);
    const auto send = [&](std::string_view line) {
      size_t accepted = 0;
      return engine.Send(line, accepted);
    };
    while (status.ok() && std::chrono::steady_clock::now() < deadline) {
      if (owner.done && !greeted) {
        status = send("hello\n");
        greeted = true;
        continue;
      }
      if (!seen && owner.received.find("after-k\n") != std::string::npos) {
        seen = true;
        status = send("seen-k\n");
        continue;
      }
      if (!updated && owner.received.find("after-K\n") != std::string::npos) {
        updated = true;
        for (const std::function<Status()>& step : std::vector<std::function<Status()>>{
                 [&] { return send("seen-K\n"); }, [&] { return engine.SendKeyUpdate(false); },
                 [&] { return send("own-update\n"); }, [&] { return engine.SendKeyUpdate(true); },
                 [&] { return send("own-request\n"); }}) {
          if (status.ok()) status = step();
        }
        continue;
      }
      if (owner.received.find("last\n") != std::string::npos) break;
      if (!test::FeedFromSocket(engine, fd, 50, status)) break;
    }
    return status;
  }

  /// Our client against `openssl s_server`.
  static Conversation AgainstServer() {
    const int port = test::FreePort();
    return Against(
        TlsRole::kClient,
        "openssl s_server -accept " + std::to_string(port) +
            " -naccept 1 -cert rsa.pem -key rsa.key -tls1_3 -msg",
        [port] { return test::ConnectLoopback(port); }, "s_server did not listen: ");
  }

  /// Our server against `openssl s_client`.
  static Conversation AgainstClient() {
    test::LoopbackListener listener;
    EXPECT_NE(listener.port(), 0);
    return Against(
        TlsRole::kServer,
        "openssl s_client -connect 127.0.0.1:" + std::to_string(listener.port()) +
            " -CAfile ca.pem -tls1_3 -msg",
        [&listener] { return listener.AcceptOne(); }, "s_client did not connect: ");
  }

  /// Runs `openssl`, fed with PeerInput(), and an engine of ours in `role` over the connection that
  /// `connect` makes to it.
  static Conversation Against(TlsRole role, const std::string& openssl,
                              const std::function<int()>& connect, const char* unreached) {
    Conversation outcome;
    std::thread peer([&] {
      outcome.peer = pki_->Try("timeout 10 " + test::FedOnceSeen(openssl, "hello", PeerInput()));
    });
    const int fd = connect();
    if (fd < 0) {
      peer.join();
      ADD_FAILURE() << unreached << outcome.peer.err;
      return outcome;
    }
    test::SocketTlsOwner owner(fd);
    TlsEngine engine;
    engine.LoadSettings(&owner, role);
    if (role == TlsRole::kClient) {
      engine.SetHostName("localhost");
      engine.SetCaCertFilePaths(pki_->Path("ca.pem"));
      engine.SetHandshake(std::make_unique<ClientHandshake>(engine));
    } else {
      engine.own_certificate() = test::PrivateCertificate(*pki_, "rsa");
      engine.SetHandshake(CreateServerHandshake(engine));
    }
    outcome.status = Converse(engine, owner, fd);
    engine.Close(Status::Ok(), false).Ignore();
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
    peer.join();
    outcome.statuses = owner.statuses;
    outcome.received = owner.received;
    outcome.errors = owner.errors;
    return outcome;
  }

  static void ExpectSurvived(const Conversation& outcome) {
    EXPECT_OK(outcome.status) << outcome.errors << outcome.peer.err;
    // What the peer sent after each of its updates was read under its next keys.
    EXPECT_NE(outcome.received.find("after-k\n"), std::string::npos) << outcome.statuses;
    EXPECT_NE(outcome.received.find("after-K\n"), std::string::npos) << outcome.statuses;
    // Its two updates, and its answer to ours that asked for one.
    EXPECT_EQ(Count(outcome.statuses, "KeyUpdate message received"), 3u) << outcome.statuses;
    // Our answer to its "K", and our own two.
    EXPECT_EQ(Count(outcome.statuses, "KeyUpdate message sent"), 3u) << outcome.statuses;
    // openssl read every line we wrote, each under the keys then in force, and saw our updates
    // with their request_update bytes: two that asked for nothing, one that asked.
    for (const char* line : {"hello", "seen-k", "seen-K", "own-update", "own-request"}) {
      EXPECT_NE(outcome.peer.out.find(std::string(line) + "\n"), std::string::npos)
          << line << "\n"
          << outcome.peer.out << outcome.peer.err;
    }
    const std::string seen = "<<< TLS 1.3, Handshake [length 0005], KeyUpdate\n    18 00 00 01 ";
    EXPECT_EQ(Count(outcome.peer.out, seen + "00"), 2u) << outcome.peer.out;
    EXPECT_EQ(Count(outcome.peer.out, seen + "01"), 1u) << outcome.peer.out;
    EXPECT_NE(outcome.received.find("last\n"), std::string::npos);
  }

  static inline std::unique_ptr<test::Pki> pki_;
};

TEST_F(KeyUpdate, ClientSurvivesUpdatesInBothDirectionsWithOpensslServer) {
  ExpectSurvived(AgainstServer());
}

TEST_F(KeyUpdate, ServerSurvivesUpdatesInBothDirectionsWithOpensslClient) {
  ExpectSurvived(AgainstClient());
}

class KeyUpdateInMemory : public test::EnginePairSuite {};

TEST_F(KeyUpdateInMemory, EndsTheConnectionWithTheAlertThatRfc8446Names) {
  const struct {
    const char* name;
    std::string fragment;
    const char* alert;
  } kCases[] = {
      {"an empty body", HandshakeMessage(24, ""), "DECODE_ERROR"},
      {"a body of two bytes", HandshakeMessage(24, std::string("\x00\x00", 2)), "DECODE_ERROR"},
      {"request_update 2", HandshakeMessage(24, "\x02"), "ILLEGAL_PARAMETER"},
      {"a KeyUpdate that does not end its record",
       HandshakeMessage(24, std::string(1, '\0')) + HandshakeMessage(24, std::string(1, '\0')),
       "UNEXPECTED_MESSAGE"},
      {"a message type that no handshake has", HandshakeMessage(3, ""), "UNEXPECTED_MESSAGE"},
      {"a ServerHelloDone after the handshake", HandshakeMessage(14, ""), "UNEXPECTED_MESSAGE"},
  };
  for (const bool from_server : {true, false}) {
    for (const auto& c : kCases) {
      SCOPED_TRACE(std::string(c.name) + (from_server ? " from the server" : " from the client"));
      EnginePair pair(*pki_, 0x3000);
      pair.Establish();
      TlsEngine& sender = from_server ? pair.server : pair.client;
      ASSERT_OK(sender.SendRecord(ContentType::kHandshake, 0x0303, c.fragment));
      pair.Pump();
      EXPECT_EQ(from_server ? pair.client_status : pair.server_status, error::kTlsProtocol);
      // The sender reads the alert, which came under the keys that it sent with.
      pair.Pump();
      EXPECT_EQ((from_server ? pair.server_owner : pair.client_owner).last_error,
                std::string("Received fatal alert: ") + c.alert);
    }
  }
}

TEST_F(KeyUpdateInMemory, AnswersOnceAPeerThatAsksWithoutReading) {
  EnginePair pair(*pki_, 0x3000);
  pair.Establish();
  // The client's socket takes nothing: its first answer waits, and the later requests are owed
  // one answer, not one each.
  pair.client_owner.accept_limit = 0;
  // As many as are taken in a row (kMaxIdleRecords); one more would end the connection.
  for (int i = 0; i < kMaxIdleRecords; ++i) ASSERT_OK(pair.server.SendKeyUpdate(true));
  pair.Pump();
  ASSERT_OK(pair.client_status) << pair.client_owner.last_error;
  EXPECT_TRUE(pair.client.has_pending_output());
  pair.client_owner.accept_limit = SIZE_MAX;
  size_t accepted = 0;
  ASSERT_OK(pair.client.Send("after the updates", accepted));
  const auto sent = [](const test::RecordingOwner& owner) {
    return std::count(owner.statuses.begin(), owner.statuses.end(), "KeyUpdate message sent");
  };
  EXPECT_EQ(sent(pair.client_owner), 2);
  pair.Pump();
  ASSERT_OK(pair.server_status) << pair.server_owner.last_error;
  EXPECT_EQ(pair.server_owner.delivered, "after the updates");
}

TEST_F(KeyUpdateInMemory, RefusesAKeyUpdateInTls12AndBeforeTheHandshakeEnds) {
  {
    EnginePair pair(*pki_, 0x0C00);
    pair.Establish();
    EXPECT_EQ(pair.server.SendKeyUpdate(false), error::kNotConnected);
    ASSERT_OK(
        pair.server.SendRecord(ContentType::kHandshake, 0x0303, HandshakeMessage(24, "\x01")));
    pair.Pump();
    EXPECT_EQ(pair.client_status, error::kTlsProtocol);
    EXPECT_EQ(pair.client_owner.last_error,
              "The server sent KeyUpdate where application data or HelloRequest was expected. "
              "Sent fatal alert: UNEXPECTED_MESSAGE.");
  }
  // A TLS 1.3 client's KeyUpdate under its handshake keys, before its Finished: the server's flight
  // reaches it without the Finished, which the test holds back.
  EnginePair pair(*pki_, 0x3000);
  pair.Pump();
  std::vector<std::string> records = pair.server_owner.Records();
  ASSERT_GE(records.size(), 2u);
  std::string flight;
  for (size_t i = 0; i + 1 < records.size(); ++i) flight += records[i];
  ASSERT_OK(pair.client.ProcessInput(flight)) << pair.client_owner.last_error;
  EXPECT_EQ(pair.client.SendKeyUpdate(false), error::kNotConnected);
  pair.client_owner.wire.clear();
  ASSERT_OK(pair.client.SendRecord(ContentType::kHandshake, 0x0303, HandshakeMessage(24, "\x00")));
  EXPECT_EQ(pair.server.ProcessInput(pair.client_owner.wire), error::kTlsProtocol);
  EXPECT_EQ(pair.server_owner.last_error,
            "The client sent KeyUpdate where Finished was expected. Sent fatal alert: "
            "UNEXPECTED_MESSAGE.");
}

}  // namespace
}  // namespace vellumark
