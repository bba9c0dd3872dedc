#pragma once

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/peer_process.h"
#include "support/pki.h"
#include "support/tools.h"

// Inline: the tests know where the sources are, the support library does not.

namespace vellumark::test {

/// Starts tests/http/http_peer.py, Python's http.server with the routes that the HTTP tests use, in
/// `folder` with the environment settings `environment` ("NAME=value"). False with `why`.
inline bool StartWebPeer(PeerProcess& peer, const std::string& folder,
                         const std::vector<std::string>& environment, std::string& why) {
  std::vector<std::string> command{"env"};
  command.insert(command.end(), environment.begin(), environment.end());
  command.insert(command.end(),
                 {"/usr/bin/python3", "-u", VELLUMARK_SOURCE_DIR "/tests/http/http_peer.py"});
  return peer.StartPrintingPort(command, folder, why);
}

/// Starts `openssl ocsp` on `port` in `pki`'s folder, answering as "ca" for what ca.index lists,
/// with answers that hold for 30 days. False with `why`. It serves one connection at a time, so it
/// is waited for rather than probed.
inline bool StartOcspResponder(PeerProcess& responder, const Pki& pki, int port, std::string& why) {
  return responder.StartAwaiting(
      {"openssl", "ocsp", "-index", "ca.index", "-port", std::to_string(port), "-CA", "ca.pem",
       "-rsigner", "ca.pem", "-rkey", "ca.key", "-ndays", "30"},
      pki.path(), port, "waiting for OCSP client connections", why);
}

/// Starts nginx on a port of its own, speaking TLS with a certificate for 127.0.0.1 and localhost
/// that `pki`'s authority `issuer` issues, and passing every request to `backend_port`. False
/// with `why`. With `http2`, it offers h2 as well; `server_lines` go into its server block.
inline bool StartTlsFront(const Pki& pki, const std::string& issuer, int backend_port,
                          PeerProcess& nginx, std::string& why, bool http2 = false,
                          const std::string& server_lines = "") {
  pki.Issue("front", {KeyKind::kP256, issuer,
                      "subjectAltName=IP:127.0.0.1,DNS:localhost\nextendedKeyUsage=serverAuth\n"});
  const int port = FreePort();
  pki.Write("nginx.conf",
            "pid nginx.pid;\nerror_log error.log;\nevents {}\nhttp {\n"
            "  access_log off;\n  client_body_temp_path body;\n  client_body_buffer_size 1m;\n"
            "  proxy_temp_path proxy;\n  server {\n    listen 127.0.0.1:" +
                std::to_string(port) + (http2 ? " ssl http2;\n" : " ssl;\n") +
                "    ssl_certificate front.pem;\n" + server_lines +
                "    ssl_certificate_key front.key;\n    location / {\n"
                "      proxy_pass http://127.0.0.1:" +
                std::to_string(backend_port) + ";\n      proxy_buffering off;\n    }\n  }\n}\n");
  return nginx.StartOnPort(
      {"/usr/sbin/nginx", "-p", pki.path(), "-c", pki.Path("nginx.conf"), "-g", "daemon off;"},
      pki.path(), port, why);
}

/// Starts nginx on a port of its own in `dir`, speaking plain HTTP and passing every request to
/// `backend_port`. False with `why`.
inline bool StartPlainFront(const TempDir& dir, int backend_port, PeerProcess& nginx,
                            std::string& why) {
  const int port = FreePort();
  dir.Write("nginx.conf",
            "pid nginx.pid;\nerror_log error.log;\nevents {}\nhttp {\n"
            "  access_log off;\n  client_body_temp_path body;\n"
            "  proxy_temp_path proxy;\n  server {\n    listen 127.0.0.1:" +
                std::to_string(port) + ";\n    location / {\n      proxy_pass http://127.0.0.1:" +
                std::to_string(backend_port) + ";\n      proxy_buffering off;\n    }\n  }\n}\n");
  return nginx.StartOnPort(
      {"/usr/sbin/nginx", "-p", dir.path(), "-c", dir.Path("nginx.conf"), "-g", "daemon off;"},
      dir.path(), port, why);
}

/// Starts apache2 with mod_auth_digest in `dir` on a port of its own: /private/page.txt, holding
/// "the secret page", is for user "alice" with password "Open sesame" in realm "vm realm", under
/// qop `qop`. The port is `port`. False with `why`.
inline bool StartDigestApache(const TempDir& dir, PeerProcess& server, int& port, std::string& why,
                              const std::string& qop = "auth") {
  if (!HaveProgram("apache2") && access("/usr/sbin/apache2", X_OK) != 0) {
    why = "apache2 is needed";
    return false;
  }
  const std::string modules = "/usr/lib/apache2/modules/";
  dir.Run("mkdir -p www/private && echo 'the secret page' > www/private/page.txt");
  // The password file of mod_auth_digest: user, realm and H(user:realm:password).
  dir.Write("digest.pw", dir.Python(R"(
import hashlib
print('alice:vm realm:' + hashlib.md5(b'alice:vm realm:Open sesame').hexdigest())
)"));
  port = FreePort();
  std::string config;
  for (const char* module :
       {"mpm_prefork", "authn_core", "authn_file", "auth_digest", "authz_core", "authz_user"}) {
    config +=
        std::string("LoadModule ") + module + "_module " + modules + "mod_" + module + ".so\n";
  }
  config += "ServerRoot " + dir.path() +
            "\nServerName 127.0.0.1\nListen 127.0.0.1:" + std::to_string(port) + "\nPidFile " +
            dir.Path("httpd.pid") + "\nErrorLog " + dir.Path("error.log") + "\nDocumentRoot " +
            dir.Path("www") + "\n<Directory " + dir.Path("www/private") +
            ">\n AuthType Digest\n AuthName \"vm realm\"\n AuthDigestProvider file\n"
            " AuthUserFile " +
            dir.Path("digest.pw") + "\n AuthDigestQop " + qop +
            "\n Require valid-user\n</Directory>\n";
  dir.Write("httpd.conf", config);
  return server.StartOnPort({"/usr/sbin/apache2", "-f", dir.Path("httpd.conf"), "-DFOREGROUND"},
                            dir.path(), port, why);
}

/// A service name for one squid of this process. Squid names its shared-memory segments after it
/// and creates them exclusively, so two squids of one name at once, or of two users, meet each
/// other's segments; each gets a name of its own, and the segments that squids of processes now
/// gone left behind (a squid that is stopped leaves them, and a process that was killed leaves
/// them) are removed first.
inline std::string SquidServiceName() {
  static std::atomic<int> next{0};
  const std::string mine = "vm" + std::to_string(getuid()) + "p";
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", error)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with(mine)) continue;
    const long owner = std::strtol(name.c_str() + mine.size(), nullptr, 10);
    if (owner > 0 && kill(static_cast<pid_t>(owner), 0) != 0 && errno == ESRCH) {
      std::filesystem::remove(entry.path(), error);
    }
  }
  // A squid that is stopped leaves its segments: those of this process's squids go at its exit.
  static const int removed_at_exit = std::atexit([] {
    const std::string own = "vm" + std::to_string(getuid()) + "p" + std::to_string(getpid()) + "n";
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", error)) {
      if (entry.path().filename().string().starts_with(own)) {
        std::filesystem::remove(entry.path(), error);
      }
    }
  });
  (void)removed_at_exit;
  return mine + std::to_string(getpid()) + "n" + std::to_string(next++);
}

/// Readies this system for squid and says why it cannot host one, empty when it can. Started by
/// root, squid works as its own user (proxy, Debian's cache_effective_user), and as that user it
/// opens `cache_log` and makes its shared memory. The log is made here, for that user, in a folder
/// that only root may write; what a system entered with a plain chroot may still refuse, a child
/// process tries as that user: a root folder made for root alone keeps every other user from all
/// below it, and a /dev/shm that is no tmpfs open to all refuses shm_open.
inline std::string ReadySquidUser(const std::string& cache_log) {
  if (geteuid() != 0) return {};
  const passwd* user = getpwnam("proxy");
  if (!user) return "squid, started as root, works as the user proxy, whom this system lacks";
  const uid_t uid = user->pw_uid;
  const gid_t gid = user->pw_gid;
  const bool log = !cache_log.empty() && cache_log != "/dev/null";
  if (log) {
    const int fd = open(cache_log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    const bool given = fd >= 0 && fchown(fd, uid, gid) == 0;
    if (fd >= 0) close(fd);
    if (!given) return "the cache_log " + cache_log + " cannot be made for squid's user proxy";
  }
  const std::string segment = "/vm" + std::to_string(getpid()) + "probe";
  const pid_t child = fork();
  if (child < 0) return "no process could be made to try what squid's user may do here";
  if (child == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0) _exit(4);
    int faults = 0;
    if (log) {
      const int fd = open(cache_log.c_str(), O_WRONLY | O_APPEND);
      if (fd < 0) faults |= 1;
      if (fd >= 0) close(fd);
    }
    const int fd = shm_open(segment.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd < 0) faults |= 2;
    if (fd >= 0) {
      close(fd);
      shm_unlink(segment.c_str());
    }
    _exit(faults);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
    return "the process that tries what squid's user may do here did not end";
  }
  const int faults = WEXITSTATUS(status);
  if (faults & 4) return "root cannot become the user proxy, whom squid works as";
  std::string why;
  if (faults & 1) {
    why = "squid works as the user proxy, who cannot open its cache_log " + cache_log +
          ": a folder above it lets no other user in, as the root folder of a system entered with "
          "a plain chroot may";
  }
  if (faults & 2) {
    why += std::string(why.empty() ? "" : "; ") +
           "squid's user proxy may not make shared memory (shm_open in /dev/shm): no tmpfs open to "
           "every user is mounted there, as in a system entered with a plain chroot";
  }
  return why;
}

/// Starts squid with the configuration `config` on `port`, after `prefix` (a command that squid
/// runs under, or nothing), under a service name of its own. False with `why`, which carries the
/// FATAL lines of `cache_log` when it names one that squid could write, or what keeps squid from
/// running on this system at all.
inline bool StartSquid(PeerProcess& squid, const std::string& folder, const std::string& config,
                       int port, std::string& why, const std::string& cache_log = "",
                       std::vector<std::string> prefix = {}) {
  why = ReadySquidUser(cache_log);
  if (!why.empty()) return false;
  prefix.insert(prefix.end(), {"/usr/sbin/squid", "-N", "-n", SquidServiceName(), "-f", config});
  if (squid.StartOnPort(prefix, folder, port, why)) return true;
  std::ifstream log(cache_log);
  for (std::string line; std::getline(log, line);) {
    if (line.find("FATAL") != std::string::npos) why += "; squid says: " + line;
  }
  return false;
}

/// The users of a dante configuration: root's own and nobody when the tests run as root, which is
/// what dante expects then; otherwise the user who runs them, who cannot switch to another.
inline std::string DanteUserLines() {
  if (geteuid() == 0) return "user.privileged: root\nuser.unprivileged: nobody\n";
  const passwd* user = getpwuid(geteuid());
  const std::string name = user ? user->pw_name : std::to_string(geteuid());
  return "user.privileged: " + name + "\nuser.unprivileged: " + name + "\n";
}

/// A SOCKS 5 server on loopback: dante where the system packages it (Debian 12, Ubuntu 24.04),
/// else microsocks (Debian 13, which has no dante). Only dante has rules, so only it refuses a
/// request by its ruleset; `blocked_port` is what it refuses, and is ignored by microsocks.
struct Socks5Server {
  bool has_rules = false;
  std::string name;

  bool Start(PeerProcess& process, const TempDir& dir, int port, int blocked_port,
             std::string& why) {
    if (std::ifstream("/usr/sbin/danted")) {
      has_rules = true;
      name = "dante";
      std::string rules = "client pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\n";
      if (blocked_port) {
        rules += "socks block { from: 0.0.0.0/0 to: 127.0.0.1/32 port = " +
                 std::to_string(blocked_port) + " }\n";
      }
      rules += "socks pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\n";
      dir.Write("danted.conf",
                "logoutput: " + dir.Path("danted.log") +
                    "\ninternal: 127.0.0.1 port = " + std::to_string(port) +
                    "\nexternal: 127.0.0.1\nsocksmethod: none\nclientmethod: none\n" +
                    DanteUserLines() + rules);
      return process.StartOnPort({"/usr/sbin/danted", "-f", dir.Path("danted.conf"), "-N", "1"},
                                 dir.path(), port, why);
    }
    if (std::ifstream("/usr/bin/microsocks")) {
      name = "microsocks";
      return process.StartOnPort(
          {"/usr/bin/microsocks", "-i", "127.0.0.1", "-p", std::to_string(port), "-b", "127.0.0.1"},
          dir.path(), port, why);
    }
    why = "no SOCKS 5 server is installed (dante-server or microsocks)";
    return false;
  }
};

/// Starts squid on a port of its own, as a proxy that asks for proxy authentication under
/// `scheme`: "digest" (digest_file_auth, for user "alice" with password "Open sesame" in realm
/// "vm proxy"), "ntlm" (ntlm_fake_auth, which takes any password and judges only the message
/// flow) or "negotiate" (negotiate_wrapper_auth, passing NTLM tokens to ntlm_fake_auth). False with
/// `why`.
inline bool StartAuthSquid(const TempDir& dir, const std::string& scheme, PeerProcess& squid,
                           int& port, std::string& why) {
  const std::string helpers = "/usr/lib/squid/";
  std::string lines;
  std::vector<std::string> needed{helpers + "ntlm_fake_auth"};
  if (scheme == "digest") {
    needed = {helpers + "digest_file_auth"};
    lines = "auth_param digest program " + helpers + "digest_file_auth " + dir.Path("users") +
            "\nauth_param digest realm vm proxy\nauth_param digest children 1\n";
  } else if (scheme == "ntlm") {
    lines = "auth_param ntlm program " + helpers + "ntlm_fake_auth\nauth_param ntlm children 1\n";
  } else {
    needed.push_back(helpers + "negotiate_wrapper_auth");
    lines = "auth_param negotiate program " + helpers + "negotiate_wrapper_auth --ntlm " + helpers +
            "ntlm_fake_auth --kerberos " + helpers +
            "negotiate_kerberos_auth\nauth_param negotiate children 1\n";
  }
  needed.push_back("/usr/sbin/squid");
  for (const std::string& program : needed) {
    if (access(program.c_str(), X_OK) != 0) {
      why = "squid and its helper " + program + " are needed";
      return false;
    }
  }
  // Squid's helpers run as its own user, which must reach the password file.
  dir.Run("chmod 755 . && echo 'alice:Open sesame' > users && chmod 644 users");
  port = FreePort();
  dir.Write("squid.conf", "http_port 127.0.0.1:" + std::to_string(port) + "\npid_filename " +
                              dir.Path("squid.pid") + "\ncache_log " + dir.Path("cache.log") +
                              "\naccess_log none\ncache deny all\nshutdown_lifetime 0 seconds\n"
                              "pinger_enable off\n" +
                              lines +
                              "acl users proxy_auth REQUIRED\nhttp_access allow users\n"
                              "http_access deny all\n");
  return StartSquid(squid, dir.path(), dir.Path("squid.conf"), port, why, dir.Path("cache.log"));
}

/// Squid with Digest proxy authentication, as StartAuthSquid says.
inline bool StartDigestSquid(const TempDir& dir, PeerProcess& squid, int& port, std::string& why) {
  return StartAuthSquid(dir, "digest", squid, port, why);
}

inline bool HaveNegotiateApache() {
  return access("/usr/sbin/apache2", X_OK) == 0 &&
         access("/usr/lib/apache2/modules/mod_auth_gssapi.so", R_OK) == 0;
}

/// Starts apache2 with mod_auth_gssapi in `dir` on a port of its own: /private/page.txt, holding
/// "behind Negotiate", is for whoever brings a Kerberos ticket for the service of `keytab`.
inline bool StartNegotiateApache(const TempDir& dir, const std::string& keytab, PeerProcess& server,
                                 int& port, std::string& why) {
  dir.Run("mkdir -p www/private && echo 'behind Negotiate' > www/private/page.txt");
  port = FreePort();
  std::string config;
  for (const char* name :
       {"mpm_prefork", "authn_core", "authz_core", "authz_user", "auth_gssapi"}) {
    config += std::string("LoadModule ") + name + "_module /usr/lib/apache2/modules/mod_" + name +
              ".so\n";
  }
  config += "ServerRoot " + dir.path() +
            "\nServerName localhost\nListen 127.0.0.1:" + std::to_string(port) + "\nPidFile " +
            dir.Path("httpd.pid") + "\nErrorLog " + dir.Path("error.log") + "\nDocumentRoot " +
            dir.Path("www") + "\n<Directory " + dir.Path("www/private") +
            ">\n AuthType GSSAPI\n AuthName \"Kerberos\"\n GssapiCredStore keytab:" + keytab +
            "\n GssapiAllowedMech krb5\n Require valid-user\n</Directory>\n";
  dir.Write("httpd.conf", config);
  return server.StartOnPort({"/usr/sbin/apache2", "-f", dir.Path("httpd.conf"), "-DFOREGROUND"},
                            dir.path(), port, why);
}

}  // namespace vellumark::test
