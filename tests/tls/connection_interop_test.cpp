/*
 * Runs the client against real openssl servers and checks what arrives, byte for byte, and which
 * certificate chains it refuses. Each test starts a server process on a free port, configures a
 * Download client, fetches a file through it and then looks at the body, the negotiated values or
 * the status texts. The OpensslServer tests share one set of certificates and one large file; the
 * ServerChain tests issue their own chains and also ask openssl s_client for its verdict on the
 * same server. Trust and protocol settings go in before the handshake, because they decide its
 * outcome.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "support/name_rule_cases.h"
#include "support/peer_process.h"
#include "support/pki.h"
#include "support/tools.h"
#include "tls/line_client.h"

namespace vellumark {
namespace {

/// The whole connection chain, TCP to lines, collecting what the server sends until it closes.
class Download : public LineClient {
 public:
  Status DataIn(std::string_view data, bool) override {
    // Pieces are joined with nothing between them, so the body can be compared with the file
    // however the chain cuts the stream up.
    body.append(data);
    return Status::Ok();
  }
  // The reason for the disconnect is dropped: a refused or broken connection ends the loop in Get
  // just as a normal close does. A caller therefore has to check the body as well as the returned
  // status.
  void FireDisconnected(Status, std::string_view) override { disconnected = true; }
  void FireSSLStatus(std::string_view text) override { statuses.emplace_back(text); }

  /// Connects, asks for `path` and reads until the server has closed, at most ten seconds.
  Status Get(int port, const std::string& path) {
    VM_TRY(SetRemoteHost("localhost"));
    VM_TRY(SetRemotePort(port));
    set_timeout_ms(10000);
    VM_TRY(Connect());
    // An HTTP/1.0 server closes after one response, and that close is what ends the loop below;
    // there is no parsing of a length.
    VM_TRY(SendData("GET /" + path + " HTTP/1.0\r\n\r\n"));
    while (socket_handle() >= 0 && !disconnected) VM_TRY(Wait(50));
    return Status::Ok();
  }

  std::string body;
  bool disconnected = false;
  std::vector<std::string> statuses;
};

class OpensslServer : public testing::Test {
 protected:
  // Runs once for the whole suite, so the keys and the large file are made a single time. The
  // tests only read them, and TearDownTestSuite frees both.
  static void SetUpTestSuite() {
    pki_ = new test::Pki;
    pki_->IssueCa("ca", "", test::KeyKind::kP256);
    // The key is RSA because the suites below either sign with it (ECDHE-RSA) or have it decrypt
    // the client's secret (AES128-SHA256).
    pki_->Issue("server", {.key = test::KeyKind::kRsa, .issuer = "ca", .subject = "/CN=localhost"});
    // Bytes that no line splitting or record boundary could leave intact by chance.
    std::string file(1 << 20, '\0');
    // Keeps bits 13 to 20 of the product, which gives the same bytes on every run: index 0 yields
    // 0x00, and index 1 yields 2654435761 >> 13 = 324027, whose low byte is 0xBB. At 1 MiB the
    // file needs at least 64 records of 16384 bytes.
    for (size_t i = 0; i < file.size(); ++i) file[i] = static_cast<char>((i * 2654435761u) >> 13);
    pki_->Write("file.bin", file);
    file_ = new std::string(file);
  }
  static void TearDownTestSuite() {
    delete pki_;
    delete file_;
  }

  /// openssl s_server serving its folder, with `options` for versions and suites.
  bool StartServer(test::PeerProcess& server, const std::vector<std::string>& options) {
    // A false return means that the test is already marked as skipped or failed. Neither ends the
    // calling test, so each caller has to return by itself.
    if (!test::HaveProgram("openssl")) {
      ADD_FAILURE_OR_SKIP();
      return false;
    }
    const int port = test::FreePort();
    std::string why;
    if (!server.StartOnPort(test::OpensslWwwServer(*pki_, port, "server", "", options),
                            pki_->path(), port, why)) {
      ADD_FAILURE() << why;
      return false;
    }
    return true;
  }
  // GTEST_SKIP returns from the function it stands in without a value, so it cannot be used
  // directly in StartServer, which returns bool.
  static void ADD_FAILURE_OR_SKIP() { GTEST_SKIP() << "openssl is not installed"; }

  void Trust(Download& client) {
    // A fatal assertion in a helper leaves only the helper; the test goes on, though marked as
    // failed.
    ASSERT_TRUE(client.DoConfig("CACertFilePaths=" + pki_->Path("ca.pem")).ok());
  }

  static test::Pki* pki_;
  static std::string* file_;
};

test::Pki* OpensslServer::pki_ = nullptr;
std::string* OpensslServer::file_ = nullptr;

TEST_F(OpensslServer, DownloadsOverEveryKindOfRecordProtection) {
  // Each row pins both ends to one version and the server to one suite, so a fallback to something
  // else cannot pass. The rows for TLS 1.0 and 1.1 lower openssl's security level to 0, since its
  // higher levels can refuse those versions.
  const struct {
    const char* name;
    std::vector<std::string> server;
    int protocols;
    const char* suite;
  } kCases[] = {
      {"TLS 1.3 AES-128-GCM",
       {"-tls1_3", "-ciphersuites", "TLS_AES_128_GCM_SHA256"},
       0x3000,
       "TLS_AES_128_GCM_SHA256"},
      {"TLS 1.3 AES-256-GCM",
       {"-tls1_3", "-ciphersuites", "TLS_AES_256_GCM_SHA384"},
       0x3000,
       "TLS_AES_256_GCM_SHA384"},
      {"TLS 1.3 ChaCha20-Poly1305",
       {"-tls1_3", "-ciphersuites", "TLS_CHACHA20_POLY1305_SHA256"},
       0x3000,
       "TLS_CHACHA20_POLY1305_SHA256"},
      {"TLS 1.2 AES-256-GCM",
       {"-tls1_2", "-cipher", "ECDHE-RSA-AES256-GCM-SHA384"},
       0x0C00,
       "TLS_ECDHE_RSA_WITH_AES_256_GCM_SHA384"},
      {"TLS 1.2 CBC with SHA-256",
       {"-tls1_2", "-cipher", "AES128-SHA256"},
       0x0C00,
       "TLS_RSA_WITH_AES_128_CBC_SHA256"},
      {"TLS 1.2 CBC with SHA-1",
       {"-tls1_2", "-cipher", "ECDHE-RSA-AES256-SHA"},
       0x0C00,
       "TLS_ECDHE_RSA_WITH_AES_256_CBC_SHA"},
      {"TLS 1.1 CBC",
       {"-tls1_1", "-cipher", "AES128-SHA:@SECLEVEL=0"},
       0x0300,
       "TLS_RSA_WITH_AES_128_CBC_SHA"},
      {"TLS 1.0 CBC",
       {"-tls1", "-cipher", "ECDHE-RSA-AES128-SHA:@SECLEVEL=0"},
       0x00C0,
       "TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    test::PeerProcess server;
    if (!StartServer(server, c.server)) return;
    Download client;
    ASSERT_TRUE(client.SetUseSsl(true).ok());
    Trust(client);
    ASSERT_TRUE(client.DoConfig(Concat("SSLEnabledProtocols=", c.protocols)).ok());
    ASSERT_TRUE(client.Get(server.port(), "file.bin").ok()) << client.last_error_text().view();
    // A prefix match leaves room for text after the name. It would also let a CBC_SHA256 suite
    // pass for CBC_SHA, which the server's single allowed suite rules out.
    EXPECT_TRUE(client.negotiated().cipher_suite.StartsWith(c.suite))
        << client.negotiated().cipher_suite.view();
    const std::string head = "HTTP/1.0 200 ok\r\nContent-type: text/plain\r\n\r\n";
    // Fatal because substr below throws when the body is shorter than the head. The head is 45
    // bytes, so the full body is 1048576 + 45 = 1048621.
    ASSERT_EQ(client.body.size(), head.size() + file_->size());
    // Compared inside EXPECT_TRUE so that a mismatch does not print two megabyte-long strings.
    EXPECT_TRUE(client.body.substr(head.size()) == *file_);
    EXPECT_FALSE(client.IsConnected());
  }
}

TEST_F(OpensslServer, StartsTlsOnALinkAlreadyUpWithEverySetting) {
  test::PeerProcess server;
  if (!StartServer(server, {"-tls1_3"})) return;
  Download client;
  // With TLS off, Connect brings up the bare TCP link, and the handshake waits until SetConnected
  // below.
  ASSERT_TRUE(client.SetUseSsl(false).ok());
  ASSERT_TRUE(client.SetRemoteHost("localhost").ok());
  ASSERT_TRUE(client.SetRemotePort(server.port()).ok());
  ASSERT_TRUE(client.Connect().ok());
  ASSERT_TRUE(client.tcp_connected());

  Trust(client);
  const std::string key_log = pki_->Path("short-start.keys");
  // These settings arrive after the TCP link is up but before the handshake, so a copy taken at
  // connect time would miss them. The value 16320 is 0x3FC0, TLS 1.0 to 1.3.
  for (const std::string& statement : std::vector<std::string>{
           "SSLEnabledProtocols=16320", "SSLEnableRenegotiation=False", "LogSSLPackets=True",
           "SSLKeyLogFile=" + key_log, "SSLServerCACerts=" + pki_->Path("ca.pem"),
           "CACerts=" + pki_->Path("ca.pem"), "SSLExcludedCACerts=00"}) {
    ASSERT_TRUE(client.DoConfig(statement).ok()) << statement;
  }
  ASSERT_TRUE(client.SetUseSsl(true).ok());
  ASSERT_TRUE(client.SetConnected(true).ok()) << client.last_error_text().view();
  // SetConnected may return before the handshake is over; the rest of it proceeds inside Wait. The
  // steady clock keeps the five-second limit free of system clock changes.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!client.IsConnected() && std::chrono::steady_clock::now() < end) {
    ASSERT_TRUE(client.Wait(20).ok()) << client.last_error_text().view();
  }
  ASSERT_TRUE(client.IsConnected());
  // The engine reads the connection's own settings, not a copy.
  EXPECT_EQ(&client.engine().tls(), &client.tls_settings());
  const TlsSettings& engine = client.engine().tls();
  EXPECT_EQ(engine.enable_renegotiation, false);
  EXPECT_TRUE(engine.log_packets);
  EXPECT_EQ(engine.key_log_file, key_log);
  EXPECT_EQ(engine.server_ca_certs, pki_->Path("ca.pem"));
  EXPECT_EQ(engine.ca_certs, pki_->Path("ca.pem"));
  EXPECT_EQ(engine.excluded_ca_certs, "00");
  // Beyond being stored, the settings must have taken effect: this label is written for a TLS 1.3
  // handshake, and the packet log must have produced a status line.
  EXPECT_TRUE(pki_->Read("short-start.keys").find("CLIENT_HANDSHAKE_TRAFFIC_SECRET") !=
              std::string::npos);
  EXPECT_TRUE(std::any_of(client.statuses.begin(), client.statuses.end(),
                          [](const std::string& s) { return s.starts_with("[TLS] Outgoing"); }));
}

// The key log holds what decrypts the connection: a link, a FIFO (read or not) or another user's
// file at its name gets none of it, and the connection goes on, unblocked.
TEST_F(OpensslServer, TheKeyLogGoesToNoLinkFifoOrOtherUsersFile) {
  const std::string key_log = pki_->Path("planted.keys");
  const std::string kept = pki_->Path("elsewhere");
  test::WriteFile(kept, "kept");
  // The two FIFO kinds fail in different ways: with a reader present the secrets could flow out,
  // and with none a blocking open for writing would hang the client.
  enum Kind { kLink, kReadFifo, kLoneFifo, kTheirs };
  std::vector<Kind> kinds = {kLink, kReadFifo, kLoneFifo};
  // Giving a file to another user takes root, so the case is left out otherwise.
  if (geteuid() == 0) kinds.push_back(kTheirs);
  for (const Kind kind : kinds) {
    SCOPED_TRACE(kind);
    // Every round reuses the name, and creating a link or FIFO fails if it exists. Removing a link
    // leaves its target alone, so "elsewhere" survives to the final check.
    std::filesystem::remove(key_log);
    int reader = -1;
    if (kind == kLink) {
      std::filesystem::create_symlink(kept, key_log);
    } else if (kind == kTheirs) {
      test::WriteFile(key_log, "theirs\n");
      ASSERT_EQ(chown(key_log.c_str(), 1234, 4321), 0);
    } else {
      ASSERT_EQ(mkfifo(key_log.c_str(), 0666), 0);
      // Without O_NONBLOCK this open would wait for a writer, and the test would hang before the
      // client starts.
      if (kind == kReadFifo) reader = open(key_log.c_str(), O_RDONLY | O_NONBLOCK);
    }
    test::PeerProcess server;
    if (!StartServer(server, {"-tls1_3"})) return;
    Download client;
    ASSERT_TRUE(client.SetUseSsl(true).ok());
    Trust(client);
    ASSERT_TRUE(client.DoConfig("SSLEnabledProtocols=16320").ok());
    ASSERT_TRUE(client.DoConfig("SSLKeyLogFile=" + key_log).ok());
    // A completed download is the proof that the key log neither blocked nor failed the
    // connection.
    ASSERT_TRUE(client.Get(server.port(), "file.bin").ok()) << client.last_error_text().view();
    if (reader >= 0) {
      char byte = 0;
      // Gives 0 when no writer has the FIFO open and -1 when one does but has written nothing; a
      // result of 1 would mean that key material got through.
      EXPECT_LE(read(reader, &byte, 1), 0);
      close(reader);
    }
    if (kind == kTheirs) {
      EXPECT_EQ(test::ReadFile(key_log), "theirs\n");
    }
  }
  // Checked after the loop, as writing through the link in the first round would have changed this
  // file.
  EXPECT_EQ(test::ReadFile(kept), "kept");
}

TEST_F(OpensslServer, ThePlatformProviderDownloadsToo) {
  test::PeerProcess server;
  if (!StartServer(server, {"-tls1_2"})) return;
  Download client;
  ASSERT_TRUE(client.DoConfig("UseInternalSecurityAPI=False").ok());
  ASSERT_TRUE(client.SetUseSsl(true).ok());
  Trust(client);
  ASSERT_TRUE(client.Get(server.port(), "file.bin").ok()) << client.last_error_text().view();
  EXPECT_EQ(client.negotiated().version, "TLSProtocol12");
  // The extra 45 bytes are the response head that the first test spells out.
  EXPECT_EQ(client.body.size(), file_->size() + 45);
  EXPECT_TRUE(client.body.ends_with(*file_));
  // Base64 of a DER certificate starts this way: 0x30 0x82 opens a sequence with a two-byte
  // length, and a length below 16384 makes the third letter an I.
  EXPECT_TRUE(client.platform_server_certificate().StartsWith("MII"));
  EXPECT_NE(
      std::find(client.statuses.begin(), client.statuses.end(), "Secure channel established."),
      client.statuses.end());
}

/// Whether openssl s_client, trusting root.pem alone, holds the server on `port` to be localhost.
bool OpensslAccepts(const test::Pki& pki, int port) {
  // The option -verify_return_error makes a bad chain end the handshake, where s_client would
  // otherwise report it and carry on. Empty input lets it quit once connected, so the exit code is
  // the verdict.
  return pki.Try("openssl s_client -connect 127.0.0.1:" + std::to_string(port) +
                 " -verify_return_error -verify_hostname localhost -x509_strict -CAfile root.pem "
                 "-servername localhost </dev/null")
             .exit_code == 0;
}

// The server's chain is held to the path rules that every certificate meets, for a TLS server:
// each case is a chain that openssl s_server presents and s_client judges beside us.
TEST(ServerChain, IsJudgedForATlsServer) {
  if (!test::HaveProgram("openssl")) GTEST_SKIP() << "openssl is not installed";
  using test::kCaExtensions;
  // Each piece ends in a newline, so that pieces can be joined into the lines of one extension
  // file.
  const std::string host = "subjectAltName=DNS:localhost\n";
  const std::string server = "extendedKeyUsage=serverAuth\n";
  const std::string signs = "keyUsage=critical,digitalSignature\n";
  const std::string constrained = "nameConstraints=critical,permitted;DNS:example.com\n";
  const std::string ca_as_leaf =
      "basicConstraints=critical,CA:TRUE\n"
      "keyUsage=critical,digitalSignature,keyCertSign\n";
  const std::vector<std::string> tls13 = {"-tls1_3"};
  // With RSA key exchange the server's key decrypts rather than signs, so the leaf needs
  // keyEncipherment where the TLS 1.3 cases need digitalSignature.
  const std::vector<std::string> rsa_exchange = {"-tls1_2", "-cipher", "AES128-SHA256"};
  const struct {
    const char* name;
    // Extension lines for each certificate. The root's are added to the usual CA ones, while those
    // of the CA and the leaf are used as given.
    std::string root, ca, leaf;
    std::vector<std::string> server_options;
    bool accepted;
    bool rsa_leaf = false;
    bool root_first = false;
    // When false, openssl's verdict is not compared at all. The rows fill these members by
    // position, so a new one belongs at the end.
    bool openssl_agrees = true;
    std::string leaf_subject = "/CN=server";
    bool expired_root = false;
  } kCases[] = {
      {"a server certificate", "", kCaExtensions, host + server + signs, tls13, true},
      {"no extended key usage", "", kCaExtensions, host + signs, tls13, true},
      {"for mail only", "", kCaExtensions, host + "extendedKeyUsage=emailProtection\n", tls13,
       false},
      {"for clients only", "", kCaExtensions, host + "extendedKeyUsage=clientAuth\n", tls13, false},
      {"for any purpose", "", kCaExtensions, host + "extendedKeyUsage=anyExtendedKeyUsage\n", tls13,
       false},
      // openssl asks some key usage of a server, not the one that the suite needs.
      {"a key that may not sign", "", kCaExtensions, host + "keyUsage=keyEncipherment\n", tls13,
       false, false, false, false},
      {"a key that may not decrypt", "", kCaExtensions, host + signs, rsa_exchange, false, true,
       false, false},
      {"a key that decrypts", "", kCaExtensions, host + "keyUsage=keyEncipherment\n", rsa_exchange,
       true, true},
      {"a CA's names broken", "", kCaExtensions + constrained, host + signs, tls13, false},
      // The host check matches the common name, so the constraints must hold it as well;
      // openssl takes a common name as a host name for them only when it has a dot.
      {"a CA's names broken by the common name", "", kCaExtensions + constrained, signs, tls13,
       false, false, false, false, "/CN=localhost"},
      {"a common name outside a CA's names, beside names within", "", kCaExtensions + constrained,
       "subjectAltName=DNS:www.example.com\n" + signs, tls13, false, false, false, true,
       "/CN=localhost"},
      {"an anchor's names broken", constrained, kCaExtensions, host + signs, tls13, false},
      {"the CA's path length exceeded", "basicConstraints=critical,CA:TRUE,pathlen:0\n",
       kCaExtensions, host + signs, tls13, false},
      {"an unknown critical extension", "", kCaExtensions,
       host + signs + "1.2.3.4=critical,ASN1:NULL\n", tls13, false},
      {"a CA as the server", "", kCaExtensions, host + ca_as_leaf, tls13, true},
      // RFC 5280 section 4.2.1.9 bars this to CAs that issue it, and section 6.1 ignores it;
      // -x509_strict refuses it.
      {"a path length in the leaf", "", kCaExtensions,
       host + signs + "basicConstraints=critical,CA:FALSE,pathlen:0\n", tls13, true, false, false,
       false},
      {"the root sent before the CA", "", kCaExtensions, host + signs, tls13, true, false, true},
      {"an expired root", "", kCaExtensions, host + signs, tls13, false, false, false, true,
       "/CN=server", true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    test::Pki pki;
    pki.Issue("root",
              {test::KeyKind::kP256, "", c.root.empty() ? kCaExtensions : kCaExtensions + c.root});
    // Signs the root again with the same key and name, on a clock set 3700 days back and for 3650
    // days, so it ran out 50 days ago. The chain's signatures still hold, and only the dates can
    // cause the refusal.
    if (c.expired_root) {
      pki.Run("openssl req -new -key root.key -subj /CN=root | " +
              test::ShiftedClockPrefix("-3700d") +
              "openssl x509 -req -days 3650 -key root.key -extfile root.ext -out root.pem");
    }
    // Issuing runs from the root down, because each certificate is signed by the one before it.
    pki.Issue("ca", {test::KeyKind::kP256, "root", c.ca});
    pki.Issue("leaf", {c.rsa_leaf ? test::KeyKind::kRsa : test::KeyKind::kP256, "ca", c.leaf,
                       c.leaf_subject});
    // With the root first, the certificate after the leaf is not its issuer, so the client has to
    // find the path by issuer and not by position.
    pki.Write("chain.pem", c.root_first ? pki.Read("root.pem") + pki.Read("ca.pem")
                                        : pki.Read("ca.pem") + pki.Read("root.pem"));
    const int port = test::FreePort();
    test::PeerProcess peer;
    std::string why;
    ASSERT_TRUE(
        peer.StartOnPort(test::OpensslWwwServer(pki, port, "leaf", "chain.pem", c.server_options),
                         pki.path(), port, why))
        << why;
    pki.Write("index.html", "hello");

    Download client;
    ASSERT_TRUE(client.SetUseSsl(true).ok());
    // Only the root is trusted, so the client has to take the CA from what the server sends.
    ASSERT_TRUE(client.DoConfig("CACertFilePaths=" + pki.Path("root.pem")).ok());
    const int protocols = c.server_options == tls13 ? 0x3000 : 0x0C00;
    ASSERT_TRUE(client.DoConfig(Concat("SSLEnabledProtocols=", protocols)).ok());
    const Status got = client.Get(port, "index.html");
    // Both parts are needed: Get can return success after a refused connection, with no body to
    // show for it.
    EXPECT_EQ(got.ok() && client.body.ends_with("hello"), c.accepted)
        << client.last_error_text().view();

    // Asked while the same server is still running, so both verdicts concern one chain.
    const bool openssl = OpensslAccepts(pki, port);
    if (c.openssl_agrees) {
      EXPECT_EQ(openssl, c.accepted);
    }
  }
}

// The same name rules as the validator's, for a TLS server that openssl s_server presents.
TEST(ServerChain, HoldsWildcardsAndMalformedNamesToTheSubtrees) {
  if (!test::HaveProgram("openssl")) GTEST_SKIP() << "openssl is not installed";
  // One folder and root serve all rounds, while the CA and leaf are issued again under the same
  // names for each case.
  test::Pki pki;
  pki.IssueCa("root");
  pki.Write("index.html", "hello");
  for (const test::NameRuleCase& c : test::NameRuleCases()) {
    SCOPED_TRACE(c.name);
    pki.Issue("ca", {test::KeyKind::kP256, "root",
                     test::kCaExtensions + "nameConstraints=critical," + c.constraints});
    pki.Issue("leaf", {test::KeyKind::kP256, "ca",
                       "keyUsage=critical,digitalSignature\nsubjectAltName=" + c.alt_names + "\n",
                       "/CN=localhost"});
    const int port = test::FreePort();
    test::PeerProcess peer;
    std::string why;
    // The server sends the CA but not the root, which the client has from its own file.
    ASSERT_TRUE(peer.StartOnPort(test::OpensslWwwServer(pki, port, "leaf", "ca.pem", {"-tls1_3"}),
                                 pki.path(), port, why))
        << why;

    Download client;
    ASSERT_TRUE(client.SetUseSsl(true).ok());
    ASSERT_TRUE(client.DoConfig("CACertFilePaths=" + pki.Path("root.pem")).ok());
    // 12288 is 0x3000, TLS 1.3 alone, to match the server's option.
    ASSERT_TRUE(client.DoConfig("SSLEnabledProtocols=12288").ok());
    const Status got = client.Get(port, "index.html");
    const bool ours = got.ok() && client.body.ends_with("hello");
    EXPECT_EQ(ours, c.accepted) << client.last_error_text().view();

    const bool openssl = OpensslAccepts(pki, port);
    // Unlike the test above, a known difference is still checked: where we refuse and
    // openssl_differs is set, openssl must accept. A change in its behaviour therefore shows up
    // here.
    EXPECT_EQ(openssl, c.openssl_differs ? !c.accepted : c.accepted);
    test::PrintNameRuleVerdicts("TLS client", c, ours, openssl);
  }
}

}  // namespace
}  // namespace vellumark
