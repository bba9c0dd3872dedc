#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "auth/auth_token_generator.h"
#include "http/errors.h"
#include "http/http_client.h"
#include "http/socket_connection.h"
#include "support/expect.h"
#include "support/peer_process.h"
#include "support/pipe_peer.h"
#include "support/web_peers.h"

namespace vellumark {
namespace {

constexpr const char* kDomain = "VELLUMHOST";
constexpr const char* kPassword = "Open sesame";

/// Names in lower case, one or more of each script whose letters the peers upper-case, and some
/// whose letters they leave alone though Unicode upper-cases them: NTLMv2 hashes the name
/// upper-cased, and each side upper-cases it its own way.
constexpr const char* kScriptNames[] = {
    "Y\u0131lmaz", "I\u015F\u0131k", "\u0219tefan", "\u021Bara", "\u00B5ser", "\u01C5emal",
    "\u00E5sa.\u00F8rsted", "\u0180\u01DD\u0250", "\u1E63\u1EF3",
    // Greek with its final sigma, Cyrillic, Armenian, Coptic.
    "\u03C3\u03BF\u03C6\u03AF\u03B1\u03C2", "\u0434\u043C\u0438\u0442\u0440\u0438\u0439",
    "\u0561\u0580\u0561\u0574", "\u2C99\u2C81\u2CA3\u2C95",
    // Georgian, Cherokee and Glagolitic, which they leave as they are.
    "\u10D2\u10D8\u10DD\u10E0\u10D2\u10D8", "\uAB70\uAB71", "\u2C30\u2C31",
    // Fullwidth, circled and Roman numeral forms.
    "\uFF55\uFF53\uFF45\uFF52", "\u24D0\u24D1", "\u2170\u2171"};

/// Samba's judgement of NTLM: winbindd for a standalone server whose one account is root's, with
/// its password in a database of the test's own, and ntlm_auth as squid's helper. winbindd and
/// ntlm_auth meet only at /run/samba/winbindd, so both run in a mount namespace in which /run is
/// a fresh tmpfs; squid runs in it too, for its helper. winbindd starts its RPC daemons on its own,
/// detached: a process namespace of their own ends them all with the test's process.
class SambaNtlm : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (geteuid() != 0 || access("/usr/sbin/winbindd", X_OK) != 0 ||
        access("/usr/bin/ntlm_auth", X_OK) != 0 || access("/usr/bin/smbpasswd", X_OK) != 0) {
      why_ = "winbind (winbindd, ntlm_auth) and root, for a mount namespace, are needed";
      return;
    }
    dir_ = new test::TempDir;
    const test::TempDir& dir = *dir_;
    std::string conf = std::string("[global]\n  workgroup = VELLUMGROUP\n  netbios name = ") +
                       kDomain + "\n  server role = standalone server\n  ntlm auth = yes\n";
    for (const char* folder : {"private", "lock", "state", "cache", "pid", "log", "ncalrpc"}) {
      dir.Run(std::string("mkdir -p ") + folder);
      const std::string key = std::string(folder) == "ncalrpc" ? "ncalrpc dir"
                              : std::string(folder) == "log"   ? "log file"
                                                               : std::string(folder) + " directory";
      conf += "  " + key + " = " + dir.Path(folder) +
              (std::string(folder) == "log" ? "/%m.log\n" : "\n");
    }
    // A user of each name of kScriptNames, in a list of Unix users that only winbindd's
    // namespace sees.
    std::string users = dir.Run("cat /etc/passwd");
    int uid = 20000;
    for (const char* name : kScriptNames) {
      users +=
          std::string(name) + ":x:" + std::to_string(++uid) + ":65534::/nonexistent:/bin/false\n";
    }
    dir.Write("passwd", users);
    conf += "  passdb backend = tdbsam:" + dir.Path("private/passdb.tdb") +
            "\n  winbindd socket directory = /run/samba/winbindd\n";
    dir.Write("smb.conf", conf);
    dir.Run("smbpasswd -c smb.conf -s -a root >/dev/null",
            std::string(kPassword) + "\n" + kPassword + "\n");
    dir.Write(
        "winbindd.sh",
        "mount -t tmpfs tmpfs /run && mkdir -p /run/samba/winbindd || exit 1\n"
        "mount --bind " +
            dir.Path("passwd") +
            " /etc/passwd || exit 1\n"
            "winbindd -F -s " +
            dir.Path("smb.conf") +
            " --no-process-group &\n"
            "for i in $(seq 100); do [ -S /run/samba/winbindd/pipe ] && break; sleep 0.05; done\n"
            "echo ready\nwait\n");
    winbindd_ = new test::PeerProcess;
    if (!winbindd_->StartAwaiting({"unshare", "-m", "-p", "-f", "--kill-child", "--propagation",
                                   "private", "sh", dir.Path("winbindd.sh")},
                                  dir.path(), 0, "ready", why_)) {
      return;
    }
    // Squid's helpers run as its user, whom winbindd's privileged pipe must let in.
    dir.Run("chmod 755 . && chgrp proxy state/winbindd_privileged");
    for (const char* name : kScriptNames) {
      dir.Run("nsenter -t " + std::to_string(winbindd_->pid()) + " -m -r -- smbpasswd -c " +
                  test::Quote(dir.Path("smb.conf")) + " -s -a " + test::Quote(name) + " >/dev/null",
              std::string(kPassword) + "\n" + kPassword + "\n");
    }
    ready_ = true;
  }
  static void TearDownTestSuite() {
    delete winbindd_;
    delete dir_;
  }
  void SetUp() override {
    if (!ready_) PEER_MISSING(why_);
  }

  /// A command run in winbindd's namespace. Entering a mount namespace moves the caller to its
  /// root, outside any chroot that the tests run in; -r keeps winbindd's own root instead.
  static std::vector<std::string> InNamespace(std::vector<std::string> command) {
    std::vector<std::string> argv{"nsenter",
                                  "-t",
                                  std::to_string(winbindd_->pid()),
                                  "-m",
                                  "-r",
                                  "--",
                                  "sh",
                                  "-c",
                                  "exec \"$@\"",
                                  "sh",
                                  "setpriv",
                                  "--reuid=proxy",
                                  "--regid=proxy",
                                  "--init-groups"};
    argv.insert(argv.end(), command.begin(), command.end());
    return argv;
  }

  /// What ntlm_auth, as squid's helper, answers to our Authenticate for `user` with `password`.
  static std::string Verdict(int v2, const std::string& password,
                             const std::string& user = "root") {
    test::PipePeer helper(InNamespace({"ntlm_auth", "--configfile=" + dir_->Path("smb.conf"),
                                       "--helper-protocol=squid-2.5-ntlmssp"}));
    AuthTokenGenerator generator;
    generator.set_use_ntlmv2(v2);
    generator.SetCredentials("NTLM", std::string(kDomain) + "\\" + user, password);
    ByteString token;
    EXPECT_TRUE(generator.GetToken(token, "NTLM", "proxy", "").ok());
    ByteString encoded;
    encoded.AppendBase64(token);
    const std::string challenge = helper.Ask("YR " + std::string(encoded.view()));
    if (!challenge.starts_with("TT ")) return "challenge: " + challenge;
    ByteString decoded(std::string_view(challenge).substr(3));
    EXPECT_TRUE(decoded.DecodeBase64().ok());
    EXPECT_TRUE(generator.GetToken(token, "NTLM", "proxy", decoded).ok());
    encoded.Clear();
    encoded.AppendBase64(token);
    return helper.Ask("KK " + std::string(encoded.view()));
  }

  static test::TempDir* dir_;
  static test::PeerProcess* winbindd_;
  static bool ready_;
  static std::string why_;
};

test::TempDir* SambaNtlm::dir_ = nullptr;
test::PeerProcess* SambaNtlm::winbindd_ = nullptr;
bool SambaNtlm::ready_ = false;
std::string SambaNtlm::why_;

TEST_F(SambaNtlm, NtlmAuthTakesBothResponseVersionsWithTheRightPasswordOnly) {
  // The squid helper protocol: YR opens with our Negotiate, TT brings the Challenge, KK our
  // Authenticate, and AF names the user that the password proved.
  const struct {
    int v2;
    const char* password;
    const char* verdict;
  } kCases[] = {
      {1, kPassword, "AF VELLUMHOST\\root"},
      {0, kPassword, "AF VELLUMHOST\\root"},
      {1, "Open sesam", "NA"},
      {0, "Open sesam", "NA"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.v2 ? "NTLMv2 " : "NTLMv1 ") + c.password);
    EXPECT_TRUE(Verdict(c.v2, c.password).starts_with(c.verdict));
  }
}

TEST_F(SambaNtlm, NtlmAuthTakesUsersOfEveryScriptItUpperCases) {
  for (const char* name : kScriptNames) {
    SCOPED_TRACE(name);
    const std::string verdict = Verdict(1, kPassword, name);
    EXPECT_TRUE(verdict.starts_with("AF ")) << verdict;
    EXPECT_TRUE(Verdict(1, "Open sesam", name).starts_with("NA"));
  }
}

TEST_F(SambaNtlm, NtlmAuthTakesANonAsciiPasswordAsItsCharacters) {
  // Samba keeps the NT hash of the UTF-16 of the characters it was given in UTF-8. Bytes that are
  // not UTF-8 are read as Latin-1, as callers from before UTF-8 give them.
  const struct {
    const char* stored;
    const char* sent;
  } kCases[] = {
      {"S\xC3\xA9same, ouvre-toi \xE2\x82\xAC\xF0\x9F\x98\x80",
       "S\xC3\xA9same, ouvre-toi \xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"S\xC3\xA9same", "S\xE9same"},
  };
  for (const auto& c : kCases) {
    dir_->Run("smbpasswd -c smb.conf -s root >/dev/null",
              std::string(c.stored) + "\n" + c.stored + "\n");
    for (const int v2 : {1, 0}) {
      SCOPED_TRACE(std::string(v2 ? "NTLMv2 " : "NTLMv1 ") + c.sent);
      EXPECT_TRUE(Verdict(v2, c.sent).starts_with("AF VELLUMHOST\\root"));
    }
  }
  dir_->Run("smbpasswd -c smb.conf -s root >/dev/null",
            std::string(kPassword) + "\n" + kPassword + "\n");
}

// NTLM authenticates the connection, so the Authenticate message must go on the connection that
// brought the challenge, however the server wrote the challenge's head: in one piece, or cut
// anywhere, before its last LF included.
TEST_F(SambaNtlm, KeepsTheConnectionOfAChallengeWrittenInTwoPieces) {
  std::vector<std::string> argv{"/usr/bin/python3", "-u",
                                VELLUMARK_SOURCE_DIR "/tests/http/split_head_peer.py"};
  for (std::string& word : InNamespace({"ntlm_auth", "--configfile=" + dir_->Path("smb.conf"),
                                        "--helper-protocol=squid-2.5-ntlmssp"})) {
    argv.push_back(std::move(word));
  }
  test::PeerProcess web;
  std::string why;
  ASSERT_TRUE(web.StartPrintingPort(argv, dir_->path(), why)) << why;
  for (const int cut : {-1, 1, 9, 17, 30, 60, 150, -2}) {
    SCOPED_TRACE(cut);
    HttpClient client(std::make_unique<SocketConnection>());
    client.SetAuthScheme(HttpAuthScheme::kNtlm);
    client.SetUser(std::string(kDomain) + "\\root");
    client.SetPassword(kPassword);
    ASSERT_OK(client.Get("http://127.0.0.1:" + std::to_string(web.port()) + "/ntlm/" +
                         std::to_string(cut)))
        << client.last_error_text().view();
    EXPECT_EQ(client.status_code(), 200);
    EXPECT_EQ(client.response_headers().Get("X-User"), "VELLUMHOST\\root");
  }
}

TEST_F(SambaNtlm, SquidWithNtlmAuthLetsTheClientAndTheTunnelThrough) {
  const int port = test::FreePort();
  dir_->Write("squid.conf",
              "http_port 127.0.0.1:" + std::to_string(port) + "\npid_filename " +
                  dir_->Path("squid.pid") + "\ncache_log " + dir_->Path("cache.log") +
                  "\naccess_log none\ncache deny all\nshutdown_lifetime 0 seconds\n"
                  "pinger_enable off\nauth_param ntlm program /usr/bin/ntlm_auth --configfile=" +
                  dir_->Path("smb.conf") +
                  " --helper-protocol=squid-2.5-ntlmssp\nauth_param ntlm children 1\n"
                  "acl users proxy_auth REQUIRED\nhttp_access allow users\nhttp_access deny all\n");
  test::PeerProcess squid;
  std::string why;
  if (!test::StartSquid(squid, dir_->path(), dir_->Path("squid.conf"), port, why,
                        dir_->Path("cache.log"),
                        {"nsenter", "-t", std::to_string(winbindd_->pid()), "-m", "-r", "--"})) {
    PEER_MISSING(why);
  }
  test::PeerProcess web;
  ASSERT_TRUE(test::StartWebPeer(web, dir_->path(), {}, why)) << why;
  const std::string url = "http://127.0.0.1:" + std::to_string(web.port()) + "/text/4";
  // https through the proxy settings goes through the tunnel too, by the proxy's scheme.
  test::Pki pki;
  pki.IssueCa("root");
  test::PeerProcess tls_front;
  ASSERT_TRUE(test::StartTlsFront(pki, "root", web.port(), tls_front, why)) << why;
  const std::string tls_url = "https://127.0.0.1:" + std::to_string(tls_front.port()) + "/text/3";
  for (const bool right : {true, false}) {
    SCOPED_TRACE(right ? "right password" : "wrong password");
    const std::string password = right ? kPassword : "Open sesam";
    HttpClient proxied(std::make_unique<SocketConnection>());
    proxied.SetProxy("127.0.0.1", port);
    proxied.SetProxyAuthScheme(HttpAuthScheme::kNtlm);
    proxied.SetProxyUser(std::string(kDomain) + "\\root");
    proxied.SetProxyPassword(password);
    const Status status = proxied.Get(url);
    EXPECT_EQ(proxied.status_code(), right ? 200 : 407) << proxied.last_error_text().view();
    EXPECT_EQ(status.ok(), right);
    if (right) {
      EXPECT_EQ(proxied.transferred_data(), "xxxx");
    }

    HttpClient tunnelled(std::make_unique<SocketConnection>());
    tunnelled.set_firewall({.type = 4,
                            .host = "127.0.0.1",
                            .port = port,
                            .user = ByteString(std::string(kDomain) + "\\root"),
                            .password = ByteString(password)});
    const Status through = tunnelled.Get(url);
    EXPECT_EQ(through.ok(), right) << tunnelled.last_error_text().view();
    if (right) {
      EXPECT_EQ(tunnelled.transferred_data(), "xxxx");
    } else {
      EXPECT_TRUE(tunnelled.last_error_text().StartsWith("Firewall Error: HTTP/1.1 407"));
    }

    auto connection = std::make_unique<SocketConnection>();
    connection->tls_settings().server_ca_certs = pki.Path("root.pem");
    HttpClient secure(std::move(connection));
    secure.SetProxy("127.0.0.1", port);
    secure.SetProxyAuthScheme(HttpAuthScheme::kNtlm);
    secure.SetProxyUser(std::string(kDomain) + "\\root");
    secure.SetProxyPassword(password);
    // NTLMv1 here, from the client's setting: ntlm_auth judges both.
    ASSERT_OK(secure.DoConfig("UseNTLMV2=0"));
    const Status secured = secure.Get(tls_url);
    if (right) {
      EXPECT_OK(secured) << secure.last_error_text().view();
      EXPECT_EQ(secure.transferred_data(), "xxx");
    } else {
      EXPECT_EQ(secured, error::kHttpProtocol);
      EXPECT_TRUE(secure.last_error_text().StartsWith("Firewall Error: HTTP/1.1 407"));
    }
  }
}

}  // namespace
}  // namespace vellumark
