#pragma once

#include "certs/certificate.h"
#include "core/config_request.h"
#include "core/configurable_object.h"
#include "tls/tls_names.h"

namespace vellumark {

/// The TLS settings of a connection, with their defaults, as the configuration reads and writes
/// them. The connection copies them into its engine each time TLS starts.
struct TlsSettings {
  int enabled_protocols = 0x0FC0;
  ByteString enabled_cipher_suites{"*"};
  ByteString tls12_signature_algorithms{kDefaultTls12SignatureAlgorithms};
  ByteString tls13_signature_algorithms{kDefaultTls13SignatureAlgorithms};
  ByteString tls12_supported_groups{kDefaultTls12Groups};
  ByteString tls13_supported_groups{kDefaultTls13Groups};
  ByteString tls13_key_share_groups{kDefaultTls13KeyShareGroups};
  bool use_extended_master_secret = true;
  bool enable_renegotiation = true;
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
};

/// Answers the settings of the table of TLS settings that `settings` holds, plus the read-only
/// texts of the last handshake; false when `request` names none of them.
struct NegotiatedParameters {
  ByteString version;
  ByteString cipher;
  ByteString cipher_suite;
  ByteString key_exchange;
  int key_bits = 0;
  int key_exchange_bits = 0;
};

/// Carries out `request` if it is a TLS setting; `handled` says whether it was.
Status ConfigTlsSetting(ConfigurableObject& target, TlsSettings& settings,
                        const NegotiatedParameters& negotiated, std::string_view remote_host,
                        const ConfigRequest& request, bool& handled);

}  // namespace vellumark
