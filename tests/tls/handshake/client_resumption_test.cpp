// The client role's resumption and client certificates, against openssl s_server: the server's
// page says whether it resumed, and -Verify makes it refuse a client without a certificate.

#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>

#include "support/certificates.h"
#include "support/expect.h"
#include "support/peer_process.h"
#include "support/tls_socket_owner.h"
#include "tls/errors.h"
#include "tls/handshake/client_handshake.h"
#include "tls/tls_engine.h"

namespace vellumark {
namespace {

struct Page {
  Status status;
  std::string errors, statuses, received;
  bool done = false;
};

class ClientSessions : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    pki_ = std::make_unique<test::Pki>();
    pki_->IssueCa("ca", "", test::KeyKind::kP256);
    pki_->Issue("server", {.key = test::KeyKind::kRsa, .issuer = "ca", .subject = "/CN=localhost"});
    pki_->Issue("client", {.key = test::KeyKind::kRsa, .issuer = "ca"});
    pki_->Issue("ecclient", {.key = test::KeyKind::kP256, .issuer = "ca"});
  }
  static void TearDownTestSuite() { pki_.reset(); }

  /// Starts `openssl s_server -www` with `options` for `connections` connections.
  void StartServer(const std::string& options, int connections) {
    port_ = test::FreePort();
    const std::string command = "exec timeout 20 openssl s_server -accept " +
                                std::to_string(port_) + " -naccept " + std::to_string(connections) +
                                " -www -cert server.pem -key server.key -CAfile ca.pem " + options;
    server_ = std::thread([this, command] { peer_ = pki_->Try(command); });
  }
  void TearDown() override {
    if (server_.joinable()) server_.join();
  }

  /// Makes `engine`, with `owner`, a client of the server on `port_`; a handshake that it has
  /// already keeps the sessions of its earlier connections.
  void LoadClient(TlsEngine& engine, test::SocketTlsOwner& owner) const {
    engine.LoadSettings(&owner, TlsRole::kClient);
    engine.SetHostName("localhost");
    engine.SetPeerPort(port_);
    engine.SetCaCertFilePaths(pki_->Path("ca.pem"));
    if (!engine.has_handshake()) engine.SetHandshake(CreateTlsHandshake(engine));
  }

  /// One GET over `engine`, which keeps its session between calls.
  Page Fetch(TlsEngine& engine, const std::function<void(TlsEngine&)>& configure = {}) {
    Page page;
    const int fd = test::ConnectLoopback(port_);
    if (fd < 0) {
      ADD_FAILURE() << "the server did not listen";
      return page;
    }
    test::SocketTlsOwner owner(fd);
    LoadClient(engine, owner);
    if (configure) configure(engine);
    page.status = test::FetchOverTls(engine, owner, fd, "GET / HTTP/1.0\r\n\r\n");
    engine.Close(Status::Ok(), true).Ignore();
    ::close(fd);
    page.errors = owner.errors;
    page.statuses = owner.statuses;
    page.received = owner.received;
    page.done = owner.done;
    return page;
  }

  static void UseCertificate(TlsEngine& engine, const std::string& name) {
    engine.own_certificate() = test::PrivateCertificate(*pki_, name);
  }

  static inline std::unique_ptr<test::Pki> pki_;
  int port_ = 0;
  std::thread server_;
  test::CommandResult peer_;
};

TEST_F(ClientSessions, ResumeBySessionIdAndByTicket) {
  const struct {
    const char* name;
    const char* options;
    const char* reused;
  } kCases[] = {
      {"session id", "-tls1_2 -no_ticket", "Reused, TLSv1.2"},
      {"TLS 1.3 ticket", "-tls1_3", "Reused, TLSv1.3"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    StartServer(c.options, 4);
    TlsEngine engine;
    const Page first = Fetch(engine);
    EXPECT_OK(first.status) << first.errors;
    EXPECT_NE(first.received.find("New, TLSv1."), std::string::npos) << first.received;
    const Page second = Fetch(engine);
    EXPECT_OK(second.status) << second.errors;
    EXPECT_NE(second.received.find(c.reused), std::string::npos) << second.received;

    // Resumption off: the same engine offers nothing, and the server starts afresh.
    const Page third = Fetch(engine, [](TlsEngine& e) { e.settings().allow_resumption = false; });
    EXPECT_OK(third.status) << third.errors;
    EXPECT_NE(third.received.find("New, TLSv1."), std::string::npos) << third.received;
    // Another port of the same host may be another server: its session is not offered there.
    const int other_port = port_ + 1;
    const Page fourth = Fetch(engine, [&](TlsEngine& e) { e.SetPeerPort(other_port); });
    EXPECT_OK(fourth.status) << fourth.errors;
    EXPECT_NE(fourth.received.find("New, TLSv1."), std::string::npos) << fourth.received;
    TearDown();
  }
}

// A server of tlslite-ng that answers the offered session id with the session, or with what
// RFC 5246 section 7.4.1.3 and RFC 7627 section 5.3 forbid it to change: the client must refuse
// before its Finished, and say why.
TEST_F(ClientSessions, RefusesAResumptionThatChangesTheSession) {
  const char* judges = std::getenv("VELLUMARK_JUDGES");
  if (!judges || !*judges) PEER_MISSING("VELLUMARK_JUDGES names no folder of tlslite-ng");
  const struct {
    const char* mode;
    const char* alert;  // tlslite-ng's name of what the server receives, or "resumed"
    const char* why;
  } kCases[] = {
      {"same", "resumed", ""},
      {"suite", "alert illegal_parameter", "resumed the session with the cipher suite"},
      {"ems-dropped", "alert handshake_failure", "without extended_master_secret"},
      {"ems-added", "alert handshake_failure", "with extended_master_secret a session"},
      // RFC 5246 section 7.4.1.4: one extension of a type.
      {"ems-twice", "alert decode_error",
       "The server's ServerHello carries the extension 23 twice."},
      // The abbreviated handshake goes on with the server's ChangeCipherSpec and Finished (RFC
      // 5246 section 7.3): the host reads what came instead.
      {"certificate", "alert unexpected_message",
       "The server sent Certificate where ChangeCipherSpec was expected. Sent fatal alert: "
       "UNEXPECTED_MESSAGE."},
      {"plain-finished", "alert unexpected_message",
       "The server sent Finished where ChangeCipherSpec was expected. Sent fatal alert: "
       "UNEXPECTED_MESSAGE."},
  };
  // TLS 1.2 alone, and with TLS 1.3, whose hello offers the TLS 1.2 session as well; by the
  // session id, and by a ticket that the server answers with the session id (RFC 5077 3.4).
  for (const char* transport : {"id", "ticket"}) {
    for (const int protocols : {0x0C00, 0x3C00}) {
      for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.mode) + " " + transport + " " + std::to_string(protocols));
        const std::string report = std::string("resume-") + c.mode + ".txt";
        ::unlink(pki_->Path(report).c_str());
        test::PeerProcess server;
        std::string why;
        ASSERT_TRUE(server.StartPrintingPort(
            {"env", std::string("PYTHONPATH=") + judges + "/tlslite-ng", "/usr/bin/python3",
             std::string(VELLUMARK_SOURCE_DIR) + "/tests/tls/handshake/resuming_tls12_server.py",
             "server.pem", "server.key", c.mode, report, transport},
            pki_->path(), why))
            << why;
        port_ = server.port();
        const auto versions = [&](TlsEngine& e) { e.own_settings().enabled_protocols = protocols; };
        TlsEngine engine;
        auto handshake = std::make_unique<ClientHandshake>(engine);
        const ClientHandshake& client = *handshake;
        engine.SetHandshake(std::move(handshake));
        const Page first = Fetch(engine, versions);
        ASSERT_OK(first.status) << first.errors;
        EXPECT_NE(first.received.find("connection"), std::string::npos) << first.received;
        const std::string server_certificate(client.current().peer_certificate.GetDer());
        EXPECT_FALSE(server_certificate.empty());
        const Page second = Fetch(engine, versions);
        std::string lines;
        for (int waited = 0; waited < 100; ++waited) {
          lines = pki_->Read(report);
          if (std::count(lines.begin(), lines.end(), '\n') >= 2) break;
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        EXPECT_EQ(lines, std::string("full\n") + c.alert + "\n");
        if (!*c.why) {
          EXPECT_OK(second.status) << second.errors;
          EXPECT_NE(second.statuses.find("Resuming previous SSL session."), std::string::npos);
          EXPECT_NE(second.received.find("connection"), std::string::npos) << second.received;
          // No certificate came, yet the connection answers for the server of the session.
          EXPECT_EQ(client.current().peer_certificate.GetDer(), server_certificate);
          continue;
        }
        EXPECT_EQ(second.status, error::kTlsProtocol);
        EXPECT_NE(second.errors.find(c.why), std::string::npos) << second.errors;
        EXPECT_EQ(second.statuses.find("Finished message sent"), std::string::npos);
        EXPECT_TRUE(second.received.empty()) << second.received;
      }
    }
  }
}

// RFC 5246 section 7.4.1.4: a ServerHello answers only the extensions that the hello offered. A
// server of tlslite-ng that sends extended_master_secret to every client: the client that did not
// ask for it refuses with unsupported_extension, and says so.
TEST_F(ClientSessions, RefusesAnExtendedMasterSecretThatItDidNotAskFor) {
  const char* judges = std::getenv("VELLUMARK_JUDGES");
  if (!judges || !*judges) PEER_MISSING("VELLUMARK_JUDGES names no folder of tlslite-ng");
  for (const int protocols : {0x0C00, 0x3C00}) {
    for (const bool asked : {true, false}) {
      SCOPED_TRACE(std::to_string(protocols) + (asked ? " asked" : " not asked"));
      const std::string report = "ems-unasked.txt";
      ::unlink(pki_->Path(report).c_str());
      test::PeerProcess server;
      std::string why;
      ASSERT_TRUE(server.StartPrintingPort(
          {"env", std::string("PYTHONPATH=") + judges + "/tlslite-ng", "/usr/bin/python3",
           std::string(VELLUMARK_SOURCE_DIR) + "/tests/tls/handshake/resuming_tls12_server.py",
           "server.pem", "server.key", "ems-unasked", report},
          pki_->path(), why))
          << why;
      port_ = server.port();
      TlsEngine engine;
      const Page page = Fetch(engine, [&](TlsEngine& e) {
        e.own_settings().enabled_protocols = protocols;
        e.own_settings().use_extended_master_secret = asked;
      });
      std::string lines;
      for (int waited = 0; waited < 100 && lines.find('\n') == std::string::npos; ++waited) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        lines = pki_->Read(report);
      }
      if (asked) {
        EXPECT_OK(page.status) << page.errors;
        EXPECT_EQ(lines, "full\n");
        continue;
      }
      EXPECT_EQ(lines, "alert unsupported_extension\n");
      EXPECT_EQ(page.status, error::kTlsProtocol);
      EXPECT_NE(page.errors.find("The server's hello carries the extension 23, which the "
                                 "client's hello did not offer. Sent fatal alert: "
                                 "UNSUPPORTED_EXTENSION."),
                std::string::npos)
          << page.errors;
      EXPECT_TRUE(page.received.empty()) << page.received;
    }
  }
}

TEST_F(ClientSessions, ACopiedEngineResumesTheSessionOfItsOriginal) {
  for (const char* options : {"-tls1_2 -no_ticket", "-tls1_3"}) {
    SCOPED_TRACE(options);
    StartServer(options, 2);
    TlsEngine original;
    const Page first = Fetch(original);
    EXPECT_NE(first.received.find("New, TLSv1."), std::string::npos) << first.received;
    TlsEngine copy;
    copy.Assign(original);
    const Page second = Fetch(copy);
    EXPECT_OK(second.status) << second.errors;
    EXPECT_NE(second.received.find("Reused, TLSv1."), std::string::npos) << second.received;
    TearDown();
  }
}

TEST_F(ClientSessions, ResumeATicketThatAllowsEarlyDataWithoutSendingAny) {
  // s_server reads what it sends from its input and stops at its end, so a sleep holds it open;
  // it tells which connections resumed and whether early data came.
  port_ = test::FreePort();
  test::PeerProcess server;
  std::string why;
  ASSERT_TRUE(server.StartOnPort(
      {"sh", "-c",
       "sleep 30 | exec openssl s_server -accept " + std::to_string(port_) +
           " -early_data -tls1_3 -cert server.pem -key server.key > early-server.out 2>&1"},
      pki_->path(), port_, why))
      << why;
  TlsEngine engine;
  for (int connection = 0; connection < 2; ++connection) {
    SCOPED_TRACE(connection);
    const int fd = test::ConnectLoopback(port_);
    ASSERT_GE(fd, 0);
    test::SocketTlsOwner owner(fd);
    LoadClient(engine, owner);
    // The handshake, a line, and a moment for the ticket that follows the server's Finished.
    Status status = engine.StartHandshake();
    bool sent = false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (status.ok() && std::chrono::steady_clock::now() < deadline) {
      if (owner.done && !sent) {
        size_t accepted = 0;
        status = engine.Send("ping\n", accepted);
        sent = true;
        deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
      }
      if (!test::FeedFromSocket(engine, fd, 50, status)) break;
    }
    EXPECT_OK(status) << owner.errors;
    EXPECT_TRUE(owner.done) << owner.statuses;
    EXPECT_FALSE(engine.early_data_accepted());
    // A resumed TLS 1.3 handshake shows no certificate.
    EXPECT_EQ(owner.statuses.find("Certificate message received") == std::string::npos,
              connection == 1)
        << owner.statuses;
    engine.Close(Status::Ok(), false).Ignore();
    ::close(fd);
  }
  // The ticket allowed early data, so the second ClientHello could have carried some.
  const auto seen = [&](const std::string& text) {
    const std::string out = pki_->Read("early-server.out");
    size_t count = 0;
    for (size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + 1)) ++count;
    return count;
  };
  for (int waited = 0; seen("ping") < 2 && waited < 50; ++waited) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  server.Stop();
  EXPECT_EQ(seen("ping"), 2u) << pki_->Read("early-server.out");
  EXPECT_EQ(seen("Reused session-id"), 1u);
  EXPECT_EQ(seen("No early data received"), 2u);
}

TEST_F(ClientSessions, AuthenticateToAServerThatDemandsACertificate) {
  const struct {
    const char* options;
    const char* certificate;
  } kCases[] = {
      {"-tls1_3", "client"},
      {"-tls1_3", "ecclient"},
      {"-tls1_2", "client"},
      {"-tls1_2", "ecclient"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.options) + " " + c.certificate);
    StartServer(std::string("-Verify 1 ") + c.options, 1);
    TlsEngine engine;
    const Page page = Fetch(engine, [&c](TlsEngine& e) { UseCertificate(e, c.certificate); });
    EXPECT_OK(page.status) << page.errors << page.statuses;
    EXPECT_NE(page.received.find("HTTP/1.0 200"), std::string::npos) << page.received;
    TearDown();
  }

  // Without a certificate the server refuses the handshake with a fatal alert.
  for (const char* version : {"-tls1_3", "-tls1_2"}) {
    SCOPED_TRACE(version);
    StartServer(std::string("-Verify 1 ") + version, 1);
    TlsEngine engine;
    const Page page = Fetch(engine);
    EXPECT_TRUE(page.statuses.find("Client certificate is not specified.") != std::string::npos)
        << page.statuses;
    EXPECT_EQ(page.received.find("HTTP/1.0 200"), std::string::npos);
    EXPECT_NE(page.errors.find("Received fatal alert"), std::string::npos) << page.errors;
    TearDown();
  }
}

}  // namespace
}  // namespace vellumark
