#pragma once

#include <optional>
#include <string_view>

#include "certs/certificate.h"
#include "core/debug_log.h"
#include "core/inline_string.h"
#include "net/proxy_settings.h"

namespace vellumark {

// The defaults of the TLS settings, which are also the reference lists their setters check against.
inline constexpr std::string_view kDefaultTls12SignatureAlgorithms =
    "sha512-ecdsa,sha512-rsa,sha512-dsa,sha384-ecdsa,sha384-rsa,sha384-dsa,sha256-ecdsa,"
    "sha256-rsa,sha256-dsa,sha224-ecdsa,sha224-rsa,sha224-dsa,sha1-ecdsa,sha1-rsa,sha1-dsa";
inline constexpr std::string_view kDefaultTls12Groups =
    "ecdhe_secp256r1,ecdhe_secp384r1,ecdhe_secp521r1";
inline constexpr std::string_view kDefaultTls13SignatureAlgorithms =
    "rsa_pss_sha256,rsa_pss_sha384,rsa_pss_sha512,rsa_pkcs1_sha256,rsa_pkcs1_sha384,"
    "rsa_pkcs1_sha512,ecdsa_secp256r1_sha256,ecdsa_secp384r1_sha384,ecdsa_secp521r1_sha512,"
    "ed25519,ed448";
inline constexpr std::string_view kDefaultTls13Groups =
    "ecdhe_x25519,ecdhe_x448,ecdhe_secp256r1,ecdhe_secp384r1,ecdhe_secp521r1,ffdhe_2048,"
    "ffdhe_3072,ffdhe_4096,ffdhe_6144,ffdhe_8192";
inline constexpr std::string_view kDefaultTls13KeyShareGroups =
    "ecdhe_x25519,ecdhe_secp256r1,ecdhe_secp384r1,ffdhe_2048,ffdhe_3072";
inline constexpr std::string_view kDefaultExcludedCaCerts =
    "6d99fb265eb1c5b3744765fcbc648f3cd8e1bffafdc4c2f99b9d47cf7ff1c24f";
inline constexpr std::string_view kDefaultCaCertFilePaths =
    "/etc/ssl/ca-bundle.pem;/etc/pki/tls/certs/ca-bundle.crt;/etc/ssl/certs/ca-certificates.crt;"
    "/etc/pki/tls/cacert.pem";

/// The TLS settings of a connection, with their defaults, as the configuration reads and writes
/// them. The TLS engine reads them where they stand each time a handshake starts.
struct TlsSettings {
  int enabled_protocols = 0x0FC0;
  ByteString enabled_cipher_suites{"*"};
  ByteString tls12_signature_algorithms{kDefaultTls12SignatureAlgorithms};
  ByteString tls13_signature_algorithms{kDefaultTls13SignatureAlgorithms};
  ByteString tls12_supported_groups{kDefaultTls12Groups};
  ByteString tls13_supported_groups{kDefaultTls13Groups};
  ByteString tls13_key_share_groups{kDefaultTls13KeyShareGroups};
  bool use_extended_master_secret = true;
  /// SSLEnableRenegotiation. Until the application sets it, each role has its own default: a client
  /// follows a server's HelloRequest, and a server refuses a renegotiation that a client starts,
  /// a lever for denial of service, with the warning no_renegotiation. Its query answers True
  /// until it is set, the client's default.
  std::optional<bool> enable_renegotiation;
  /// SSLMaxRenegotiations: the renegotiations that one connection runs, in either role, when
  /// SSLEnableRenegotiation allows them; each costs a full handshake, so past them the peer's next
  /// request gets the warning no_renegotiation and the connection stays as it is. 0 or less
  /// allows none.
  int max_renegotiations = 3;
  /// MaxEarlyDataSize: the early data that a server's tickets allow (RFC 8446 section 4.2.10); 0
  /// or less allows none. A client never sends early data, whatever it holds.
  int max_early_data_size = 0;
  ByteString key_log_file;
  bool log_packets = false;
  int security_flags = 0;
  ByteString ca_certs;
  ByteString ca_cert_file_paths{kDefaultCaCertFilePaths};
  ByteString excluded_ca_certs{kDefaultExcludedCaCerts};
  ByteString server_ca_certs;
  bool include_cert_chain = false;
  bool use_platform_cert_verification = true;
  bool use_internal_security_api = true;
  bool ignore_unsupported_tls_versions = false;
  bool gracefully_shut_down = false;
  /// 0 automatic, 1 platform, 2 internal. No setting assigns it.
  int provider = 0;
  /// Bit 0 the internal engine asked for, bit 1 both TLS 1.3 bits enabled, bit 3 provider 2.
  int provider_selector = 1;
  /// The client certificate SSLCert.
  Certificate certificate;

  /// Whether a renegotiation may run in the server or the client role.
  bool RenegotiationAllowed(bool server_role) const {
    return enable_renegotiation.value_or(!server_role);
  }
};

/// Everything that says how a connection is made, from the owner of the settings down to the
/// socket: the proxy, the tunnel, time-outs, the address family, the local address, the debug log
/// and the TLS settings. The owner (a PDF engine, an HTTP client) fills one object; the HTTP
/// client, its connection, the TCP client and the TLS engine all read that same object, so that no
/// setting is copied on the way.
struct ConnectionSettings {
  /// The HTTP proxy, and the hosts reached without it.
  ProxySettings proxy;
  /// The tunnel through which every connection goes, when no proxy carries it.
  FirewallSettings firewall;
  /// Milliseconds of silence before a wait fails with "Timeout."; 0 waits for ever. A negative
  /// value is the HTTP client's asynchronous mode: its connect has no deadline, and the request,
  /// sent once the connection is up, has ten seconds.
  int timeout_ms = 60000;
  /// The Timeout setting counts milliseconds rather than seconds.
  bool timeout_in_milliseconds = false;
  /// AbsoluteTimeout: a send or a receipt does not restart the deadline, so that Timeout bounds
  /// what follows its start (the connect, or a request of the HTTP client) as a whole, however
  /// slowly a peer keeps it alive.
  bool absolute_timeout = false;
  /// 0 IPv4 only (unless the host is an IPv6 literal), 1 and 2 IPv6 as well, 3 as 0.
  int use_ipv6 = 0;
  /// The address and port the socket binds to before it connects; empty and 0 for any.
  ByteString local_host;
  int local_port = 0;
  /// The service principal of Negotiate; empty for "HTTP/" and the host.
  ByteString kerberos_spn;
  TlsSettings tls;
  /// The debug log of the settings' owner, borrowed; null for none.
  const DebugLog* debug_log = nullptr;
};

}  // namespace vellumark
