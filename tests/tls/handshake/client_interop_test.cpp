#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <csignal>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <thread>

#include "support/certificates.h"
#include "support/expect.h"
#include "support/peer_process.h"
#include "support/tls_socket_owner.h"
#include "support/tools.h"
#include "tls/cipher_suite.h"
#include "tls/handshake/client_handshake.h"
#include "tls/tls_engine.h"

namespace vellumark {
namespace {

struct Outcome {
  Status status;
  test::CommandResult peer;
  std::string errors, statuses, received, version, suite, key_exchange, failure;
  std::string key_log, peer_key_log, alpn;
  bool done = false;
};

std::vector<std::string> SortedLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line[0] != '#') lines.push_back(line);
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

class ClientRole : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    pki_ = std::make_unique<test::Pki>();
    pki_->IssueCa("ca", "", test::KeyKind::kP256);
    pki_->Issue("rsa", {.key = test::KeyKind::kRsa, .issuer = "ca", .subject = "/CN=localhost"});
    pki_->Issue("ec", {.key = test::KeyKind::kP256, .issuer = "ca", .subject = "/CN=localhost"});
    pki_->Issue("ed25519",
                {.key = test::KeyKind::kEd25519, .issuer = "ca", .subject = "/CN=localhost"});
    pki_->Issue("client", {.key = test::KeyKind::kRsa, .issuer = "ca"});
    pki_->Issue("ecclient", {.key = test::KeyKind::kP256, .issuer = "ca"});
    pki_->Issue("other",
                {.key = test::KeyKind::kP256, .issuer = "ca", .subject = "/CN=other.example"});
    pki_->Issue("star", {.key = test::KeyKind::kP256, .issuer = "ca", .subject = "/CN=*"});
    pki_->Issue("wide", {.key = test::KeyKind::kP256, .issuer = "ca", .subject = "/CN=*.example"});
    pki_->Issue("wildcard",
                {.key = test::KeyKind::kP256, .issuer = "ca", .subject = "/CN=*.a.example"});
  }
  static void TearDownTestSuite() { pki_.reset(); }

  /// Runs `peer_command` ("%PORT%" replaced) and fetches a page from it with a client engine that
  /// `configure` may set up: a GET, then everything until the peer closes.
  static Outcome Fetch(const std::string& peer_command,
                       const std::function<void(TlsEngine&)>& configure = {},
                       const std::string& request = "GET / HTTP/1.0\r\n\r\n",
                       bool stop_peer = false, TlsEngine* reused = nullptr, int connections = 1) {
    const int port = test::FreePort();
    std::string command = peer_command;
    command.replace(command.find("%PORT%"), 6, std::to_string(port));
    const std::string peer_log = pki_->Path("peer-keys.log");
    const std::string own_log = pki_->Path("own-keys.log");
    ::unlink(peer_log.c_str());
    ::unlink(own_log.c_str());

    const std::string pid_file = pki_->Path("peer.pid");
    ::unlink(pid_file.c_str());
    Outcome outcome;
    std::thread peer(
        // $! is the peer itself, whatever shells stand around the command.
        [&] {
          outcome.peer = pki_->Try("timeout 10 " + command + " & echo $! > peer.pid; wait $!");
        });
    TlsEngine own_engine;
    TlsEngine& engine = reused ? *reused : own_engine;
    for (int round = 0; round < connections; ++round) {
      const int fd = test::ConnectLoopback(port);
      if (fd < 0) {
        ADD_FAILURE() << "the peer did not listen";
        break;
      }
      test::SocketTlsOwner owner(fd);
      engine.LoadSettings(&owner, TlsRole::kClient);
      engine.SetHostName("localhost");
      engine.SetCaCertFilePaths(pki_->Path("ca.pem"));
      engine.own_settings().key_log_file = ByteString(own_log);
      if (!engine.has_handshake()) engine.SetHandshake(std::make_unique<ClientHandshake>(engine));
      if (configure) configure(engine);
      outcome.status = test::FetchOverTls(engine, owner, fd, request);
      ::shutdown(fd, SHUT_RDWR);
      ::close(fd);
      engine.Close(Status::Ok(), true).Ignore();
      outcome.errors += owner.errors;
      outcome.statuses += owner.statuses;
      outcome.received = owner.received;
      outcome.version = owner.version;
      outcome.suite = owner.suite;
      outcome.key_exchange = owner.key_exchange;
      outcome.failure = owner.failure;
      outcome.done = owner.done;
      outcome.alpn = std::string(engine.negotiated_alpn().view());
      if (!outcome.status.ok()) break;
    }
    if (stop_peer) {
      // A server that serves forever is stopped by its process id once the page is in.
      const std::string pid = pki_->Read("peer.pid");
      if (!pid.empty()) ::kill(static_cast<pid_t>(std::stol(pid)), SIGTERM);
    }
    peer.join();
    outcome.key_log = ::access(own_log.c_str(), R_OK) == 0 ? test::ReadFile(own_log) : "";
    outcome.peer_key_log = ::access(peer_log.c_str(), R_OK) == 0 ? test::ReadFile(peer_log) : "";
    return outcome;
  }

  static std::string SServer(const std::string& certificate, const std::string& options) {
    return "openssl s_server -accept %PORT% -naccept 1 -www -cert " + certificate + ".pem -key " +
           certificate + ".key -keylogfile peer-keys.log " + options;
  }

  static void ExpectPage(const Outcome& outcome) {
    EXPECT_OK(outcome.status) << outcome.errors << outcome.failure;
    EXPECT_TRUE(outcome.done) << outcome.statuses << outcome.peer.err;
    EXPECT_NE(outcome.received.find("HTTP/1.0 200 "), std::string::npos)
        << outcome.statuses << outcome.peer.out << outcome.peer.err;
    EXPECT_FALSE(outcome.key_log.empty());
    EXPECT_EQ(SortedLines(outcome.key_log), SortedLines(outcome.peer_key_log));
  }

  static inline std::unique_ptr<test::Pki> pki_;
};

/// The openssl names of the IANA suites, from openssl itself.
std::map<std::string, std::string> OpensslSuiteNames() {
  test::TempDir dir;
  std::istringstream in(dir.Run("openssl ciphers -stdname 'ALL:COMPLEMENTOFALL:@SECLEVEL=0'"));
  std::map<std::string, std::string> names;
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string iana, dash, name;
    if (words >> iana >> dash >> name) names[iana] = name;
  }
  return names;
}

TEST_F(ClientRole, FetchesAPageWithEveryDefaultSuiteOfEachVersion) {
  const std::map<std::string, std::string> openssl = OpensslSuiteNames();
  const struct {
    int protocols;
    int version;
    const char* option;
    const char* text;
  } kVersions[] = {{0x3000, 0x0304, "-tls1_3", "TLS1.3"},
                   {0x0C00, 0x0303, "-tls1_2", "TLS1.2"},
                   {0x0300, 0x0302, "-tls1_1", "TLS1.1"},
                   {0x00C0, 0x0301, "-tls1", "TLS1"}};
  int runs = 0;
  for (const auto& v : kVersions) {
    for (const CipherSuite& suite : CipherSuite::DefaultList()) {
      const std::string name(suite.name());
      const auto found = openssl.find(name);
      const bool usable = v.version == 0x0304
                              ? suite.IsTls13()
                              : !suite.IsTls13() && suite.min_version() <= v.version;
      // openssl has no static ECDH suites; those are tried against the scripted peers.
      if (!usable || found == openssl.end()) continue;
      SCOPED_TRACE(name + " " + v.text);
      const bool ecdsa = name.find("ECDSA") != std::string::npos;
      const std::string options =
          std::string(v.option) + (v.version == 0x0304
                                       ? " -ciphersuites " + name
                                       : " -cipher '" + found->second + ":@SECLEVEL=0'");
      const Outcome outcome = Fetch(SServer(ecdsa ? "ec" : "rsa", options), [&](TlsEngine& engine) {
        engine.own_settings().enabled_protocols = v.protocols;
        engine.SetCipherList(name);
      });
      ExpectPage(outcome);
      EXPECT_EQ(outcome.suite, name);
      EXPECT_EQ(outcome.version, v.text);
      ++runs;
    }
  }
  EXPECT_GE(runs, 30);
}

TEST_F(ClientRole, AgreesOnEveryTls13Group) {
  const struct {
    const char* setting;
    const char* openssl;
  } kGroups[] = {{"ecdhe_x25519", "X25519"},   {"ecdhe_x448", "X448"},
                 {"ecdhe_secp256r1", "P-256"}, {"ecdhe_secp384r1", "P-384"},
                 {"ecdhe_secp521r1", "P-521"}, {"ffdhe_2048", "ffdhe2048"},
                 {"ffdhe_3072", "ffdhe3072"},  {"ffdhe_4096", "ffdhe4096"},
                 {"ffdhe_6144", "ffdhe6144"},  {"ffdhe_8192", "ffdhe8192"}};
  for (const auto& g : kGroups) {
    SCOPED_TRACE(g.setting);
    const Outcome outcome =
        Fetch(SServer("rsa", std::string("-tls1_3 -groups ") + g.openssl), [&](TlsEngine& engine) {
          engine.own_settings().enabled_protocols = 0x3C00;
          engine.own_settings().tls13_supported_groups = ByteString(g.setting);
          engine.own_settings().tls13_key_share_groups = ByteString(g.setting);
        });
    ExpectPage(outcome);
    EXPECT_EQ(outcome.key_exchange, g.setting);
  }
}

TEST_F(ClientRole, AnswersAHelloRetryRequest) {
  // The default key shares leave out x448, so the server asks for one.
  const Outcome outcome = Fetch(SServer("ec", "-tls1_3 -groups X448"), [](TlsEngine& engine) {
    engine.own_settings().enabled_protocols = 0x3C00;
  });
  ExpectPage(outcome);
  EXPECT_EQ(outcome.key_exchange, "ecdhe_x448");
}

TEST_F(ClientRole, OffersEveryVersionAndTakesTheServersChoice) {
  const struct {
    const char* option;
    const char* version;
  } kCases[] = {
      {"", "TLS1.3"}, {"-tls1_2", "TLS1.2"}, {"-tls1_1 -cipher DEFAULT:@SECLEVEL=0", "TLS1.1"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.version);
    const Outcome outcome = Fetch(SServer("rsa", c.option), [](TlsEngine& engine) {
      engine.own_settings().enabled_protocols = 0x3FC0;
    });
    ExpectPage(outcome);
    EXPECT_EQ(outcome.version, c.version);
  }
}

TEST_F(ClientRole, AnswersARequestWithAnEmptyListWithoutACertificate) {
  for (const int protocols : {0x3C00, 0x0C00}) {
    SCOPED_TRACE(protocols);
    const Outcome outcome =
        Fetch(SServer("rsa", "-verify 1 -CAfile ca.pem"),
              [&](TlsEngine& engine) { engine.own_settings().enabled_protocols = protocols; });
    ExpectPage(outcome);
    EXPECT_NE(outcome.statuses.find("Client certificate is not specified."), std::string::npos);
  }
}

TEST_F(ClientRole, AgreesOnEveryTls12Curve) {
  for (const char* curve : {"P-256", "P-384", "P-521"}) {
    SCOPED_TRACE(curve);
    const Outcome outcome =
        Fetch(SServer("ec", std::string("-tls1_2 -groups ") + curve),
              [](TlsEngine& engine) { engine.own_settings().enabled_protocols = 0x0C00; });
    ExpectPage(outcome);
  }
}

TEST_F(ClientRole, TakesAtTls12TheEd25519SignatureThatItsTls13HelloOffers) {
  // The TLS 1.3 hello offers ed25519 to every version it names, and RFC 8422 section 5.1.3 gives
  // it to TLS 1.2 too: a TLS 1.2 server may sign its key exchange with it.
  const Outcome outcome = Fetch(SServer("ed25519", "-tls1_2"), [](TlsEngine& engine) {
    engine.own_settings().enabled_protocols = 0x3C00;
  });
  ExpectPage(outcome);
  EXPECT_EQ(outcome.version, "TLS1.2");
  EXPECT_NE(outcome.statuses.find("Remote Signature scheme: EdDSA_"), std::string::npos)
      << outcome.statuses;
}

TEST_F(ClientRole, RefusesCertificatesForOtherNamesAndLooseWildcards) {
  const struct {
    const char* certificate;
    const char* host;
    bool accepted;
  } kCases[] = {
      {"other", "localhost", false},        {"star", "localhost", false},  // "*" alone names no one
      {"wide", "a.example", false},          // nor a whole top-level domain
      {"wildcard", "x.y.a.example", false},  // one label only
      {"wildcard", "x.a.example", true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.certificate) + " " + c.host);
    const Outcome outcome = Fetch(SServer(c.certificate, "-tls1_3"), [&](TlsEngine& engine) {
      engine.own_settings().enabled_protocols = 0x3C00;
      engine.SetHostName(c.host);
    });
    if (c.accepted) {
      ExpectPage(outcome);
      continue;
    }
    EXPECT_EQ(outcome.status, error::kTlsCertificateRefused);
    EXPECT_FALSE(outcome.done);
    EXPECT_NE(outcome.statuses.find("Server name does not match server certificate"),
              std::string::npos);
    EXPECT_NE(outcome.failure.find("Server certificate verification failed"), std::string::npos);
  }
}

TEST_F(ClientRole, FetchesAPageFromGnutls) {
  const struct {
    const char* certificate;
    const char* priority;
    int protocols;
    const char* suite;
    const char* group = "";
  } kCases[] = {
      {"rsa", "NORMAL:-VERS-ALL:+VERS-TLS1.3", 0x3C00, "TLS_AES_256_GCM_SHA384"},
      // Each group of the default key shares forced, so that the server takes that share.
      {"ec", "NORMAL:-VERS-ALL:+VERS-TLS1.3:-GROUP-ALL:+GROUP-X25519", 0x3C00,
       "TLS_AES_256_GCM_SHA384", "ecdhe_x25519"},
      {"ec", "NORMAL:-VERS-ALL:+VERS-TLS1.3:-GROUP-ALL:+GROUP-SECP256R1", 0x3C00,
       "TLS_AES_256_GCM_SHA384", "ecdhe_secp256r1"},
      {"ec", "NORMAL:-VERS-ALL:+VERS-TLS1.3:-GROUP-ALL:+GROUP-SECP384R1", 0x3C00,
       "TLS_AES_256_GCM_SHA384", "ecdhe_secp384r1"},
      {"rsa", "NORMAL:-VERS-ALL:+VERS-TLS1.3:-GROUP-ALL:+GROUP-FFDHE2048", 0x3C00,
       "TLS_AES_256_GCM_SHA384", "ffdhe_2048"},
      {"rsa", "NORMAL:-VERS-ALL:+VERS-TLS1.3:-GROUP-ALL:+GROUP-FFDHE3072", 0x3C00,
       "TLS_AES_256_GCM_SHA384", "ffdhe_3072"},
      {"rsa", "NORMAL:-VERS-ALL:+VERS-TLS1.2:-KX-ALL:+ECDHE-RSA", 0x0C00,
       "TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256"},
      {"ec", "NORMAL:-VERS-ALL:+VERS-TLS1.2", 0x0C00, "TLS_ECDHE_ECDSA_WITH_AES_256_GCM_SHA384"},
      {"rsa", "NORMAL:-VERS-ALL:+VERS-TLS1.2:-KX-ALL:+RSA:-CIPHER-ALL:+AES-128-CBC:-MAC-ALL:+SHA1",
       0x0C00, "TLS_RSA_WITH_AES_128_CBC_SHA"},
      {"rsa", "NORMAL:-VERS-ALL:+VERS-TLS1.1:-KX-ALL:+ECDHE-RSA", 0x0300,
       "TLS_ECDHE_RSA_WITH_AES_256_CBC_SHA"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.priority);
    // A system's gnutls configuration may disable groups (some turn off the finite-field ones);
    // the server here follows the priority string alone.
    const std::string command = std::string("env SSLKEYLOGFILE=peer-keys.log ") +
                                "GNUTLS_SYSTEM_PRIORITY_FILE=/dev/null gnutls-serv --http " +
                                "--port %PORT% --x509certfile " + c.certificate +
                                ".pem --x509keyfile " + c.certificate + ".key --priority " +
                                c.priority;
    const Outcome outcome = Fetch(
        command, [&](TlsEngine& engine) { engine.own_settings().enabled_protocols = c.protocols; },
        "GET / HTTP/1.0\r\n\r\n", true);
    ExpectPage(outcome);
    EXPECT_EQ(outcome.suite, c.suite);
    if (*c.group) {
      EXPECT_EQ(outcome.key_exchange, c.group);
    }
  }
}

TEST_F(ClientRole, ConnectsAtEverySettingOfVersionsToAServerThatRequiresSafeRenegotiation) {
  // gnutls-serv with %SAFE_RENEGOTIATION refuses a hello that does not signal RFC 5746 (section
  // 3.4), and answers one that does with renegotiation_info, which the client checks. Every hello
  // signals it, also when renegotiation is switched off. The server goes up to TLS 1.2, so that
  // every setting that offers an older version meets it there, the TLS 1.3 hello too; TLS 1.3
  // alone meets the server with TLS 1.3 as well, which refuses such a hello all the same.
  const std::string server =
      "env GNUTLS_SYSTEM_PRIORITY_FILE=/dev/null gnutls-serv --http --port %PORT% "
      "--x509certfile rsa.pem --x509keyfile rsa.key --priority NORMAL:%SAFE_RENEGOTIATION";
  const struct {
    int bits;
    const char* name;  // as the connection reports it
  } kVersions[] = {{0x00C0, "TLS1"}, {0x0300, "TLS1.1"}, {0x0C00, "TLS1.2"}, {0x3000, "TLS1.3"}};
  int settings = 0;
  for (const bool renegotiation : {true, false}) {
    for (int subset = 1; subset < 16; ++subset) {
      int protocols = 0;
      const char* highest = nullptr;
      for (int i = 0; i < 4; ++i) {
        if (!(subset & (1 << i))) continue;
        protocols |= kVersions[i].bits;
        highest = kVersions[i].name;
      }
      const bool tls13_only = protocols == 0x3000;
      SCOPED_TRACE(testing::Message() << "protocols " << protocols << ", renegotiation "
                                      << (renegotiation ? "on" : "off"));
      const Outcome outcome = Fetch(
          tls13_only ? server : server + ":-VERS-ALL:+VERS-TLS1.2:+VERS-TLS1.1:+VERS-TLS1.0",
          [&](TlsEngine& engine) {
            engine.own_settings().enabled_protocols = protocols;
            engine.own_settings().enable_renegotiation = renegotiation;
          },
          "GET / HTTP/1.0\r\n\r\n", true);
      EXPECT_OK(outcome.status) << outcome.errors << outcome.peer.err;
      EXPECT_TRUE(outcome.done) << outcome.statuses;
      EXPECT_NE(outcome.received.find("HTTP/1.0 200 "), std::string::npos) << outcome.received;
      if (tls13_only || !(protocols & 0x3000)) {
        EXPECT_EQ(outcome.version, highest);
      } else {
        // A TLS 1.2 answer is taken whenever TLS 1.3 is enabled, and gnutls gives one.
        EXPECT_NE(outcome.version, "TLS1.3");
        EXPECT_FALSE(outcome.version.empty());
      }
      ++settings;
    }
  }
  // The library's default, TLS 1.0 to 1.2, is among them.
  EXPECT_EQ(TlsSettings().enabled_protocols, 0x0FC0);
  EXPECT_EQ(settings, 30);
}

TEST_F(ClientRole, FetchesWithTheTripleDesSuitesFromGnutls) {
  // This openssl has no 3DES; gnutls still serves it, and TLS 1.0 when its priority string names
  // it, unless a system-wide configuration forbids it (Ubuntu's): that file is not read here.
  int runs = 0;
  for (const CipherSuite& suite : CipherSuite::DefaultList()) {
    const std::string name(suite.name());
    if (name.find("3DES") == std::string::npos || name.find("TLS_ECDH_") == 0 ||
        name.find("_DHE_") != std::string::npos) {
      continue;
    }
    SCOPED_TRACE(name);
    const std::string certificate = name.find("ECDSA") != std::string::npos ? "ec" : "rsa";
    const std::string command =
        "env SSLKEYLOGFILE=peer-keys.log GNUTLS_SYSTEM_PRIORITY_FILE=/dev/null gnutls-serv --http "
        "--port %PORT% --x509certfile " +
        certificate + ".pem --x509keyfile " + certificate +
        ".key --priority NORMAL:-VERS-ALL:+VERS-TLS1.2:+VERS-TLS1.0:+RSA:+3DES-CBC:+SHA1";
    for (const int protocols : {0x0C00, 0x00C0}) {
      const Outcome outcome = Fetch(
          command,
          [&](TlsEngine& engine) {
            engine.own_settings().enabled_protocols = protocols;
            engine.SetCipherList(name);
          },
          "GET / HTTP/1.0\r\n\r\n", true);
      ExpectPage(outcome);
      EXPECT_EQ(outcome.suite, name);
      ++runs;
    }
  }
  EXPECT_EQ(runs, 6);
}

TEST_F(ClientRole, KeepsTheProtocolThatTheServerChoseAmongTheOffered) {
  for (const int protocols : {0x3C00, 0x0C00}) {
    SCOPED_TRACE(protocols);
    const Outcome outcome = Fetch(SServer("rsa", "-alpn http/1.1"), [&](TlsEngine& engine) {
      engine.own_settings().enabled_protocols = protocols;
      engine.SetAlpnProtocols("h2, http/1.1");
    });
    ExpectPage(outcome);
    EXPECT_EQ(outcome.alpn, "http/1.1");
  }
}

/// openssl's TLS 1.2 server, which renegotiates at each line "r" of its input.
const char kRenegotiatingServer[] =
    "openssl s_server -accept %PORT% -naccept 1 -cert rsa.pem -key rsa.key -tls1_2 "
    "-keylogfile peer-keys.log";

TEST_F(ClientRole, FollowsAServerThatRenegotiates) {
  // s_server renegotiates on the line "r" and then sends the next line as data; it is typed once
  // our "hello" came, and the input ends, and with it the server, a while after the last line.
  // At each version, a client of that version alone and one that enables more, whose second
  // hello's records keep the version the connection has (RFC 5246 appendix E.1).
  const struct {
    const char* server;
    int protocols;
  } kCases[] = {
      {"-tls1_2", 0x0C00},
      {"-tls1_2", 0x3FC0},
      {"-tls1_1 -cipher DEFAULT:@SECLEVEL=0", 0x0300},
      {"-tls1_1 -cipher DEFAULT:@SECLEVEL=0", 0x0FC0},
      {"-tls1_1 -cipher DEFAULT:@SECLEVEL=0", 0x3FC0},
      {"-tls1 -cipher DEFAULT:@SECLEVEL=0", 0x00C0},
      {"-tls1 -cipher DEFAULT:@SECLEVEL=0", 0x0FC0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.server) + " " + std::to_string(c.protocols));
    std::string server = kRenegotiatingServer;
    server.replace(server.find("-tls1_2"), 7, c.server);
    const std::string command = test::FedOnceSeen(
        server, "hello", "echo r; sleep 0.5; echo after-renegotiation; sleep 1.5");
    const Outcome outcome = Fetch(
        command, [&](TlsEngine& engine) { engine.own_settings().enabled_protocols = c.protocols; },
        "hello\n");
    EXPECT_NE(outcome.statuses.find("HelloRequest message received"), std::string::npos)
        << outcome.statuses << outcome.peer.out << outcome.peer.err;
    EXPECT_NE(outcome.statuses.find("Rehandshake done"), std::string::npos) << outcome.statuses;
    EXPECT_NE(outcome.received.find("after-renegotiation"), std::string::npos)
        << outcome.errors << outcome.peer.err;
    // Two handshakes, two master secrets, both as the server logged them.
    EXPECT_EQ(SortedLines(outcome.key_log).size(), 2u);
    EXPECT_EQ(SortedLines(outcome.key_log), SortedLines(outcome.peer_key_log));
  }
}

TEST_F(ClientRole, FollowsAFewRenegotiationsOfAConnection) {
  // s_server asks again at every "r"; past the bound the client answers no_renegotiation, which
  // openssl's server takes as the end of the connection.
  std::string asks;
  for (int i = 0; i < 12; ++i) asks += "echo r; sleep 0.15; ";
  const std::string command = test::FedOnceSeen(kRenegotiatingServer, "hello", asks + "sleep 1");
  const double cpu = test::CpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  const Outcome outcome = Fetch(
      command, [](TlsEngine& engine) { engine.own_settings().enabled_protocols = 0x0C00; },
      "hello\n");
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::cout << "12 HelloRequests: " << seconds << " s, " << test::CpuSeconds() - cpu
            << " s of CPU; " << outcome.errors;
  size_t followed = 0;
  for (size_t at = outcome.statuses.find("Rehandshake done"); at != std::string::npos;
       at = outcome.statuses.find("Rehandshake done", at + 1)) {
    ++followed;
  }
  EXPECT_EQ(followed, static_cast<size_t>(TlsSettings().max_renegotiations)) << outcome.statuses;
  EXPECT_NE(outcome.statuses.find("The server asked to renegotiate too often. Send "
                                  "NO_RENEGOTIATION alert message."),
            std::string::npos)
      << outcome.statuses;
  // One master secret for the first handshake and one for each renegotiation, as the server
  // logged them.
  EXPECT_EQ(SortedLines(outcome.key_log).size(),
            1u + static_cast<size_t>(TlsSettings().max_renegotiations));
  EXPECT_EQ(SortedLines(outcome.key_log), SortedLines(outcome.peer_key_log));
  EXPECT_EQ(outcome.status, error::kTlsVerification) << outcome.errors << outcome.peer.err;
  EXPECT_NE(outcome.errors.find("Received fatal alert: HANDSHAKE_FAILURE"), std::string::npos)
      << outcome.errors;
}

TEST_F(ClientRole, AnswersNoRenegotiationWhenItIsSwitchedOff) {
  const std::string command = test::FedOnceSeen(kRenegotiatingServer, "hello", "echo r; sleep 1");
  const Outcome outcome = Fetch(
      command,
      [](TlsEngine& engine) {
        engine.own_settings().enabled_protocols = 0x0C00;
        engine.own_settings().enable_renegotiation = false;
      },
      "hello\n");
  EXPECT_NE(outcome.statuses.find("Renegotiate is disabled. Send NO_RENEGOTIATION alert message."),
            std::string::npos)
      << outcome.statuses;
  EXPECT_EQ(outcome.statuses.find("Rehandshake done"), std::string::npos);
  EXPECT_EQ(SortedLines(outcome.key_log).size(), 1u);
}

TEST_F(ClientRole, ResumesByTicketAndBySessionId) {
  const struct {
    int protocols;
    const char* options;
    const char* resumed;
  } kCases[] = {
      {0x3C00, "-tls1_3", "a TLS 1.3 ticket"},
      {0x3C00, "-tls1_3 -ciphersuites TLS_AES_256_GCM_SHA384", "a SHA-384 ticket"},
      {0x0C00, "-tls1_2 -no_ticket", "a TLS 1.2 session id"},
      {0x0C00, "-tls1_2", "a TLS 1.2 ticket"},
      // The TLS 1.3 hello, which the engine sends while TLS 1.3 is enabled, offers TLS 1.2
      // sessions too, to a server that goes no further than TLS 1.2.
      {0x3FC0, "-tls1_2 -no_ticket", "a TLS 1.2 session id, TLS 1.3 enabled"},
      {0x3FC0, "-tls1_2", "a TLS 1.2 ticket, TLS 1.3 enabled"},
      {0x3FC0, "-no_tls1_3", "a TLS 1.2 ticket of a server up to TLS 1.2, TLS 1.3 enabled"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.resumed);
    TlsEngine engine;
    std::string command = SServer("rsa", c.options);
    command.replace(command.find("-naccept 1"), 10, "-naccept 2");
    const Outcome outcome = Fetch(
        command, [&](TlsEngine& e) { e.own_settings().enabled_protocols = c.protocols; },
        "GET / HTTP/1.0\r\n\r\n", false, &engine, 2);
    ExpectPage(outcome);
    // s_server's page tells whether the session was reused.
    EXPECT_NE(outcome.received.find("Reused, "), std::string::npos) << outcome.received;
  }
}

TEST_F(ClientRole, ResumesATls12TicketOfGnutlsWithTls13Enabled) {
  // gnutls-serv issues TLS 1.2 tickets by default; the second connection of one engine resumes
  // the first one's session, whichever hello the engine sends.
  for (const int protocols : {0x0C00, 0x3FC0}) {
    SCOPED_TRACE(protocols);
    TlsEngine engine;
    // gnutls logs the keys of full handshakes only, so the key logs are not compared here.
    const std::string command =
        "env GNUTLS_SYSTEM_PRIORITY_FILE=/dev/null gnutls-serv --http --port %PORT% "
        "--x509certfile rsa.pem --x509keyfile rsa.key --priority NORMAL:-VERS-ALL:+VERS-TLS1.2";
    const Outcome outcome = Fetch(
        command, [&](TlsEngine& e) { e.own_settings().enabled_protocols = protocols; },
        "GET / HTTP/1.0\r\n\r\n", true, &engine, 2);
    EXPECT_OK(outcome.status) << outcome.errors;
    EXPECT_TRUE(outcome.done) << outcome.statuses;
    EXPECT_NE(outcome.received.find("HTTP/1.0 200 "), std::string::npos) << outcome.received;
    EXPECT_NE(outcome.statuses.find("Resuming previous SSL session."), std::string::npos)
        << outcome.statuses;
    EXPECT_EQ(outcome.version, "TLS1.2");
  }
}

TEST_F(ClientRole, AuthenticatesWithItsCertificateWhenAsked) {
  const struct {
    const char* certificate;
    int protocols;
    const char* options;
  } kCases[] = {{"client", 0x3C00, "-tls1_3"},
                {"ecclient", 0x3C00, "-tls1_3"},
                {"client", 0x0C00, "-tls1_2"},
                {"ecclient", 0x0C00, "-tls1_2 -cipher ECDHE-RSA-AES256-SHA384"},
                {"client", 0x0300, "-tls1_1 -cipher ECDHE-RSA-AES128-SHA:@SECLEVEL=0"},
                // A server that takes RSA-PSS alone from an RSA key, at TLS 1.2 as at 1.3, and
                // its twin that takes PKCS#1 alone.
                {"client", 0x0C00, "-tls1_2 -client_sigalgs rsa_pss_rsae_sha256"},
                {"client", 0x0C00,
                 "-tls1_2 -client_sigalgs rsa_pss_rsae_sha512:rsa_pss_rsae_sha384 -cipher "
                 "ECDHE-RSA-AES256-GCM-SHA384"},
                {"client", 0x3FC0, "-tls1_2 -client_sigalgs rsa_pss_rsae_sha384"},
                {"client", 0x3C00, "-tls1_3 -client_sigalgs rsa_pss_rsae_sha256"},
                {"client", 0x0C00, "-tls1_2 -client_sigalgs RSA+SHA256"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.certificate) + " " + c.options);
    const Outcome outcome = Fetch(
        SServer("rsa", std::string(c.options) + " -Verify 1 -CAfile ca.pem -verify_return_error"),
        [&](TlsEngine& engine) {
          engine.own_settings().enabled_protocols = c.protocols;
          engine.own_certificate() = test::PrivateCertificate(*pki_, c.certificate);
        });
    ExpectPage(outcome);
    EXPECT_NE(outcome.statuses.find("Certificate sent to peer"), std::string::npos);
  }
}

}  // namespace
}  // namespace vellumark
