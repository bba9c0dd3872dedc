#pragma once

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "core/inline_string.h"
#include "support/peer_process.h"
#include "support/tools.h"

namespace vellumark::test {

inline constexpr const char* kPassword = "Correct-horse-7";
inline constexpr const char* kEnctypes =
    "aes256-cts-hmac-sha1-96:normal aes128-cts-hmac-sha1-96:normal "
    "aes128-cts-hmac-sha256-128:normal aes256-cts-hmac-sha384-192:normal arcfour-hmac:normal";

inline constexpr const char* kPermitted =
    "aes256-cts-hmac-sha1-96 aes128-cts-hmac-sha1-96 aes128-cts-hmac-sha256-128 "
    "aes256-cts-hmac-sha384-192 arcfour-hmac";

/// A realm of its own on loopback: an MIT KDC with a user that needs no pre-authentication, one
/// that does, and the HTTP service of "localhost" with its keytab.
class Realm {
 public:
  /// `kdc_defaults`, lines of kdc.conf's [kdcdefaults], shape the KDC further.
  bool Start(std::string& why, const std::string& kdc_defaults = "") {
    if (!HaveProgram("krb5kdc") && access("/usr/sbin/krb5kdc", X_OK) != 0) {
      why = "krb5kdc (krb5-kdc) is needed";
      return false;
    }
    port_ = FreePort();
    const std::string port = std::to_string(port_);
    const std::string realm_block =
        "  EXAMPLE.COM = {\n    kdc = 127.0.0.1:" + port +
        "\n    database_name = " + dir_.Path("principal") +
        "\n    key_stash_file = " + dir_.Path("stash") + "\n    supported_enctypes = " + kEnctypes +
        "\n    kdc_ports = " + port + "\n    kdc_tcp_ports = " + port + "\n  }\n";
    dir_.Write(
        "krb5.conf",
        std::string("[libdefaults]\n  default_realm = EXAMPLE.COM\n  dns_lookup_kdc = false\n"
                    "  rdns = false\n  allow_weak_crypto = true\n  allow_rc4 = true\n  "
                    "permitted_enctypes = ") +
            kPermitted + "\n[realms]\n" + realm_block);
    dir_.Write("kdc.conf", "[kdcdefaults]\n  kdc_ports = " + port + "\n  kdc_tcp_ports = " + port +
                               "\n" + kdc_defaults + "[realms]\n" + realm_block +
                               "[logging]\n  kdc = FILE:" + dir_.Path("kdc.log") + "\n");
    env_ = "KRB5_CONFIG=" + dir_.Path("krb5.conf") + " KRB5_KDC_PROFILE=" + dir_.Path("kdc.conf") +
           " ";
    const std::string admin = env_ + "/usr/sbin/kadmin.local -r EXAMPLE.COM -q ";
    dir_.Run(env_ + "/usr/sbin/kdb5_util create -s -r EXAMPLE.COM -P master-secret >/dev/null");
    dir_.Run(admin + Quote(std::string("addprinc -pw ") + kPassword + " alice") + " >/dev/null");
    dir_.Run(admin + Quote(std::string("addprinc +requires_preauth -pw ") + kPassword + " bob") +
             " >/dev/null");
    dir_.Run(admin + "'addprinc -randkey HTTP/localhost' >/dev/null");
    dir_.Run(admin + Quote("ktadd -k " + dir_.Path("http.keytab") + " HTTP/localhost") +
             " >/dev/null");
    setenv("KRB5_CONFIG", dir_.Path("krb5.conf").c_str(), 1);
    setenv("KRB5_KDC_PROFILE", dir_.Path("kdc.conf").c_str(), 1);
    return kdc_.StartOnPort({"/usr/sbin/krb5kdc", "-n", "-r", "EXAMPLE.COM"}, dir_.path(), port_,
                            why);
  }

  /// What python3-gssapi, as the service with its keytab (the realm's HTTP one unless named),
  /// makes of an initial context token.
  std::string Accept(const ByteString& token, const std::string& keytab = "") const {
    const std::string script = R"(
import gssapi, os, sys
os.environ['KRB5_KTNAME'] = os.environ['KTNAME']
context = gssapi.SecurityContext(creds=gssapi.Credentials(usage='accept'), usage='accept')
answer = context.step(bytes.fromhex(sys.stdin.read()))
print(context.initiator_name, context.complete, end='')
)";
    if (keytab.empty()) return dir_.Python(script, ToHex(token));
    return dir_.Run("KTNAME=" + Quote(keytab) + " /usr/bin/python3 -c " + Quote(script),
                    ToHex(token));
  }

  /// Runs one query of kadmin.local on the realm's database.
  std::string Admin(const std::string& query) const {
    return dir_.Run(env_ + "/usr/sbin/kadmin.local -r EXAMPLE.COM -q " + Quote(query));
  }

  std::string env() const { return env_; }
  const TempDir& dir() const { return dir_; }
  int port() const { return port_; }

 private:
  TempDir dir_;
  PeerProcess kdc_;
  std::string env_;
  int port_ = 0;
};

/// A suite whose tests share one realm, started once. Without a KDC, `realm_` stays null and
/// `why_` says what is missing.
class RealmSuite : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto realm = std::make_unique<Realm>();
    if (realm->Start(why_)) realm_ = std::move(realm);
  }
  static void TearDownTestSuite() { realm_.reset(); }

  static inline std::unique_ptr<Realm> realm_;
  static inline std::string why_;
};

}  // namespace vellumark::test
