/*
 * Runs the server side of the TLS engine against real clients, mainly openssl s_client and
 * gnutls-cli, and compares what the server reports with what the client prints. Serve starts the
 * client in a thread, feeds one engine from the accepted socket until the first line of data is
 * answered, and returns both views in an Outcome. Sessions, tickets and key logs pass between
 * connections as files in one shared Pki directory. Tests in which a server accepts early data
 * also share the guard behind EarlyDataGuard::Shared() and clear it first. ServingLoop serves
 * several connections at once for a scanner.
 */
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../engine_harness.h"
#include "certs/path_builder.h"
#include "support/certificates.h"
#include "support/costly_candidates.h"
#include "support/expect.h"
#include "support/peak_memory.h"
#include "support/peer_process.h"
#include "support/tls_socket_owner.h"
#include "tls/handshake/early_data_guard.h"
#include "tls/handshake/engine_pair.h"
#include "tls/handshake/server_handshake.h"
#include "tls/tls_engine.h"

namespace vellumark {
namespace {

/// What s_client and gnutls-cli print once their handshake is done, before they read their input.
const char kClientConnected[] = "Verify return code";
const char kGnutlsConnected[] = "- Simple Client Mode:";

/// What openssl prints with the names' "=" unspaced: OpenSSL 3.0 prints "subject=CN = localhost",
/// 3.5 "subject=CN=localhost".
std::string NamesUnspaced(std::string printed) {
  // Each round shortens the text by two characters, so the loop ends once no spaced "=" is left.
  for (size_t at; (at = printed.find(" = ")) != std::string::npos;) printed.replace(at, 3, "=");
  return printed;
}

// What both ends saw of one connection. The client's thread writes peer, so it may be read only
// after that thread is joined; Serve fills the remaining fields from the owner and the engine
// before those go.
struct Outcome {
  Status status;
  test::CommandResult peer;
  std::string errors, statuses, received, early_received, version, suite, peer_subject;
  /// Every byte that the peer sent.
  std::string wire_in;
  bool early_data_accepted = false;
  int peer_status = -1;
  bool done = false;
};

class ServerRole : public testing::Test {
 protected:
  // "ca" has to come first, since the others name it as issuer. "stranger" has no issuer here,
  // which makes it the client certificate that the server must refuse. "rsa" and "ec" share the
  // name localhost, so a test can change the key type without changing the name that clients
  // check.
  static void SetUpTestSuite() {
    pki_ = std::make_unique<test::Pki>();
    pki_->IssueCa("ca", "", test::KeyKind::kP256);
    pki_->Issue("rsa", {.key = test::KeyKind::kRsa, .issuer = "ca", .subject = "/CN=localhost"});
    pki_->Issue("ec", {.key = test::KeyKind::kP256, .issuer = "ca", .subject = "/CN=localhost"});
    pki_->Issue("client", {.key = test::KeyKind::kRsa, .issuer = "ca"});
    pki_->Issue("ecclient", {.key = test::KeyKind::kP256, .issuer = "ca"});
    pki_->Issue("stranger", {.key = test::KeyKind::kP256});
    pki_->Issue("other",
                {.key = test::KeyKind::kP256, .issuer = "ca", .subject = "/CN=other.test"});
  }
  static void TearDownTestSuite() { pki_.reset(); }

  /// Serves one connection of `peer_command` (its "%PORT%" replaced) with `certificate`: answers
  /// the first line of data with "pong" and closes.
  Outcome Serve(const std::string& certificate, const std::string& peer_command,
                const std::function<void(TlsEngine&, test::SocketTlsOwner&)>& configure = {},
                TlsEngine* reused = nullptr) {
    // The listener is open before the client starts, so the port is known and the client cannot
    // come too early.
    test::LoopbackListener listener;
    EXPECT_NE(listener.port(), 0);
    std::string command = peer_command;
    // The command must contain "%PORT%": without it find returns npos and replace throws. Only the
    // first occurrence is replaced.
    command.replace(command.find("%PORT%"), 6, std::to_string(listener.port()));

    Outcome outcome;
    // The thread writes into outcome by reference, so every way out of this function joins it
    // first. Destroying a thread that is still joinable would end the whole test program.
    std::thread peer([&] { outcome.peer = pki_->Try("timeout 10 " + command); });
    const int fd = listener.AcceptOne();
    // status is still at its default here, which counts as OK, so the failure is recorded on the
    // spot and does not depend on the caller's checks.
    if (fd < 0) {
      peer.join();
      ADD_FAILURE() << "the peer did not connect: " << outcome.peer.err;
      return outcome;
    }

    test::SocketTlsOwner owner(fd);
    TlsEngine own_engine;
    // A caller passes its own engine when something must outlive the connection, such as the cache
    // of TLS 1.2 sessions. The owner lives only as long as this call, so the settings are loaded
    // again for the new one each time.
    TlsEngine& engine = reused ? *reused : own_engine;
    owner.engine = &engine;
    engine.LoadSettings(&owner, TlsRole::kServer);
    engine.own_certificate() = test::PrivateCertificate(*pki_, certificate);
    engine.SetCaCertFilePaths(pki_->Path("ca.pem"));
    // An engine that has served before keeps its handshake object; only one without gets a new
    // one.
    if (!engine.has_handshake()) engine.SetHandshake(CreateServerHandshake(engine));
    // This runs after the defaults above and before the handshake starts, so a test can override
    // them, for instance by emptying the CA path.
    if (configure) configure(engine, owner);
    outcome.status = engine.StartHandshake();
    // The loop also ends when this time is up or the client closes, and status then stays OK. A
    // test that needs a completed handshake therefore has to look at done or at the client's
    // "pong" as well.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool answered = false;
    while (outcome.status.ok() && std::chrono::steady_clock::now() < deadline) {
      pollfd readable{fd, POLLIN, 0};
      // The short wait lets the loop look at the deadline ten times a second while the client is
      // silent.
      if (::poll(&readable, 1, 100) != 1) continue;
      char buffer[16384];
      const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
      if (got <= 0) break;
      // The bytes are kept before the engine sees them, so that a test can replay the connection
      // even from input that the engine refuses.
      outcome.wire_in.append(buffer, static_cast<size_t>(got));
      outcome.status = engine.ProcessInput({buffer, static_cast<size_t>(got)});
      // Early data may bring the line before the handshake is done, when nothing can be sent.
      if (!answered && owner.done && owner.received.find('\n') != std::string::npos) {
        size_t accepted = 0;
        outcome.status = engine.Send("pong\n", accepted);
        // The result of Close is dropped, so status goes on telling whether "pong" could be sent.
        engine.Close(Status::Ok(), false).Ignore();
        answered = true;
        break;
      }
    }
    ::shutdown(fd, SHUT_WR);
    ::close(fd);
    // s_client runs with -ign_eof and stays until the connection ends, so the socket has to be
    // closed before the join, or both sides would wait for each other.
    peer.join();
    outcome.errors = owner.errors;
    outcome.statuses = owner.statuses;
    outcome.received = owner.received;
    outcome.early_received = owner.early_received;
    outcome.early_data_accepted = engine.early_data_accepted();
    outcome.version = owner.version;
    outcome.suite = owner.suite;
    outcome.peer_subject = owner.peer_subject;
    outcome.peer_status = owner.peer_status;
    outcome.done = owner.done;
    return outcome;
  }

  /// Lets the server take up to 16384 bytes of early data on the tickets that it issues.
  static void AllowEarlyData(TlsEngine& engine, test::SocketTlsOwner&) {
    engine.own_settings().max_early_data_size = 16384;
  }

  static std::string SClient(const std::string& options) {
    // -ign_eof keeps the client reading after echo's input has ended, so it can still receive
    // "pong". -verify_return_error makes it give up on a server certificate that ca.pem does not
    // vouch for. Options are appended last, so they can name files of the Pki directory without a
    // path.
    return "echo ping | openssl s_client -connect 127.0.0.1:%PORT% -ign_eof "
           "-CAfile ca.pem -verify_return_error " +
           options;
  }

  static inline std::unique_ptr<test::Pki> pki_;
};

TEST_F(ServerRole, Tls13CompletesWithOpensslClient) {
  // The rows vary key type, suite and group. The first and last leave the suites to openssl's
  // default list, while the two between them narrow the client to a single suite.
  const struct {
    const char* certificate;
    const char* options;
    const char* suite;
  } kCases[] = {
      {"rsa", "-tls1_3", "TLS_AES_256_GCM_SHA384"},
      {"ec", "-tls1_3 -ciphersuites TLS_AES_128_GCM_SHA256", "TLS_AES_128_GCM_SHA256"},
      {"rsa", "-tls1_3 -ciphersuites TLS_CHACHA20_POLY1305_SHA256 -groups P-256",
       "TLS_CHACHA20_POLY1305_SHA256"},
      {"ec", "-tls1_3 -groups ffdhe2048", "TLS_AES_256_GCM_SHA384"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.options);
    const Outcome outcome = Serve(c.certificate, SClient(c.options));
    EXPECT_OK(outcome.status) << outcome.errors;
    // An OK status alone would also result from a client that left early, so the end of the
    // handshake is checked by itself.
    EXPECT_TRUE(outcome.done) << outcome.statuses << outcome.peer.err;
    EXPECT_EQ(outcome.received, "ping\n");
    EXPECT_NE(outcome.peer.out.find("pong"), std::string::npos) << outcome.peer.err;
    EXPECT_NE(outcome.peer.out.find(std::string("Cipher is ") + c.suite), std::string::npos);
    EXPECT_NE(outcome.peer.out.find("Verify return code: 0 (ok)"), std::string::npos);
  }
}

TEST_F(ServerRole, PresentsTheCertificateTheOwnerPicksForTheNameAsked) {
  // The owner keeps "rsa" for localhost and gives other.test its own certificate.
  std::string asked;
  const auto by_name = [&](TlsEngine&, test::SocketTlsOwner& owner) {
    // The owner is asked during the handshake and answers by filling the request. Leaving it
    // untouched keeps the certificate that Serve installed.
    owner.choose_certificate = [&](TlsCertificateRequest& request) {
      // The suites come as one comma-separated text. Only the first is recorded; when there is no
      // comma, find returns npos and substr takes the whole text.
      const std::string_view suites = request.cipher_suites;
      asked = Concat(request.server_name, " ", suites.substr(0, suites.find(',')), " ",
                     request.signature_schemes.empty() ? "no schemes" : "schemes");
      if (request.server_name != "other.test") return;
      // Certificate and private key go into one store as concatenated PEM texts, and cstAuto
      // leaves it to the engine to recognize the format.
      request.store = ByteString(pki_->Read("other.pem") + pki_->Read("other.key"));
      request.store_type = cstAuto;
      request.subject = ByteString("*");
    };
  };
  // The ECDSA suite stands first, so it is what the owner sees in both TLS 1.2 rows. With the RSA
  // certificate kept, the handshake still ends on the second suite, which shows that the owner is
  // asked before the suite is settled.
  const std::string kTwoSuites = "-cipher ECDHE-ECDSA-AES128-GCM-SHA256:AES128-GCM-SHA256";
  const struct {
    std::string options;
    const char* subject;
    const char* asked;
    const char* suite;
  } kCases[] = {
      {"-tls1_3 -servername other.test", "CN=other.test",
       "other.test TLS_AES_256_GCM_SHA384 schemes", "TLS_AES_256_GCM_SHA384"},
      {"-tls1_3 -servername localhost", "CN=localhost", "localhost TLS_AES_256_GCM_SHA384 schemes",
       "TLS_AES_256_GCM_SHA384"},
      // The suite follows the certificate picked: ECDSA for the one, RSA key transport for the
      // other.
      {"-tls1_2 -servername other.test " + kTwoSuites, "CN=other.test",
       "other.test TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256 schemes",
       "TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256"},
      {"-tls1_2 -servername localhost " + kTwoSuites, "CN=localhost",
       "localhost TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256 schemes",
       "TLS_RSA_WITH_AES_128_GCM_SHA256"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.options);
    // Without this, a connection that never asks the owner could pass on the text of the row
    // before.
    asked.clear();
    const Outcome outcome = Serve("rsa", SClient(c.options), by_name);
    EXPECT_OK(outcome.status) << outcome.errors;
    EXPECT_EQ(asked, c.asked);
    EXPECT_EQ(outcome.suite, c.suite);
    EXPECT_NE(NamesUnspaced(outcome.peer.out).find(std::string("subject=") + c.subject),
              std::string::npos)
        << outcome.peer.out;
    EXPECT_NE(outcome.peer.out.find("pong"), std::string::npos) << outcome.peer.err;
    // Both sides are booleans: the status about a change must appear for other.test and must be
    // absent for localhost.
    EXPECT_EQ(outcome.statuses.find("The certificate is changed") != std::string::npos,
              std::string_view(c.subject) == "CN=other.test");
  }
}

TEST_F(ServerRole, Tls13AsksForAnotherShareWhenNoneFits) {
  // The server knows P-256 alone. The client lists X25519 first and sends its share for that
  // group, so the share is useless while the list still holds a common group, which is the
  // situation a HelloRetryRequest exists for.
  const auto only_p256 = [](TlsEngine& engine, test::SocketTlsOwner&) {
    engine.own_settings().tls13_supported_groups = ByteString("ecdhe_secp256r1");
  };
  const Outcome retried = Serve("ec", SClient("-tls1_3 -groups X25519:P-256"), only_p256);
  EXPECT_OK(retried.status) << retried.errors;
  EXPECT_NE(retried.statuses.find("HelloRetryRequest message sent"), std::string::npos);
  EXPECT_NE(retried.peer.out.find("pong"), std::string::npos) << retried.peer.err;

  // A client that offers no group of the server's gets no retry.
  const Outcome refused = Serve("ec", SClient("-tls1_3 -groups X25519"), only_p256);
  EXPECT_EQ(refused.status, error::kTlsUnsupported);
  // The refusal is seen from three sides: the status, the reason told to the host, and the alert
  // that openssl prints.
  EXPECT_NE(refused.errors.find("Could not agree on a group"), std::string::npos);
  EXPECT_NE(refused.peer.err.find("handshake failure"), std::string::npos) << refused.peer.err;
}

// Clients of tlslite-ng's messages that break one rule each: the server refuses with the alert
// that its handshake names, and tells the host why and which alert it sent.
TEST_F(ServerRole, SaysWhyItRefusesAClientHello) {
  // A variable that is set but empty is treated like one that is not set.
  const char* judges = std::getenv("VELLUMARK_JUDGES");
  if (!judges || !*judges) PEER_MISSING("VELLUMARK_JUDGES names no folder of tlslite-ng");
  // mode picks the rule that the Python client breaks. code is kTlsProtocol unless a row says
  // otherwise, which only the last one does.
  const struct {
    const char* mode;
    int alert;
    const char* why;
    Status code = error::kTlsProtocol;
  } kCases[] = {
      {"no-signature-algorithms", 40,
       "The client's TLS 1.3 ClientHello has no signature_algorithms (RFC 8446 section 4.2.3). "
       "Sent fatal alert: HANDSHAKE_FAILURE."},
      {"zero-x25519-share", 47,
       "The client's key share is not a valid public value of ecdhe_x25519 (RFC 8446 section "
       "4.2.8). Sent fatal alert: ILLEGAL_PARAMETER."},
      {"retry-without-share", 50,
       "The client's second ClientHello has again no key share of a group that both sides "
       "support (RFC 8446 section 4.1.4). Sent fatal alert: DECODE_ERROR."},
      // The list is read whole before the version is chosen; the reader's code stays.
      {"bad-supported-groups", 50,
       "The peer's handshake message of type 1 holds a field that runs past its end. Sent "
       "fatal alert: DECODE_ERROR.",
       error::kNotEnoughData},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.mode);
    const Outcome refused =
        Serve("ec", std::string("env PYTHONPATH=") + judges + "/tlslite-ng /usr/bin/python3 " +
                        VELLUMARK_SOURCE_DIR +
                        "/tests/tls/handshake/hostile_tls_client.py %PORT% " + c.mode);
    EXPECT_EQ(refused.status, c.code);
    EXPECT_NE(refused.errors.find(c.why), std::string::npos) << refused.errors;
    // The script prints the alert as it arrived, level 2 (fatal) and then its number, as in "alert
    // 2 40". This ties the alert on the wire to the one that the error text names.
    EXPECT_EQ(refused.peer.out, "alert 2 " + std::to_string(c.alert) + "\n") << refused.peer.err;
  }
}

TEST_F(ServerRole, Tls13ResumesByTicket) {
  // Serve makes a new engine for each of the two connections, so the ticket has to be readable
  // outside the engine that issued it. That differs from TLS 1.2 session ids, which stay with one
  // engine.
  const Outcome first = Serve("rsa", SClient("-tls1_3 -sess_out session.pem"));
  EXPECT_NE(first.peer.out.find("New, TLSv1.3"), std::string::npos) << first.peer.out;
  const Outcome second = Serve("rsa", SClient("-tls1_3 -sess_in session.pem"));
  EXPECT_OK(second.status) << second.errors << second.statuses << second.peer.err;
  EXPECT_NE(second.peer.out.find("Reused, TLSv1.3"), std::string::npos) << second.peer.out;
  EXPECT_EQ(second.statuses.find("Certificate sent to peer"), std::string::npos)
      << "a resumed handshake sends no certificate";
}

/// The lines of a key log that begin with `label`.
std::string KeyLogLines(const std::string& log, std::string_view label) {
  std::string kept;
  for (size_t at = 0; at < log.size();) {
    // The last line may lack its newline: find then returns npos, and min turns that into the end
    // of the text.
    const size_t end = std::min(log.find('\n', at), log.size());
    // Every kept line gets a newline, so two logs compare equal even if just one of them ends with
    // one.
    if (log.compare(at, label.size(), label) == 0) kept += log.substr(at, end - at) + "\n";
    at = end + 1;
  }
  return kept;
}

TEST_F(ServerRole, Tls13ReadsEarlyDataOfAFreshClientHelloOnce) {
  // The guard is shared by the servers in this process, so ClientHellos recorded by an earlier
  // test are dropped first.
  EarlyDataGuard::Shared().Clear();
  // The server writes its log from the test process and needs the full path, while the openssl
  // commands name their files relative to the Pki directory.
  const std::string server_log = pki_->Path("early-server-keys.log");
  const auto allow = [&](TlsEngine& engine, test::SocketTlsOwner&) {
    engine.own_settings().max_early_data_size = 16384;
    engine.own_settings().key_log_file = ByteString(server_log);
  };
  // The ticket tells the client how much early data it may send (RFC 8446 section 4.6.1).
  const Outcome issued = Serve("rsa", SClient("-tls1_3 -sess_out early.pem"), allow);
  ASSERT_OK(issued.status) << issued.errors;
  EXPECT_NE(issued.peer.out.find("Max Early Data: 16384"), std::string::npos) << issued.peer.out;
  // The first connection has no ticket yet, so allowing early data must not by itself count as
  // accepting it.
  EXPECT_FALSE(issued.early_data_accepted);

  // Both key logs are removed below, so what is compared later comes from the early data
  // connection alone.
  pki_->Write("early.txt", "early\n");
  ::unlink(server_log.c_str());
  ::unlink(pki_->Path("early-client-keys.log").c_str());
  const std::string with_early_data =
      "-tls1_3 -sess_in early.pem -early_data early.txt -keylogfile early-client-keys.log";
  const Outcome early = Serve("rsa", SClient(with_early_data), allow);
  EXPECT_OK(early.status) << early.errors << early.statuses;
  EXPECT_TRUE(early.early_data_accepted);
  EXPECT_EQ(early.early_received, "early\n");
  // Only the beginning is compared: the early line already has a newline, so Serve may answer and
  // stop before "ping" arrives, or "ping" may follow in the same text.
  EXPECT_EQ(early.received.substr(0, 6), "early\n");
  EXPECT_NE(early.statuses.find("Early data accepted"), std::string::npos) << early.statuses;
  EXPECT_NE(early.peer.out.find("Early data was accepted"), std::string::npos) << early.peer.out;
  EXPECT_NE(early.peer.out.find("Reused, TLSv1.3"), std::string::npos) << early.peer.out;
  EXPECT_NE(early.peer.out.find("pong"), std::string::npos) << early.peer.err;
  // The early traffic secret is the client's.
  const std::string ours = KeyLogLines(pki_->Read("early-server-keys.log"), "CLIENT_EARLY");
  // Two empty texts would be equal, so the comparison below only means something once a line was
  // found.
  EXPECT_FALSE(ours.empty());
  EXPECT_EQ(ours, KeyLogLines(pki_->Read("early-client-keys.log"), "CLIENT_EARLY"));

  // The same bytes again, as an attacker who recorded them would send them: the server answers
  // the ClientHello with a full handshake's keys, and drops the early data unread.
  test::RecordingOwner replay_owner;
  // This engine has no socket. The recorded bytes are handed to it directly, and the owner keeps
  // what it delivers and reports. The owner is declared first, so it outlives the engine that
  // points to it.
  TlsEngine replay;
  replay.LoadSettings(&replay_owner, TlsRole::kServer);
  replay.own_settings().max_early_data_size = 16384;
  replay.own_certificate() = test::PrivateCertificate(*pki_, "rsa");
  replay.SetHandshake(CreateServerHandshake(replay));
  ASSERT_OK(replay.StartHandshake());
  // The whole recording goes in at once. This handshake makes new keys, so the encrypted records
  // behind the ClientHello cannot be opened, and they must be passed over without an error.
  EXPECT_OK(replay.ProcessInput(early.wire_in));
  EXPECT_FALSE(replay.early_data_accepted());
  EXPECT_EQ(replay_owner.delivered, "");
  // The status must equal the text exactly; other text before or after it does not count.
  const auto said = [&](std::string_view text) {
    return std::ranges::any_of(replay_owner.statuses,
                               [&](const std::string& s) { return s == text; });
  };
  EXPECT_TRUE(said("Early data refused: the ClientHello was seen before"));
  EXPECT_TRUE(said("ServerHello message sent"));

  // A new ClientHello on the same ticket is no replay.
  const Outcome again = Serve("rsa", SClient(with_early_data), allow);
  EXPECT_OK(again.status) << again.errors;
  EXPECT_EQ(again.early_received, "early\n");
}

TEST_F(ServerRole, Tls13WithoutEarlyDataSkipsTheEarlyDataOfAForeignTicket) {
  // A ticket of another server, which allows early data and which this one cannot open: the
  // client sends its early data all the same, and a server that takes none must skip it and
  // answer with a full handshake (RFC 8446 section 4.2.10), not fail on the first such record.
  const int port = test::FreePort();
  // openssl's own server issues the ticket, so it is sealed under a key that the server under test
  // does not have.
  test::PeerProcess issuer;
  std::string why;
  ASSERT_TRUE(issuer.StartOnPort({"openssl", "s_server", "-accept", std::to_string(port), "-quiet",
                                  "-early_data", "-cert", "rsa.pem", "-key", "rsa.key"},
                                 pki_->path(), port, why))
      << why;
  // TLS 1.3 tickets arrive after the handshake, so the input is fed only once the client reports
  // itself connected, and the sleep holds it open while the ticket comes in and is saved.
  const test::CommandResult issued =
      pki_->Try("timeout 10 " +
                test::FedOnceSeen("openssl s_client -connect 127.0.0.1:" + std::to_string(port) +
                                      " -tls1_3 -sess_out foreign.pem",
                                  kClientConnected, "echo ping; sleep 1"));
  // The client sends early data only if its session allows some, so without this line in the
  // output the rest would test nothing.
  ASSERT_NE(issued.out.find("Max Early Data: 16384"), std::string::npos) << issued.out;
  issuer.Stop();

  pki_->Write("foreign.txt", std::string(5000, 'e') + "\n");
  // No configure function is passed, so the server keeps its default of taking no early data.
  const Outcome outcome =
      Serve("rsa", SClient("-tls1_3 -sess_in foreign.pem -early_data foreign.txt"));
  EXPECT_OK(outcome.status) << outcome.errors << outcome.statuses;
  EXPECT_FALSE(outcome.early_data_accepted);
  EXPECT_EQ(outcome.early_received, "");
  // The 5000 early bytes end in a newline, so a server that delivered them would show more here
  // than the client's later "ping".
  EXPECT_EQ(outcome.received, "ping\n");
  EXPECT_NE(outcome.peer.out.find("Early data was rejected"), std::string::npos)
      << outcome.peer.out;
  EXPECT_NE(outcome.peer.out.find("pong"), std::string::npos) << outcome.peer.err;
}

TEST_F(ServerRole, Tls13DropsEarlyDataItRefusesAndGoesOnWithoutIt) {
  EarlyDataGuard::Shared().Clear();
  const auto allow = AllowEarlyData;
  // This connection only fetches the ticket. It must come before the guard is filled, while the
  // server is still working normally.
  ASSERT_OK(Serve("rsa", SClient("-tls1_3 -sess_out refused.pem"), allow).status);
  // A guard that holds all the ClientHellos it may refuses early data rather than forget one.
  const int64_t now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
  // The names count up because a ClientHello that was seen before would be refused as a replay,
  // and the guard would not fill. Each entry must be admitted, so the loop ends exactly at the
  // limit, and the client's ClientHello is the first beyond it.
  for (size_t index = 0; index < EarlyDataGuard::kMaxRecorded; ++index) {
    ASSERT_EQ(EarlyDataGuard::Shared().Admit(Concat("binder ", index), 0, 0, now_ms),
              EarlyDataGuard::Verdict::kAdmitted);
  }
  pki_->Write("refused.txt", std::string(3000, 'e') + "\n");
  const Outcome refused =
      Serve("rsa", SClient("-tls1_3 -sess_in refused.pem -early_data refused.txt"), allow);
  // The guard is emptied as soon as the connection is over, before any check, so that a full one
  // does not turn away the early data of later tests.
  EarlyDataGuard::Shared().Clear();
  EXPECT_OK(refused.status) << refused.errors << refused.statuses;
  EXPECT_FALSE(refused.early_data_accepted);
  EXPECT_NE(refused.statuses.find("Early data refused: too many ClientHellos are recorded"),
            std::string::npos)
      << refused.statuses;
  EXPECT_NE(refused.peer.out.find("Early data was rejected"), std::string::npos)
      << refused.peer.out;
  // Exactly "ping" shows that none of the 3000 refused bytes reached the owner and that the
  // handshake went on to ordinary data.
  EXPECT_EQ(refused.received, "ping\n");
  EXPECT_NE(refused.peer.out.find("pong"), std::string::npos) << refused.peer.err;

  // A ClientHello answered by a HelloRetryRequest has its early data dropped before any key.
  const auto only_p256 = [](TlsEngine& engine, test::SocketTlsOwner&) {
    engine.own_settings().max_early_data_size = 16384;
    engine.own_settings().tls13_supported_groups = ByteString("ecdhe_secp256r1");
  };
  ASSERT_OK(Serve("ec", SClient("-tls1_3 -sess_out retried.pem"), only_p256).status);
  // The client again sends its share for X25519 and lists P-256 second, which forces the retry.
  // Its early data leaves together with the first ClientHello, so the server meets records that it
  // will never have keys for and has to skip them.
  const Outcome retried = Serve(
      "ec", SClient("-tls1_3 -groups X25519:P-256 -sess_in retried.pem -early_data refused.txt"),
      only_p256);
  EXPECT_OK(retried.status) << retried.errors << retried.statuses;
  EXPECT_NE(
      retried.statuses.find("Early data refused: a HelloRetryRequest answers the ClientHello"),
      std::string::npos)
      << retried.statuses;
  EXPECT_NE(retried.peer.out.find("Early data was rejected"), std::string::npos)
      << retried.peer.out;
  EXPECT_EQ(retried.received, "ping\n");
}

TEST_F(ServerRole, Tls13RefusesAnEndOfEarlyDataThatDoesNotEndItsRecord) {
  // The early data of openssl, replayed to servers of ours that have forgotten the ClientHello:
  // its EndOfEarlyData is under the client's early key, which the ClientHello alone sets, so the
  // test can remake its record with the beginning of the Finished behind it (RFC 8446 section
  // 5.1: the handshake keys read what follows).
  EarlyDataGuard::Shared().Clear();
  const auto allow = AllowEarlyData;
  ASSERT_OK(Serve("rsa", SClient("-tls1_3 -sess_out boundary.pem"), allow).status);
  pki_->Write("boundary.txt", "early\n");
  // This connection is there to be recorded: early.wire_in holds the ClientHello, the early data
  // and the EndOfEarlyData that the loop below takes apart.
  const Outcome early =
      Serve("rsa", SClient("-tls1_3 -sess_in boundary.pem -early_data boundary.txt"), allow);
  ASSERT_OK(early.status) << early.errors << early.statuses;
  ASSERT_TRUE(early.early_data_accepted);

  // The first round puts the record together again unchanged and must succeed. It shows that
  // opening and sealing here are right, so the failure of the second round can only come from the
  // two added bytes.
  for (const bool cut : {false, true}) {
    SCOPED_TRACE(cut ? "cut" : "remade whole");
    // Both rounds send the same ClientHello, so the guard has to forget it each time, or it would
    // be refused as a replay and no early keys would be set.
    EarlyDataGuard::Shared().Clear();
    test::RecordingOwner owner;
    TlsEngine server;
    server.LoadSettings(&owner, TlsRole::kServer);
    server.own_settings().max_early_data_size = 16384;
    server.own_certificate() = test::PrivateCertificate(*pki_, "rsa");
    server.SetHandshake(CreateServerHandshake(server));
    ASSERT_OK(server.StartHandshake());
    std::string_view wire = early.wire_in;
    Status read;
    std::string answer;
    bool remade = false;
    // Takes the recording apart record by record. A record has a five-byte header, whose last two
    // bytes give the length of the rest, high byte first: 00 17 means 5 + 23 = 28 bytes. The casts
    // to uint8_t keep a byte from 0x80 up from turning negative.
    while (wire.size() >= 5 && read.ok() && !remade) {
      const size_t size =
          5 + ((static_cast<uint8_t>(wire[3]) << 8) | static_cast<uint8_t>(wire[4]));
      const std::string record(wire.substr(0, size));
      // The recording may end inside a record, and remove_prefix must not be given more than is
      // left.
      wire.remove_prefix(std::min(size, wire.size()));
      // The read state is copied before the engine sees the record, so it stands at this record's
      // place in the sequence. The same copy can therefore open the record and later seal its
      // replacement.
      const RecordState keys = server.read_state();
      // Outside the early data phase nothing is opened, and the record goes to the engine as it
      // is. That covers the ClientHello, which has to be processed before there are early keys at
      // all.
      const test::Opened opened =
          server.receiving_early_data() ? test::OpenRecords(keys, record) : test::Opened{};
      // Type 5 is EndOfEarlyData. Anything else, including the early data itself, passes through
      // unchanged.
      if (opened.messages.size() != 1 || opened.messages[0][0] != 5) {
        read = server.ProcessInput(record);
        continue;
      }
      remade = true;
      // An alert would be sealed with the write keys in force now, so they are copied before the
      // engine acts. The wire is emptied so that it then holds nothing but the answer.
      const RecordState answer_keys = server.write_state();
      owner.wire.clear();
      // The two bytes added are the type (20) and the first length byte of a Finished. That begins
      // a message in a record under the early keys which could only be completed under the
      // handshake keys.
      read = server.ProcessInput(test::SealTls13Record(
          keys, ContentType::kHandshake,
          opened.messages[0] + (cut ? test::HandshakeMessage(20, "").substr(0, 2) : "")));
      // OpenRecords reports an alert that it finds as its failure text, which is compared at the
      // end.
      if (!read.ok()) answer = test::OpenRecords(answer_keys, owner.wire).failure;
    }
    // If the loop ran out of records without meeting an EndOfEarlyData, the expectations below
    // would be judging a server that was never put to the test.
    ASSERT_TRUE(remade) << owner.last_error;
    EXPECT_EQ(owner.delivered, "early\n");
    const auto said = [&](std::string_view text) {
      return std::ranges::any_of(owner.statuses, [&](const std::string& s) { return s == text; });
    };
    // The replay stops here even when it succeeds: the client's recorded Finished belongs to the
    // keys of the original connection and would not fit this server's.
    if (!cut) {
      EXPECT_OK(read) << owner.last_error;
      EXPECT_TRUE(said("EndOfEarlyData message received"));
      continue;
    }
    EXPECT_EQ(read, error::kTlsProtocol);
    EXPECT_EQ(owner.last_error,
              "The client's EndOfEarlyData does not end its record, as the change of keys after it "
              "asks (RFC 8446 section 5.1). Sent fatal alert: UNEXPECTED_MESSAGE.");
    EXPECT_TRUE(said("Unexpected EndOfEarlyData message received from peer. Aborting."));
    EXPECT_EQ(answer, "Received fatal alert: UNEXPECTED_MESSAGE");
  }
}

TEST_F(ServerRole, Tls13EndsEarlyDataBeyondWhatTheTicketAllows) {
  EarlyDataGuard::Shared().Clear();
  const auto allow = AllowEarlyData;
  ASSERT_OK(Serve("rsa", SClient("-tls1_3 -sess_out over.pem"), allow).status);
  // The client was told 16384 bytes; a session file that says 28672 makes it send more than the
  // ticket allows. The limit is the [15] INTEGER of openssl's session.
  const std::string pem = pki_->Read("over.pem");
  // The base64 text lies between the end of the BEGIN line and the END line.
  const size_t begin = pem.find('\n') + 1;
  ByteString der(std::string_view(pem).substr(begin, pem.find("-----END") - begin));
  ASSERT_OK(der.DecodeBase64());
  std::string session(der.view());
  // In DER this is tag [15] with 4 bytes inside: an INTEGER of 2 bytes, 0x4000 = 16384. The length
  // of 6 is passed because the text ends in a zero byte, at which a plain literal would be cut
  // off.
  const std::string told("\xaf\x04\x02\x02\x40\x00", 6);
  ASSERT_NE(session.find(told), std::string::npos);
  // 0x7000 is 28672. The new value takes as many bytes as the old one, so the lengths in the
  // structures around it stay correct.
  session.replace(session.find(told), told.size(), std::string("\xaf\x04\x02\x02\x70\x00", 6));
  ByteString patched("-----BEGIN SSL SESSION PARAMETERS-----\n");
  patched.AppendBase64(session, {.line_length = Base64Format::kPemLineLength});
  patched.Append("\n-----END SSL SESSION PARAMETERS-----\n");
  pki_->Write("over-patched.pem", patched);
  // 20000 bytes lie between the two limits: the client believes it may send them, and the server
  // must stop after 16384.
  pki_->Write("over.txt", std::string(20000, 'o'));

  const Outcome over =
      Serve("rsa", SClient("-tls1_3 -sess_in over-patched.pem -early_data over.txt"), allow);
  EXPECT_EQ(over.status, error::kTlsProtocol) << over.errors << over.statuses;
  EXPECT_NE(over.errors.find("The peer sent more early data than its ticket allows."),
            std::string::npos)
      << over.errors;
  // What was within the limit may have been delivered before the breach was seen, so the size has
  // an upper bound and no exact value.
  EXPECT_LE(over.early_received.size(), 16384u);
  EXPECT_NE(over.peer.err.find("unexpected message"), std::string::npos) << over.peer.err;
}

TEST_F(ServerRole, Tls13AuthenticatesClients) {
  const auto ask = [](TlsEngine& engine, test::SocketTlsOwner&) {
    engine.settings().request_client_certificate = true;
  };
  // One RSA and one P-256 client, so both kinds of CertificateVerify are checked by the server.
  for (const char* client : {"client", "ecclient"}) {
    SCOPED_TRACE(client);
    const Outcome outcome = Serve(
        "rsa", SClient(std::string("-tls1_3 -cert ") + client + ".pem -key " + client + ".key"),
        ask);
    EXPECT_OK(outcome.status) << outcome.errors;
    EXPECT_EQ(outcome.peer_status, 0);
    EXPECT_NE(outcome.peer_subject.find(std::string("CN=") + client), std::string::npos);
    EXPECT_NE(outcome.peer.out.find("pong"), std::string::npos) << outcome.peer.err;
  }
  // A P-256 key signs with the one scheme that RFC 8446 section 4.2.3 gives it; the server's
  // RSA key signs with RSA-PSS.
  const Outcome ec = Serve("rsa", SClient("-tls1_3 -cert ecclient.pem -key ecclient.key"), ask);
  EXPECT_NE(ec.statuses.find("Local Signature scheme: rsa_pss_sha256 Remote Signature scheme: "
                             "ecdsa_secp256r1_sha256"),
            std::string::npos)
      << ec.statuses;

  // RFC 8446 section 4.4.2.4: a server that requires one says certificate_required.
  const Outcome anonymous = Serve("rsa", SClient("-tls1_3"), ask);
  // Sending no certificate is a protocol error, while a certificate that fails its check, as
  // below, has a status of its own.
  EXPECT_EQ(anonymous.status, error::kTlsProtocol);
  EXPECT_NE(anonymous.errors.find("Client did not send any certificates"), std::string::npos);
  EXPECT_NE(anonymous.peer.err.find("certificate required"), std::string::npos)
      << anonymous.peer.err;

  const Outcome stranger =
      Serve("rsa", SClient("-tls1_3 -cert stranger.pem -key stranger.key"), ask);
  EXPECT_EQ(stranger.status, error::kTlsCertificateRefused);
  EXPECT_NE(stranger.peer_status, 0);
  EXPECT_FALSE(stranger.done);
  // A TLS 1.3 client finishes its side before the server has judged its certificate, so its own
  // report of success proves nothing. What counts is that its data got no answer.
  EXPECT_EQ(stranger.peer.out.find("pong"), std::string::npos);
}

// A client's certificate is held to the path rules for a TLS client: clientAuth when it lists
// extended key usages, and a key that may sign the handshake.
TEST_F(ServerRole, TakesOnlyCertificatesMadeForClients) {
  const auto ask = [](TlsEngine& engine, test::SocketTlsOwner&) {
    engine.settings().request_client_certificate = true;
  };
  // openssl_agrees is false where openssl's purpose check and the server's rule differ on purpose,
  // and the comparison of the two is then left out.
  const struct {
    const char* name;
    std::string extensions;
    bool accepted;
    bool openssl_agrees = true;
  } kCases[] = {
      {"for clients", "extendedKeyUsage=clientAuth\n", true},
      {"for servers only", "extendedKeyUsage=serverAuth\n", false},
      // openssl's purpose allows the fixed-DH client certificates of old; a TLS 1.3 client signs
      // its CertificateVerify (RFC 8446 section 4.4.2.2).
      {"a key that may not sign", "keyUsage=keyAgreement\nextendedKeyUsage=clientAuth\n", false,
       false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // The certificate is issued anew under the same name in each round, so the client's command
    // stays the same while the extensions change.
    pki_->Issue("person",
                {.key = test::KeyKind::kP256, .issuer = "ca", .extensions = c.extensions});
    const Outcome outcome = Serve("rsa", SClient("-tls1_3 -cert person.pem -key person.key"), ask);
    EXPECT_EQ(outcome.status.ok(), c.accepted) << outcome.errors;
    EXPECT_EQ(outcome.peer.out.find("pong") != std::string::npos, c.accepted) << outcome.peer.err;
    // openssl's verdict on the same file, as an independent judge of whether the row itself is
    // right.
    const bool openssl =
        pki_->Try("openssl verify -x509_strict -purpose sslclient -CAfile ca.pem person.pem")
            .exit_code == 0;
    if (c.openssl_agrees) {
      EXPECT_EQ(openssl, c.accepted);
    }
  }
}

// A client that is not yet authenticated chooses the candidate issuers it sends, and with them
// what checking their signatures costs the server on every handshake.
TEST_F(ServerRole, BoundsTheWorkThatAClientsCandidateIssuersAsk) {
  // "costly" is the real intermediate between ca and the client's certificate, so a valid path
  // does exist. The refusal has to come from the amount of work that the candidates ask for.
  pki_->Issue("costly",
              {.key = test::KeyKind::kP256, .issuer = "ca", .extensions = test::kCaExtensions});
  pki_->Issue("costly_client", {.key = test::KeyKind::kP256, .issuer = "costly"});
  pki_->Python(test::kCostlyCandidates, "ca");
  const auto ask = [](TlsEngine& engine, test::SocketTlsOwner&) {
    engine.settings().request_client_certificate = true;
  };
  // Measuring starts after the certificates are made, so the expensive setup does not count
  // against the server.
  const test::PeakGrowth growth;
  const double start = test::CpuSeconds();
  const Outcome outcome =
      Serve("rsa",
            SClient("-tls1_3 -cert costly_client.pem -key costly_client.key -cert_chain "
                    "candidates.pem"),
            ask);
  const double seconds = test::CpuSeconds() - start;
  std::printf(
      "  a client with fifty 16,384-bit candidate issuers: refused in %.2f s of the "
      "server's CPU, peak growth %lld KB\n",
      seconds, static_cast<long long>(growth.bytes() >> 10));
  EXPECT_EQ(outcome.status, error::kTlsCertificateRefused) << outcome.errors;
  // The status alone would also fit an ordinary bad certificate. The text shows that the path
  // search stopped at its limit.
  EXPECT_NE(outcome.statuses.find(PathBuilder::kExhaustedText), std::string::npos)
      << outcome.statuses;
  EXPECT_EQ(outcome.peer.out.find("pong"), std::string::npos);
  // The bound grows with the slowdown of a sanitizer build, so the same test serves both kinds of
  // build.
  EXPECT_LT(seconds, 2.0 * test::kSanitizerSlowdown);
  test::ExpectHostileGrowthBounded(growth);
}

TEST_F(ServerRole, Tls12CompletesWithOpensslClient) {
  // suite is openssl's name for the suite, and summary is how the server's own line must begin.
  // "Protocol: TLS1 Cipher" includes the next word because "TLS1" alone would also match TLS1.1
  // and TLS1.2. The rows for TLS 1.0 and 1.1 lower openssl's security level, at whose default the
  // client would not offer these versions.
  const struct {
    const char* certificate;
    const char* options;
    const char* suite;
    /// The start of the server's summary of the handshake.
    const char* summary;
  } kCases[] = {
      // openssl names the group (secp384r1, 384 bits) and the digest that signed it (SHA384).
      // The group is asked for, since the system's openssl configuration may order its own.
      {"rsa", "-tls1_2 -curves P-384", "ECDHE-RSA-AES256-GCM-SHA384",
       "Protocol: TLS1.2 Cipher: AES-GCM Cipher strength: 256 Key exchange: ECDH Ephemeral RSA "
       "Key exchange strength: 384 Local Signature scheme: RSA_SHA384 Remote Signature scheme: "
       "None"},
      // Nothing signs an RSA key exchange: the certificate's own signature, by the EC root, is
      // named instead.
      {"rsa", "-tls1_2 -cipher AES128-SHA", "AES128-SHA",
       "Protocol: TLS1.2 Cipher: AES Cipher strength: 128 Hash: SHA1 Hash Strength: 0x14 Key "
       "exchange: RSA Key exchange strength: 2048 Local Signature scheme: ECDSA_SHA256"},
      {"ec", "-tls1_2 -cipher ECDHE-ECDSA-AES128-GCM-SHA256", "ECDHE-ECDSA-AES128-GCM-SHA256",
       "Protocol: TLS1.2"},
      {"ec", "-tls1_2 -cipher ECDHE-ECDSA-AES256-GCM-SHA384 -curves P-384:P-256",
       "ECDHE-ECDSA-AES256-GCM-SHA384", "Protocol: TLS1.2"},
      // The client's first suite needs an RSA key, which this certificate has not.
      {"ec", "-tls1_2 -cipher ECDHE-RSA-AES128-GCM-SHA256:ECDHE-ECDSA-AES128-GCM-SHA256",
       "ECDHE-ECDSA-AES128-GCM-SHA256", "Protocol: TLS1.2"},
      {"rsa", "-tls1_1 -cipher ECDHE-RSA-AES128-SHA:@SECLEVEL=0", "ECDHE-RSA-AES128-SHA",
       "Protocol: TLS1.1"},
      {"rsa", "-tls1 -cipher AES256-SHA:@SECLEVEL=0", "AES256-SHA", "Protocol: TLS1 Cipher"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.options);
    const Outcome outcome = Serve(c.certificate, SClient(c.options));
    EXPECT_OK(outcome.status) << outcome.errors << outcome.statuses;
    EXPECT_TRUE(outcome.done) << outcome.peer.err;
    EXPECT_NE(outcome.peer.out.find("pong"), std::string::npos) << outcome.peer.err;
    EXPECT_NE(outcome.peer.out.find(std::string("Cipher is ") + c.suite), std::string::npos)
        << outcome.peer.out;
    EXPECT_NE(outcome.statuses.find(std::string("Negotiated SSL parameters: ") + c.summary),
              std::string::npos)
        << outcome.statuses << outcome.peer.out;
  }
}

TEST_F(ServerRole, Tls12SignsItsKeyExchangeWithASchemeTheClientOffered) {
  // The second row allows PKCS#1 with SHA-512 and RSA-PSS with SHA-384. The first is expected
  // although the suite's PRF uses SHA-384, as PKCS#1 goes before RSA-PSS.
  const struct {
    const char* certificate;
    const char* options;
    /// What the summary names as the own signature, or nullptr for a refusal.
    const char* scheme;
  } kCases[] = {
      {"rsa", "-sigalgs RSA-PSS+SHA256 -cipher ECDHE-RSA-AES128-GCM-SHA256", "RSA_SHA256_PSS"},
      {"rsa", "-sigalgs RSA+SHA512:RSA-PSS+SHA384 -cipher ECDHE-RSA-AES256-GCM-SHA384",
       "RSA_SHA512"},
      {"ec", "-sigalgs ECDSA+SHA384 -cipher ECDHE-ECDSA-AES128-GCM-SHA256", "IdEcPublicKey_SHA384"},
      // RSA-PSS under a PSS key only, which an rsaEncryption key does not make: no ServerHello,
      // but handshake_failure.
      {"rsa", "-sigalgs rsa_pss_pss_sha256 -cipher ECDHE-RSA-AES128-GCM-SHA256", nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.options);
    const Outcome outcome =
        Serve(c.certificate, SClient(std::string("-tls1_2 -curves P-256 ") + c.options));
    if (c.scheme) {
      EXPECT_OK(outcome.status) << outcome.errors;
      EXPECT_NE(outcome.peer.out.find("pong"), std::string::npos) << outcome.peer.err;
      // The space at the end makes the name match as a whole, so that RSA_SHA256 could not pass
      // for RSA_SHA256_PSS.
      EXPECT_NE(outcome.statuses.find(std::string("Local Signature scheme: ") + c.scheme + " "),
                std::string::npos)
          << outcome.statuses;
    } else {
      EXPECT_EQ(outcome.status, error::kTlsUnsupported);
      EXPECT_NE(outcome.peer.err.find("handshake failure"), std::string::npos) << outcome.peer.err;
      // The server must find out that no scheme fits before it commits itself to anything, so no
      // ServerHello may have left.
      EXPECT_EQ(outcome.statuses.find("ServerHello message sent"), std::string::npos);
    }
  }
}

TEST_F(ServerRole, ACopiedEngineResumesTheSessionsOfItsOriginal) {
  TlsEngine original;
  // With tickets off, the session can only come back through its id, and so only from an engine
  // that has it in its cache.
  const Outcome first =
      Serve("rsa", SClient("-tls1_2 -no_ticket -sess_out copied.pem"), {}, &original);
  ASSERT_OK(first.status) << first.errors;
  TlsEngine copy;
  // The copy is made after the first connection, when the original already holds the session.
  copy.Assign(original);
  const Outcome second = Serve("rsa", SClient("-tls1_2 -no_ticket -sess_in copied.pem"), {}, &copy);
  EXPECT_OK(second.status) << second.errors;
  EXPECT_NE(second.peer.out.find("Reused, TLSv1.2"), std::string::npos) << second.peer.out;
}

TEST_F(ServerRole, Tls12ResumesBySessionId) {
  // The cache belongs to the engine: a server that resumes serves the next connection with the
  // same engine.
  TlsEngine engine;
  // -no_ticket keeps the client from resuming by ticket, which would work without the cache and
  // hide a fault in it.
  const Outcome first =
      Serve("rsa", SClient("-tls1_2 -no_ticket -sess_out session12.pem"), {}, &engine);
  ASSERT_OK(first.status) << first.errors;
  EXPECT_NE(first.peer.out.find("New, TLSv1.2"), std::string::npos) << first.peer.out;
  const Outcome second =
      Serve("rsa", SClient("-tls1_2 -no_ticket -sess_in session12.pem"), {}, &engine);
  EXPECT_OK(second.status) << second.errors << second.statuses << second.peer.err;
  EXPECT_NE(second.peer.out.find("Reused, TLSv1.2"), std::string::npos) << second.peer.out;
  EXPECT_EQ(second.statuses.find("Certificate sent to peer"), std::string::npos);

  // Another engine has another cache: the same session is not resumed there.
  const Outcome elsewhere = Serve("rsa", SClient("-tls1_2 -no_ticket -sess_in session12.pem"));
  // A session that is not known is no error: the connection succeeds with a full handshake.
  EXPECT_OK(elsewhere.status) << elsewhere.errors;
  EXPECT_NE(elsewhere.peer.out.find("New, TLSv1.2"), std::string::npos);
}

TEST_F(ServerRole, Tls12ResumesOnlyUnderTheServerNameOfTheSession) {
  // RFC 6066 section 3: a session offered under another server_name gets a full handshake.
  const struct {
    // first and second are the client's options on the two connections. A name must match without
    // regard to case, and having no name counts as a value of its own that matches only itself.
    const char* name;
    const char* first;
    const char* second;
    const char* outcome;
  } kCases[] = {
      {"the same name", "-servername localhost", "-servername localhost", "Reused, TLSv1.2"},
      {"the same name in capitals", "-servername localhost", "-servername LOCALHOST",
       "Reused, TLSv1.2"},
      {"no name either time", "-noservername", "-noservername", "Reused, TLSv1.2"},
      {"another name", "-servername localhost", "-servername other.test", "New, TLSv1.2"},
      {"a name where there was none", "-noservername", "-servername localhost", "New, TLSv1.2"},
      {"no name where there was one", "-servername localhost", "-noservername", "New, TLSv1.2"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Each row has its own engine, so its cache can hold no session from another row.
    TlsEngine engine;
    const Outcome first =
        Serve("rsa", SClient(std::string("-tls1_2 -no_ticket -sess_out named.pem ") + c.first), {},
              &engine);
    ASSERT_OK(first.status) << first.errors;
    const Outcome second =
        Serve("rsa", SClient(std::string("-tls1_2 -no_ticket -sess_in named.pem ") + c.second), {},
              &engine);
    EXPECT_OK(second.status) << second.errors;
    EXPECT_NE(second.peer.out.find(c.outcome), std::string::npos) << second.peer.out;
    // Both sides are booleans: the certificate stays away exactly when the session is resumed,
    // which checks the client's report against the server's.
    EXPECT_EQ(second.statuses.find("Certificate sent to peer") == std::string::npos,
              std::string_view(c.outcome).starts_with("Reused"));
  }
}

TEST_F(ServerRole, Tls12AuthenticatesRsaClients) {
  const auto ask = [](TlsEngine& engine, test::SocketTlsOwner&) {
    engine.settings().request_client_certificate = true;
  };
  // The server has an EC key and the client an RSA key, so an RSA signature in this handshake can
  // only be the client's.
  const Outcome outcome = Serve("ec", SClient("-tls1_2 -cert client.pem -key client.key"), ask);
  EXPECT_OK(outcome.status) << outcome.errors;
  EXPECT_EQ(outcome.peer_status, 0);
  EXPECT_NE(outcome.peer_subject.find("CN=client"), std::string::npos);
  EXPECT_NE(outcome.peer.out.find("pong"), std::string::npos) << outcome.peer.err;
  // The client signed its CertificateVerify with SHA-256, the one RSA pair that the request names.
  EXPECT_NE(outcome.statuses.find(" Remote Signature scheme: RSA_SHA256"), std::string::npos)
      << outcome.statuses;

  // The request names RSA and DSA only, so an ECDSA client has nothing to send, and is told so
  // with handshake_failure (RFC 5246 section 7.4.6).
  const Outcome ec = Serve("rsa", SClient("-tls1_2 -cert ecclient.pem -key ecclient.key"), ask);
  EXPECT_EQ(ec.status, error::kTlsProtocol);
  EXPECT_NE(ec.errors.find("Client did not send any certificates"), std::string::npos);
  EXPECT_NE(ec.peer.err.find("alert handshake failure"), std::string::npos) << ec.peer.err;
}

TEST_F(ServerRole, Tls12RenegotiatesOnlyWhenAskedAndWithASecureClient) {
  const auto enable = [](TlsEngine& engine, test::SocketTlsOwner&) {
    engine.own_settings().enable_renegotiation = true;
  };
  // "R" on its own line makes s_client renegotiate before it sends the line that follows.
  const std::string s_client =
      test::FedOnceSeen("openssl s_client -connect 127.0.0.1:%PORT% -CAfile ca.pem -tls1_2",
                        kClientConnected, "echo R; sleep 0.5; echo ping; sleep 1");
  // gnutls-cli renegotiates once after its handshake, then reads its input, which ends.
  const auto gnutls = [](const std::string& priority) {
    // The argument is added to the end of the priority string, so that one more case can switch
    // off the renegotiation extension and leave the rest unchanged.
    return test::FedOnceSeen(
        "GNUTLS_SYSTEM_PRIORITY_FILE=/dev/null gnutls-cli --port %PORT% --x509cafile ca.pem "
        "--rehandshake --verify-hostname localhost --priority NORMAL:-VERS-ALL:+VERS-TLS1.2" +
            priority + " 127.0.0.1",
        kGnutlsConnected, "sleep 0.2");
  };
  const std::string gnutls_cli = gnutls("");
  const Outcome secure = Serve("rsa", s_client, enable);
  EXPECT_OK(secure.status) << secure.errors;
  EXPECT_NE(secure.statuses.find("Rehandshake start"), std::string::npos) << secure.peer.err;
  EXPECT_NE(secure.statuses.find("Rehandshake done"), std::string::npos);
  EXPECT_NE(secure.peer.out.find("pong"), std::string::npos) << secure.peer.err;
  // This client sends no line of data, so there is no "pong" to look for. Serve ends when the
  // client closes, and the status line is the proof.
  const Outcome secure_gnutls = Serve("rsa", gnutls_cli, enable);
  EXPECT_NE(secure_gnutls.statuses.find("Rehandshake done"), std::string::npos)
      << secure_gnutls.statuses << secure_gnutls.peer.out << secure_gnutls.peer.err;

  // A server that was not told otherwise refuses every client's renegotiation (openssl's client
  // then ends the connection itself).
  for (const std::string& client : {s_client, gnutls_cli}) {
    SCOPED_TRACE(client);
    const Outcome refused = Serve("rsa", client);
    EXPECT_NE(refused.statuses.find("Send NO_RENEGOTIATION alert message"), std::string::npos)
        << refused.statuses << refused.peer.err;
    // The request has to be turned away before any new handshake begins, not broken off halfway.
    EXPECT_EQ(refused.statuses.find("Rehandshake start"), std::string::npos);
  }

  // RFC 5746 section 4.4: with renegotiation on, a client without the extension is still refused.
  const Outcome legacy = Serve("rsa", gnutls(":%DISABLE_SAFE_RENEGOTIATION"), enable);
  EXPECT_NE(legacy.statuses.find("Send NO_RENEGOTIATION alert message"), std::string::npos)
      << legacy.statuses << legacy.peer.out << legacy.peer.err;
  EXPECT_EQ(legacy.statuses.find("Rehandshake start"), std::string::npos);
}

TEST_F(ServerRole, Tls12RunsAllowedRenegotiationsUpToItsBound) {
  // s_client asks five times, half a second apart; the server runs SSLMaxRenegotiations of them
  // (3 unless set) and refuses the next with no_renegotiation, after which s_client goes.
  const std::string s_client = test::FedOnceSeen(
      "openssl s_client -connect 127.0.0.1:%PORT% -CAfile ca.pem -tls1_2", kClientConnected,
      "for i in 1 2 3 4 5; do echo R; sleep 0.5; done; echo ping; sleep 1");
  // Counts how often a text occurs, since a plain find could not tell three renegotiations from
  // one.
  const auto count = [](const std::string& text, const std::string& what) {
    size_t found = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
      ++found;
    }
    return found;
  };
  // -1 leaves the setting alone and so tests its default of 3; 1 shows that the setting is obeyed.
  for (const int bound : {-1, 1}) {
    SCOPED_TRACE(bound);
    const Outcome outcome =
        Serve("rsa", s_client, [bound](TlsEngine& engine, test::SocketTlsOwner&) {
          engine.own_settings().enable_renegotiation = true;
          if (bound >= 0) engine.own_settings().max_renegotiations = bound;
        });
    const size_t expected = bound >= 0 ? static_cast<size_t>(bound) : 3u;
    EXPECT_EQ(count(outcome.statuses, "Rehandshake done"), expected)
        << outcome.statuses << outcome.peer.err;
    // The number of refusals depends on how soon s_client leaves, so at least one is asked for,
    // while the completed ones are counted exactly.
    EXPECT_GE(count(outcome.statuses, "The client asked to renegotiate too often."), 1u)
        << outcome.statuses << outcome.peer.err;
  }
}

TEST_F(ServerRole, EndsAnInappropriateFallback) {
  // Makes a configure function for a set of protocols. The number is captured by value, because
  // the returned function is called after this one has ended. 0x3C00 includes TLS 1.3, and 0x0C00
  // has TLS 1.2 as its best version.
  const auto enable = [](int protocols) {
    return [protocols](TlsEngine& engine, test::SocketTlsOwner&) {
      engine.own_settings().enabled_protocols = protocols;
    };
  };
  // RFC 7507: a retry at TLS 1.2 to a server that has TLS 1.3 was forced by someone between.
  const Outcome forced = Serve("rsa", SClient("-tls1_2 -fallback_scsv"), enable(0x3C00));
  EXPECT_EQ(forced.status, error::kTlsProtocol);
  EXPECT_NE(forced.errors.find("Inappropriate fallback: client wants TLS1.2"), std::string::npos)
      << forced.errors;
  EXPECT_NE(forced.peer.err.find("inappropriate fallback"), std::string::npos) << forced.peer.err;

  // At the best version the server has, the signal is harmless.
  const Outcome best = Serve("rsa", SClient("-tls1_2 -fallback_scsv"), enable(0x0C00));
  EXPECT_OK(best.status) << best.errors;
  EXPECT_NE(best.peer.out.find("pong"), std::string::npos) << best.peer.err;
}

/// The server role as a scanner meets it: every connection to a listener of its own gets an
/// engine of its own, with the engine's defaults, until the object goes. The first line of data is
/// answered with a small HTTP response, and the connection closed.
class ServingLoop {
 public:
  ServingLoop(const test::Pki& pki, const std::string& certificate)
      : certificate_(test::PrivateCertificate(pki, certificate)), ca_file_(pki.Path("ca.pem")) {
    // The thread is started in the body, after the listener, certificate and stop flag have been
    // constructed, because Run uses them from its first moment.
    EXPECT_NE(listener_.port(), 0);
    thread_ = std::thread([this] { Run(); });
  }
  ~ServingLoop() {
    // Run looks at the flag at least once per poll, which waits 50 ms at most. The join must be
    // complete before the members that Run uses are destroyed.
    stop_ = true;
    thread_.join();
  }
  int port() const { return listener_.port(); }

 private:
  // One client with its own engine. The engine is given a pointer to the owner next to it, so a
  // Connection must not move in memory and is held by unique_ptr. The members are destroyed in
  // reverse order, the engine before its owner.
  struct Connection {
    explicit Connection(int socket) : fd(socket), owner(socket) {}
    ~Connection() { ::close(fd); }
    int fd;
    test::SocketTlsOwner owner;
    TlsEngine engine;
    // A scanner may open a connection and leave it idle, so each gets 20 seconds at most.
    std::chrono::steady_clock::time_point deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(20);
  };

  // One thread serves all clients. Each round waits for input, reads once from every ready
  // connection, removes those that are done and only then accepts a new one. The order keeps the
  // three lists of a round in step.
  void Run() {
    std::vector<std::unique_ptr<Connection>> connections;
    while (!stop_) {
      // The listener has index 0, so connection i is found at waiting[i + 1] in this round.
      std::vector<pollfd> waiting{{listener_.fd(), POLLIN, 0}};
      for (const auto& connection : connections) waiting.push_back({connection->fd, POLLIN, 0});
      if (::poll(waiting.data(), waiting.size(), 50) <= 0) continue;
      // Finished connections are only marked at first: erasing one inside the loop would shift the
      // others away from their poll entries.
      std::vector<bool> done(connections.size());
      for (size_t i = 0; i < connections.size(); ++i) {
        Connection& c = *connections[i];
        done[i] = std::chrono::steady_clock::now() > c.deadline;
        // A hangup or socket error counts as ready too, so that recv runs and reports the end.
        if (done[i] || !(waiting[i + 1].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        char buffer[16384];
        const ssize_t got = ::recv(c.fd, buffer, sizeof buffer, 0);
        // The test for got <= 0 comes first, so the engine never sees a negative length turned
        // into a huge one. Either a closed socket or an engine error ends the connection.
        done[i] = got <= 0 || !c.engine.ProcessInput({buffer, static_cast<size_t>(got)}).ok();
        if (!done[i] && c.owner.received.find('\n') != std::string::npos) {
          size_t accepted = 0;
          c.engine
              .Send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok", accepted)
              .Ignore();
          c.engine.Close(Status::Ok(), false).Ignore();
          done[i] = true;
        }
      }
      // Going backwards, an erase moves only connections that were already looked at. With 1 and 3
      // done, 3 goes first, and 1 still has its index.
      for (size_t i = connections.size(); i-- > 0;) {
        if (done[i]) connections.erase(connections.begin() + static_cast<std::ptrdiff_t>(i));
      }
      // A new connection is added last because it has no entry in waiting or done for this round;
      // it is polled in the next.
      if (waiting[0].revents & POLLIN) {
        // Without SOCK_CLOEXEC a program started meanwhile by the test would inherit the socket,
        // and the client would not see it close.
        const int fd = ::accept4(listener_.fd(), nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        auto connection = std::make_unique<Connection>(fd);
        TlsEngine& engine = connection->engine;
        engine.LoadSettings(&connection->owner, TlsRole::kServer);
        engine.own_certificate() = certificate_;
        engine.SetCaCertFilePaths(ca_file_);
        engine.SetHandshake(CreateServerHandshake(engine));
        // If the handshake cannot start, the connection is not stored, and its destructor closes
        // the socket at the end of this block.
        if (engine.StartHandshake().ok()) connections.push_back(std::move(connection));
      }
    }
  }

  Certificate certificate_;
  std::string ca_file_;
  test::LoopbackListener listener_{16};
  // Written by the thread that destroys the object and read by the serving one, hence atomic.
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST_F(ServerRole, TestsslFlagsNeitherClientRenegotiationNorAMissingFallbackSignal) {
  if (!test::HaveProgram("testssl")) {
    PEER_MISSING("testssl.sh is needed");
  }
  // The server runs until the end of the test, well after testssl has made its many connections to
  // it.
  ServingLoop server(*pki_, "rsa");
  // The fallback check retries at TLS 1.1 with the signal, which Debian's openssl sends only when
  // its configuration lets it speak TLS 1.1.
  pki_->Write("legacy.cnf",
              "openssl_conf = init\n[init]\nssl_conf = ssl\n[ssl]\nsystem_default = tls\n"
              "[tls]\nMinProtocol = TLSv1\nCipherString = DEFAULT@SECLEVEL=0\n");
  // Only the renegotiation and fallback checks, with the findings as JSON.
  const test::CommandResult run = pki_->Try(
      "OPENSSL_CONF=legacy.cnf timeout 300 testssl --quiet --color 0 --warnings off --nodns none "
      "--ip 127.0.0.1 -R -Z --jsonfile testssl.json 127.0.0.1:" +
      std::to_string(server.port()));
  // Turns the JSON into one line per finding, of the form "id | severity | finding", so that plain
  // text searches are enough below.
  const std::string findings = pki_->Python(R"(
import json
for finding in json.load(open('testssl.json')):
    print(finding['id'], finding['severity'], finding['finding'], sep=' | ')
)");
  SCOPED_TRACE(findings + run.out);
  for (const char* id : {"secure_renego", "secure_client_renego", "fallback_SCSV"}) {
    SCOPED_TRACE(id);
    // The separator belongs to the search, so an id that merely begins with the same letters is
    // not taken for it.
    const size_t at = findings.find(std::string(id) + " | ");
    ASSERT_NE(at, std::string::npos);
    // The severity is looked for in this line alone; an OK of another finding must not count.
    const std::string line = findings.substr(at, findings.find('\n', at) - at);
    EXPECT_NE(line.find(" | OK | "), std::string::npos);
  }
}

TEST_F(ServerRole, SendsItsChainWithoutTheRootOrItsCertificateAlone) {
  const Outcome chained = Serve("rsa", SClient("-tls1_3 -showcerts"));
  EXPECT_OK(chained.status) << chained.errors;
  EXPECT_EQ(chained.errors.find("279"), std::string::npos) << chained.errors;
  const std::string printed = NamesUnspaced(chained.peer.out);
  EXPECT_NE(printed.find(" 0 s:CN=localhost"), std::string::npos) << chained.peer.out;
  // The CA issued the certificate directly and is itself the root, so the chain sent has just one
  // entry, number 0.
  EXPECT_EQ(printed.find(" 1 s:CN=ca"), std::string::npos) << "the root stays home";

  // Without its issuer the server reports it and presents the certificate alone.
  const Outcome alone =
      Serve("rsa", SClient("-tls1_3"),
            [](TlsEngine& engine, test::SocketTlsOwner&) { engine.SetCaCertFilePaths(""); });
  // Not finding the issuer is reported but does not end the handshake. The client has ca.pem
  // itself, so it can still verify the single certificate.
  EXPECT_OK(alone.status) << alone.errors;
  EXPECT_NE(alone.errors.find("279 Could not get certificate chain for our certificate"),
            std::string::npos)
      << alone.errors;
  EXPECT_NE(alone.peer.out.find("pong"), std::string::npos);
}

TEST_F(ServerRole, CompletesWithGnutlsClient) {
  // description is a part of the line in which gnutls-cli sums up the session. -KX-ALL followed by
  // one key exchange leaves the client no other, so the last row must use RSA key transport.
  const struct {
    const char* certificate;
    const char* priority;
    const char* cipher_list;
    const char* description;
  } kCases[] = {
      {"rsa", "NORMAL:-VERS-ALL:+VERS-TLS1.3", "*", "(TLS1.3-X.509)"},
      {"ec", "NORMAL:-VERS-ALL:+VERS-TLS1.3", "*", "(TLS1.3-X.509)"},
      {"ec", "NORMAL:-VERS-ALL:+VERS-TLS1.2:-KX-ALL:+ECDHE-ECDSA", "*",
       "(TLS1.2-X.509)-(ECDHE-SECP256R1)-(ECDSA-SHA384)"},
      {"rsa", "NORMAL:-VERS-ALL:+VERS-TLS1.2:-KX-ALL:+RSA", "*", "(TLS1.2-X.509)-(RSA)"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.priority);
    // The input waits for gnutls-cli to finish its handshake, and the sleep then keeps it open
    // long enough for "pong" to be printed.
    const Outcome outcome = Serve(
        c.certificate,
        // A system's gnutls configuration (Ubuntu's refuses TLS 1.0) is not read.
        test::FedOnceSeen(std::string("GNUTLS_SYSTEM_PRIORITY_FILE=/dev/null gnutls-cli --port "
                                      "%PORT% --x509cafile ca.pem --verify-hostname localhost "
                                      "--priority ") +
                              c.priority + " 127.0.0.1",
                          kGnutlsConnected, "echo ping; sleep 1"),
        [&c](TlsEngine& engine, test::SocketTlsOwner&) { engine.SetCipherList(c.cipher_list); });
    EXPECT_OK(outcome.status) << outcome.errors << outcome.statuses;
    EXPECT_NE(outcome.peer.out.find(c.description), std::string::npos) << outcome.peer.out;
    EXPECT_NE(outcome.peer.out.find("pong"), std::string::npos) << outcome.peer.err;
  }
}

TEST_F(ServerRole, KeyLogEqualsTheClientsLineForLine) {
  for (const char* options : {"-tls1_3", "-tls1_2"}) {
    SCOPED_TRACE(options);
    ::unlink(pki_->Path("client-keys.log").c_str());
    ::unlink(pki_->Path("server-keys.log").c_str());
    // Both logs were just removed, so each round compares the lines of its own connection only.
    const std::string log = pki_->Path("server-keys.log");
    const Outcome outcome =
        Serve("rsa", SClient(std::string(options) + " -keylogfile client-keys.log"),
              [&log](TlsEngine& engine, test::SocketTlsOwner&) {
                engine.own_settings().key_log_file = ByteString(log);
              });
    ASSERT_OK(outcome.status) << outcome.errors;
    // Makes two logs comparable: comment lines and empty lines go, and the rest is sorted, because
    // the two sides may write the same secrets in a different order.
    const auto lines = [](std::string text) {
      std::vector<std::string> kept;
      for (size_t at = 0; at < text.size();) {
        const size_t end = text.find('\n', at);
        // For a last line without a newline, end is npos, and substr then takes whatever is left.
        const std::string line = text.substr(at, end - at);
        if (!line.empty() && line[0] != '#') kept.push_back(line);
        // Adding 1 to npos would wrap around to 0 and start over, so that case goes to the end of
        // the text instead.
        at = end == std::string::npos ? text.size() : end + 1;
      }
      std::sort(kept.begin(), kept.end());
      return kept;
    };
    const auto ours = lines(pki_->Read("server-keys.log"));
    // Guards the comparison below, which two empty logs would also pass.
    EXPECT_FALSE(ours.empty());
    EXPECT_EQ(ours, lines(pki_->Read("client-keys.log")));
  }
}

}  // namespace
}  // namespace vellumark
